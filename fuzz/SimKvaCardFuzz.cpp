// Fuzz target of the simulated older-PCIe card's request decoder: any code, any request bytes, any
// room for the reply. Nothing may crash or write past the reply's room, and a request the card keeps
// (an event wait) ends with a cancel.
//
// Input: byte 0 picks the code (below 0xF0: function 3100 + byte with method 2; else the next four
// bytes are the raw code), then two bytes of reply room (little-endian), then the request bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "device/KvaDriverClass.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimKvaConfig.h"
#include "os/XpDriverIo.h"

namespace {

std::shared_ptr<SimKvaDriver> Card()
{
    static std::shared_ptr<SimKvaDriver> card = [] {
        SimKvaFixture f = SimKvaDefaultFixture(7);
        f.m_Ports[4].m_Ip = true;
        f.m_Ports[0].m_SubPorts = {2, 3};  // the sub-port table has rows to answer
        return SimKvaDriver::Plug(f, 7);
    }();
    return card;
}

// The frame requests that wait for a frame (sub-code 1, the last frame, and 25, a frame wait) hold
// the caller for the whole time-out they carry, a negative one for ever, as the real driver does.
// Here the caller is the fuzzer's only thread, so such a wait would stall the run for nothing: a
// started port answers the same after a few milliseconds. The time-out word is bounded before the
// request is sent.
constexpr uint32_t kFrameCode = KvaIoCode(3127);
constexpr size_t kFrameWaitSize = 24;
constexpr size_t kFrameWaitTimeoutAt = 16;
constexpr int32_t kMaxFrameWaitMs = 5;

void BoundFrameWait(uint32_t code, std::vector<uint8_t>& request)
{
    if (code != kFrameCode || request.size() != kFrameWaitSize)
        return;
    int32_t sub = 0, timeout = 0;
    std::memcpy(&sub, request.data(), 4);
    if (sub != 1 && sub != 25)
        return;
    std::memcpy(&timeout, request.data() + kFrameWaitTimeoutAt, 4);
    if (timeout >= 0 && timeout <= kMaxFrameWaitMs)
        return;
    timeout = kMaxFrameWaitMs;
    std::memcpy(request.data() + kFrameWaitTimeoutAt, &timeout, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    std::shared_ptr<SimKvaDriver> card = Card();
    if (card == nullptr)
        return 0;
    uint32_t code = 0;
    size_t at = 0;
    if (data[0] < 0xF0) {
        code = KvaIoCode(3100 + data[0] % 64);
        at = 1;
    } else {
        if (size < 7)
            return 0;
        std::memcpy(&code, data + 1, 4);
        at = 5;
    }
    const size_t room = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    static uint64_t file = 1000;
    ++file;
    card->OnOpen(file, true);
    std::vector<uint8_t> request(data + at, data + size);
    BoundFrameWait(code, request);
    std::shared_ptr<XpDriverIo> io = XpDriverIo::Make(file, code, -1, request.data(), request.size(), room, card);
    if (io == nullptr)
        return 0;
    card->IoControl(io);
    if (!io->IsDone())
        XpDriverIo::Cancel(io, 995);
    if (io->GetTransferred() > io->GetOutSize())
        __builtin_trap();
    card->OnClose(file);
    card->ClearTrace();
    return 0;
}
