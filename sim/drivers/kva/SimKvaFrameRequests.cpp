// The frame requests of the simulated older-PCIe driver: function 3127 (start, stop, next frame,
// frame waits, stamps, transfer sizes and the direct frame transfers) and the port's detection and
// status (function 3115, sub-commands 6 and 8). Layouts are the driver's own, checked exactly where
// the request has a fixed length.

#include <algorithm>
#include <climits>

#include "drivers/kva/SimKvaBytes.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimKvaFrames.h"
#include "os/XpDriverIo.h"

namespace {

// The fixed request length of each frame sub-command; 0 where the card does not model it.
size_t FrameRequestLength(int sub)
{
    // The lengths include the sub-command and port words, so 8 means a request without arguments.
    switch (sub) {
    case 1: return 24;
    case 4: return 8;
    case 5: return 8;
    case 8: return 12;
    case 15: return 8;
    case 16: return 56;
    case 20: return 16;
    case 21: return 16;
    case 24: return 32;
    case 25: return 24;
    case 27: case 28: return 64;
    default: return 0;
    }
}

}  // namespace

// Checks run in a fixed order: sub-command, exact length, port, then output room. Each case tests
// its room before it calls into the frames object, so a buffer that is too small neither waits nor
// moves a frame.
uint32_t SimKvaDriver::DispatchFrame(XpDriverIo& io, SimKvaTraceEntry& t, size_t& reply)
{
    const uint8_t* in = io.GetIn();
    const size_t inSize = io.GetInSize();
    uint8_t* out = io.GetOut();
    const size_t room = io.GetOutSize();
    if (inSize < 8)
        return kSimKvaInvalidArg;
    const int sub = SimGet32(in);
    const int port = SimGet32(in + 4);
    // Traced before the port is checked, so a rejected request shows the port it asked for.
    t.m_Port = port;
    const size_t length = FrameRequestLength(sub);
    // An unknown sub-command is reported as not supported whatever its length or port.
    if (length == 0)
        return kSimKvaNotSupported;
    if (inSize != length)
        return kSimKvaInvalidArg;
    SimKvaFrames& frames = m_Card->Frames();
    if (!m_Card->IsPort(port))
        return kSimKvaInvalidArg;
    auto needOut = [&](size_t n) { return out != nullptr && room >= n; };
    // Handed to the calls that may wait, so that they can notice a cancel. It holds io by
    // reference and must not outlive this call.
    auto cancelled = [&io] { return io.IsCancelRequested(); };
    switch (sub) {
    case 1: {
        if (!needOut(8))
            return kSimKvaBufTooSmall;
        int64_t frame = -1;
        const uint32_t st = frames.LastFrame(port, SimGet32(in + 16), cancelled, frame);
        // Frame number and reply length are set only on success; a failed call returns a status
        // without data.
        if (st == kSimKvaOk) {
            SimPut64(out, frame);
            reply = 8;
        }
        return st;
    }
    case 4:
        return frames.Stop(port);
    case 5: {
        if (!needOut(8))
            return kSimKvaBufTooSmall;
        int64_t value = 0;
        const uint32_t st = frames.CurrentFrame(port, value);
        // Unlike sub-command 1, this one delivers its value along with any status; the value
        // starts at 0.
        SimPut64(out, value);
        reply = 8;
        return st;
    }
    case 8:
        return frames.SetFrameMode(port, SimGet32(in + 8));
    case 15: {
        if (!needOut(8))
            return kSimKvaBufTooSmall;
        int32_t code = 0, buffers = 0;
        const uint32_t st = frames.BufferInfo(port, code, buffers);
        // Both words go out with any status here too, starting from 0.
        SimPut32(out, code);
        SimPut32(out + 4, buffers);
        reply = 8;
        return st;
    }
    case 16: {
        if (!needOut(4))
            return kSimKvaBufTooSmall;
        int64_t size = 0;
        const uint32_t st = frames.TransferSize(port, SdiTransferForm::FromBytes(in + 8), size);
        if (st != kSimKvaOk)
            return st;
        // The size is 64 bits but the reply word 32, so it is capped: 3,000,000,000 is given as
        // 2,147,483,647 rather than wrapping to a negative number.
        SimPut32(out, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
        reply = 4;
        return st;
    }
    case 20:
        // Replaces the traced words with the decoded request: sub-command, port and the two
        // arguments passed on below.
        t.m_Words = {sub, port, SimGet32(in + 8), SimGet32(in + 12)};
        return frames.SetNextFrame(port, SimGet32(in + 8), SimGet32(in + 12));
    case 21: {
        if (!needOut(16))
            return kSimKvaBufTooSmall;
        int64_t start = 0, end = 0;
        const uint32_t st = frames.Stamps(port, SimGet64(in + 8), start, end);
        if (st != kSimKvaOk)
            return st;
        SimPut64(out, start);
        SimPut64(out + 8, end);
        reply = 16;
        return st;
    }
    case 24: {
        // The six words from byte 8 to 31 fill the rest of the 32-byte request.
        const std::array<int32_t, 6> values = {SimGet32(in + 8),  SimGet32(in + 12), SimGet32(in + 16),
                                               SimGet32(in + 20), SimGet32(in + 24), SimGet32(in + 28)};
        return frames.Start(port, values);
    }
    case 25: {
        if (!needOut(40))
            return kSimKvaBufTooSmall;
        SimKvaWaitReply r;
        const uint32_t st = frames.Wait(port, SimGet64(in + 8), SimGet32(in + 16), cancelled, r);
        if (st != kSimKvaOk)
            return st;
        // The fields below cover 36 of the 40 bytes: four 64-bit values and one word. Clearing
        // first keeps old buffer content out of the last four.
        std::fill(out, out + 40, uint8_t{0});
        SimPut64(out, r.m_Buffer);
        SimPut64(out + 8, r.m_Start);
        SimPut64(out + 16, r.m_End);
        SimPut64(out + 24, r.m_Frame);
        SimPut32(out + 32, r.m_Field);
        reply = 40;
        return st;
    }
    default: {  // 27 write, 28 read: the frame data travel in the direct buffer
        // The words at bytes 52 and 60 have to be zero; the one between them, at 56, is an
        // argument of the transfer.
        if (SimGet32(in + 52) != 0 || SimGet32(in + 60) != 0)
            return kSimKvaInvalidArg;
        const SdiTransferForm form = SdiTransferForm::FromBytes(in + 8);
        // Keeps at most 16 traced words, which is the length of the 64-byte request; the minimum
        // makes sure that a shorter trace is not padded.
        t.m_Words.resize(std::min<size_t>(t.m_Words.size(), 16));
        size_t moved = 0;
        // The same buffer serves both directions, as the source for 27 and the destination for 28.
        // A null buffer is passed with room 0.
        const uint32_t st = frames.Transfer(port, sub == 27, form, out, out != nullptr ? room : 0,
                                            SimGet32(in + 56), cancelled, moved);
        // The byte count is reported only when the transfer succeeded.
        if (st == kSimKvaOk)
            reply = moved;
        return st;
    }
    }
}

// Both requests consist of just the sub-command and port, so any length but 8 is refused.
uint32_t SimKvaDriver::DispatchPortFrames(XpDriverIo& io, SimKvaTraceEntry& t, size_t& reply)
{
    const uint8_t* in = io.GetIn();
    uint8_t* out = io.GetOut();
    const size_t room = io.GetOutSize();
    if (io.GetInSize() != 8)
        return kSimKvaInvalidArg;
    const int sub = SimGet32(in);
    const int port = SimGet32(in + 4);
    t.m_Port = port;
    if (!m_Card->IsPort(port))
        return kSimKvaInvalidArg;
    SimKvaFrames& frames = m_Card->Frames();
    if (sub == 6) {
        if (out == nullptr || room < 16)
            return kSimKvaBufTooSmall;
        std::array<int32_t, 4> rec{};
        const uint32_t st = frames.Detect(port, rec);
        // The record is copied out with any status; it starts zeroed, so words that Detect leaves
        // alone read as 0.
        for (int i = 0; i < 4; ++i)
            SimPut32(out + 4 * i, rec[static_cast<size_t>(i)]);
        reply = 16;
        return st;
    }
    // Every sub-command other than 6 is answered as the status request, so the caller has to sort
    // out the rest beforehand.
    if (out == nullptr || room < 24)
        return kSimKvaBufTooSmall;
    uint8_t rec[24];
    const uint32_t st = frames.PortStatus(port, rec);
    std::copy(rec, rec + 24, out);
    reply = 24;
    return st;
}
