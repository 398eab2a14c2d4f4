/*
 * Puts an InpChannel implementation behind a use counter and two mutexes. m_AttachMutex orders
 * attaching and detaching, while each forwarded operation holds the counter so that a detach
 * cannot delete the implementation under it. m_Mutex serialises reads with changes to the
 * receiver, and a waiting read gives it up while it sleeps. A frame read goes from FrameReadStart
 * through rounds of ReadLocked and FrameReadCheck until the implementation reports a whole frame.
 */
#include <kvapi/KvInpChannel.h>

#include <algorithm>
#include <cstdint>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "channel/ChannelFacade.h"
#include "channel/ChannelMakers.h"
#include "channel/ChannelTime.h"
#include "channel/InpChannel.h"
#include "channel/SdiFrameAssembler.h"
#include "device/IDevice.h"

namespace {

using InCall = ChannelCall<InpChannel>;

// Also the longest simulated or real sleep of a waiting read before it looks again for a detach, a
// removal, its time limit and new data.
constexpr int kPollMs = 10;

// Bracketed; with exclusive access required unless told otherwise.
template <typename F>
KVAPI_RESULT Forward(InCall& call, bool exclusive, F&& forward)
{
    // The order matters: the implementation may be dereferenced for the exclusive check only once
    // the call is known to hold one.
    if (!call.Ok())
        return call.Result();
    if (exclusive && !call->IsExclusive())
        return KVAPI_E_EXCL_ACCESS_REQD;
    return forward(*call);
}

// The limit itself still counts as in time: with timeoutMs 100, 100 ms gives false and 101 ms
// gives true. -1 never elapses.
bool Elapsed(uint64_t start, int timeoutMs)
{
    return timeoutMs != -1 && ChannelNowMs() - start > static_cast<uint64_t>(timeoutMs);
}

} // namespace

KvInpChannel::KvInpChannel() : m_pUseCount(UseCounterCreate()) {}

KvInpChannel::~KvInpChannel()
{
    // Must come before the counter is deleted, since the detach waits on it. With nothing attached
    // it returns KVAPI_E_NOT_ATTACHED and changes nothing.
    Detach(KVAPI_INSTANT_DETACH);
    UseCounterDelete(m_pUseCount);
}

KVAPI_RESULT KvInpChannel::AttachToPort(KvDevice* device, int port, bool exclusive, bool probeOnly)
{
    return AttachToDevice(device != nullptr ? device->GetDevice() : nullptr, port, exclusive, probeOnly);
}

KVAPI_RESULT KvInpChannel::AttachToDevice(IDevice* device, int port, bool exclusive, bool probeOnly)
{
    // Held for the whole attach, so of two threads attaching at once the second finds the first
    // one's implementation and gets KVAPI_E_ATTACHED.
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    if (Impl() != nullptr)
        return KVAPI_E_ATTACHED;
    KvCaps caps;
    const KVAPI_RESULT result = CheckAttachPort(device, port, caps);
    if (!KvapiSucceeded(result))
        return result;
    const int index = port - 1;
    // Tested before the probe-only branch, so a shared probe of an IP port is refused as well.
    if (!exclusive && caps.Has(KVAPI_CAP_IP))
        return KVAPI_E_EXCL_MANDATORY;
    if (!caps.Has(KVAPI_CAP_INPUT) && !caps.Has(KVAPI_CAP_IP))
        return KVAPI_E_NO_KV_INPUT;
    // Returns before an implementation is made, so a probe neither holds the port nor needs the
    // use counter.
    if (probeOnly)
        return caps.Has(KVAPI_CAP_IP)
                   ? KVAPI_OK
                   : ProbeDirectedPort(device, index, caps, KVAPI_IOCONFIG_INPUT, KVAPI_E_NO_KV_INPUT);
    // The constructor has no way to report that the counter could not be created, so the failure
    // shows up here.
    if (m_pUseCount == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const InpChannelMaker maker =
        GetInpChannelMaker(ChooseInpChannel(caps, device->HasFunctionBlocks(), device->Category()));
    if (maker == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // The exclusive flag reaches the implementation only through this lambda; the base's
    // AttachToHal ignores it, so an implementation that supports shared access has to override
    // that method.
    return CompleteAttach(
        maker(index), [&](InpChannel& impl) { return impl.AttachToHal(device, exclusive); }, device, port,
        m_PortDesc, m_Detaching, m_pImpl, m_pUseCount);
}

KVAPI_RESULT KvInpChannel::Detach(int flags)
{
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    InpChannel* impl = Impl();
    if (impl == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Set before waiting for the counter. A read without a time limit holds the counter while it
    // polls and would never release it; the flag makes it return KVAPI_E_CANCELLED within about
    // one poll.
    m_Detaching = true;
    const KVAPI_RESULT result = UseCounterDetach(m_pUseCount, &ChannelSleepForDetach, nullptr);
    if (!KvapiSucceeded(result))
        return result; // the calls in progress keep the channel; it stays usable
    // A shared channel leaves the receiver and the LED alone, as they may be in use by whoever
    // holds the port exclusively.
    if (impl->IsExclusive()) {
        if ((flags & KVAPI_INSTANT_DETACH) != 0)
            impl->Reset(0);
        impl->LedControl(5);
        impl->SetRxControl(KVAPI_RXCTRL_IDLE);
    }
    // Cleared before the delete, so a call arriving now finds null instead of an object on its way
    // out.
    m_pImpl.store(nullptr, std::memory_order_release);
    delete impl;
    return KVAPI_OK;
}

KVAPI_RESULT KvInpChannel::ClearFifo()
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel& impl) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return impl.ClearFifo();
    });
}

KVAPI_RESULT KvInpChannel::ClearFlags(int mask)
{
    InCall call(m_pUseCount, m_pImpl);
    // Takes no m_Mutex, as do GetFlags, GetFifoLoad and GetMaxFifoSize, so these answer even while
    // another thread holds the mutex through a long probe.
    return Forward(call, true, [&](InpChannel& impl) { return impl.ClearFlags(mask); });
}

KVAPI_RESULT KvInpChannel::DetectIoStd(int& value, int& subValue)
{
    if (Impl() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    InCall call(m_pUseCount, m_pImpl);
    if (call.Ok()) {
        static constexpr int kDetectable[] = {KVAPI_CAP_ASI,   KVAPI_CAP_SDI, KVAPI_CAP_HDSDI,
                                              KVAPI_CAP_3GSDI, KVAPI_CAP_SPI, KVAPI_CAP_SPISDI};
        // Checked ahead of Forward, so a port with nothing to detect answers KVAPI_E_NOT_SUPPORTED
        // even on a shared attach. A call that is not Ok falls through and Forward returns its
        // result.
        if (std::none_of(std::begin(kDetectable), std::end(kDetectable), [&](int cap) { return call->HasCap(cap); }))
            return KVAPI_E_NOT_SUPPORTED;
    }
    return Forward(call, true, [&](InpChannel& impl) {
        // The probe changes the port's standard: no frame read may see the FIFO in between.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The base's probe keeps the mutex through its settle sleeps: for a port with ASI, SPI,
        // SDI and SPISDI up to 500 + 500 + 4 * 100 = 1400 ms, during which a waiting read cannot
        // go on.
        return impl.DetectIoStd(value, subValue);
    });
}

KVAPI_RESULT KvInpChannel::GetFifoLoad(int& bytes)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel& impl) { return impl.GetFifoLoad(bytes); });
}

KVAPI_RESULT KvInpChannel::GetFlags(int& status, int& latched)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel& impl) { return impl.GetFlags(status, latched); });
}

KVAPI_RESULT KvInpChannel::GetMaxFifoSize(int& bytes)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, false, [&](InpChannel& impl) { return impl.GetMaxFifoSize(bytes); });
}

KVAPI_RESULT KvInpChannel::GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock,
                                     int& rateOk, int& asiInverted)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, false, [&](InpChannel& impl) {
        // The cached configuration changes under the mutex only.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Without exclusive access the port can be reconfigured from elsewhere, which would leave
        // the cached configuration stale, so it is reread before each status.
        if (!impl.IsExclusive()) {
            const KVAPI_RESULT refreshed = impl.RefreshIoConfig();
            if (!KvapiSucceeded(refreshed))
                return refreshed;
        }
        return impl.GetStatus(packetSize, violationCount, clockDetect, asiLock, rateOk, asiInverted);
    });
}

KVAPI_RESULT KvInpChannel::SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1)
{
    KvCaps needed;
    // Needs no channel, so a bad combination of arguments is reported even when nothing is
    // attached.
    const KVAPI_RESULT result = IoConfigNeeds(group, value, subValue, needed);
    if (!KvapiSucceeded(result))
        return result;
    if (Impl() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    InCall call(m_pUseCount, m_pImpl);
    if (!call.Ok())
        return call.Result();
    KvCaps caps;
    call->GetCaps(caps);
    if (!caps.Contains(needed))
        return KVAPI_E_NOT_SUPPORTED;
    if (group == KVAPI_IOCONFIG_IOSTD && (value == KVAPI_IOCONFIG_12GSDI || value == KVAPI_IOCONFIG_6GSDI))
        return KVAPI_E_NOT_SUPPORTED;
    if (group == KVAPI_IOCONFIG_IODIR) {
        if (value == KVAPI_IOCONFIG_OUTPUT)
            return KVAPI_E_INVALID_ARG;
        // parXtra0 names a port counted from 1: on a four-port card 1 to 4 pass, 0 and 5 are
        // refused.
        if (value == KVAPI_IOCONFIG_INPUT && subValue == KVAPI_IOCONFIG_SHAREDANT &&
            (parXtra0 < 1 || parXtra0 > call->GetPortCount()))
            return KVAPI_E_INVALID_ARG;
    }
    return Forward(call, true, [&](InpChannel& impl) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return impl.SetIoConfig(group, value, subValue, parXtra0, parXtra1);
    });
}

KVAPI_RESULT KvInpChannel::SetRxControl(int rxControl)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel& impl) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return impl.SetRxControl(rxControl);
    });
}

// Checks in two rounds: first the combinations that are wrong on any port, which needs no channel,
// then the ones that depend on the port's capabilities. The completed mode is what gets checked
// and passed on, so 0x1000 goes out as 0x1100 and 0x5000 as 0x5100.
KVAPI_RESULT KvInpChannel::SetRxMode(int rxMode)
{
    int mode = rxMode;
    if ((mode & 0x1F00) == 0x1000)
        mode |= 0x1100; // full frames unless told otherwise
    // 0x1011 fails on the first half, having both 0x1000 and 0x10; 0x7001100 fails on the second,
    // having all three of the upper bits.
    if (((mode & 0x1000) != 0 && (mode & 0x10) != 0) || (mode & 0x7000000) == 0x7000000)
        return KVAPI_E_INVALID_MODE;
    if ((mode & 0x7000000) != 0 && (mode & 0x1F) == 20)
        return KVAPI_E_INVALID_MODE;
    // This frame selection is accepted only together with the compression bit: 0x1200 is refused
    // and 0x3200 passes.
    if ((mode & 0x1F00) == 0x1200 && (mode & 0x2000) == 0)
        return KVAPI_E_INVALID_MODE;
    InCall call(m_pUseCount, m_pImpl);
    if (!call.Ok())
        return call.Result();
    const int packetMode = mode & 0x1F;
    if (((mode & 0x2000000) != 0 && !call->HasCap(KVAPI_CAP_TIMESTAMP64)) ||
        ((mode & 0x2000) != 0 && !call->HasCap(KVAPI_CAP_HUFFMAN)) ||
        ((packetMode == 21 || packetMode == 22) && !call->HasCap(KVAPI_CAP_L3MODE)) ||
        (packetMode == 25 && !call->HasCap(KVAPI_CAP_TRPMODE)) ||
        ((mode & 0x8000) != 0 && !call->UsesFunctionBlocks() && !call->HasCap(KVAPI_CAP_MATRIX)) ||
        ((mode & 0x10000) != 0 && !call->HasCap(KVAPI_CAP_SDI10BNBO)))
        return KVAPI_E_INVALID_MODE;
    return Forward(call, true, [&](InpChannel& impl) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return impl.SetRxMode(mode);
    });
}

KVAPI_RESULT KvInpChannel::Read(void* buffer, int numBytes, int timeoutMs)
{
    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel&) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return ReadLocked(lock, buffer, numBytes, timeoutMs);
    });
}

// Waits until the FIFO holds all numBytes and then reads them in one go, so a timeout or a
// cancelled wait takes nothing out. The lock is given up only during the sleeps and is held again
// on every return. With timeoutMs 0 the wait, and with it the size check against the FIFO, is
// skipped.
KVAPI_RESULT KvInpChannel::ReadLocked(std::unique_lock<std::mutex>& lock, void* buffer, int numBytes, int timeoutMs)
{
    // Called with the counter held, so the implementation stays.
    InpChannel* impl = Impl();
    KVAPI_RESULT result = impl->CheckReadArgs(buffer, numBytes);
    if (!KvapiSucceeded(result))
        return result;
    if (timeoutMs != 0) {
        int maxSize = 0;
        result = impl->GetMaxFifoSize(maxSize);
        if (!KvapiSucceeded(result))
            return result;
        // The FIFO could never hold that much at once, so the wait below could not succeed.
        if (numBytes > maxSize)
            return KVAPI_E_INVALID_SIZE;
        const uint64_t start = ChannelNowMs();
        int load = 0;
        result = impl->GetFifoLoad(load);
        if (!KvapiSucceeded(result))
            return result;
        while (!m_Detaching && load < numBytes) {
            // Other calls can get in here, even a FIFO clear or a mode change, so what was known
            // about the FIFO before the sleep must be read again after it.
            lock.unlock();
            ChannelSleepMs(kPollMs);
            lock.lock();
            if (Elapsed(start, timeoutMs))
                return KVAPI_E_TIMEOUT;
            // A removed card never fills its FIFO again: a wait without limit would never end.
            result = impl->CheckDeviceEvents();
            if (!KvapiSucceeded(result))
                return result;
            result = impl->GetFifoLoad(load);
            if (!KvapiSucceeded(result))
                return result;
        }
        if (m_Detaching)
            return KVAPI_E_CANCELLED;
    }
    return impl->ReadData(buffer, numBytes);
}

KVAPI_RESULT KvInpChannel::ReadFrame(void* buffer, int& numBytes, int timeoutMs)
{
    const int size = numBytes;
    // Zeroed ahead of the checks, so numBytes reports 0 on every failure; only a whole frame sets
    // it again.
    numBytes = 0;
    if (size == 0)
        return KVAPI_E_BUF_TOO_SMALL;
    if (timeoutMs != -1 && timeoutMs <= 0)
        return KVAPI_E_INVALID_TIMEOUT;
    if (size < 0 || size % 4 != 0)
        return KVAPI_E_INVALID_SIZE;
    if (buffer == nullptr || reinterpret_cast<uintptr_t>(buffer) % 4 != 0)
        return KVAPI_E_INVALID_BUF;

    InCall call(m_pUseCount, m_pImpl);
    return Forward(call, true, [&](InpChannel& impl) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const uint64_t start = ChannelNowMs();
        const int maxWords = size / 4;
        auto* words = static_cast<uint32_t*>(buffer);
        int rxMode = 0;
        KVAPI_RESULT result = impl.GetRxMode(rxMode);
        // An SDI mode is missing either because the port is not set to SDI or because the mode
        // lacks 0x1000; the caller gets the same code for both.
        if (!KvapiSucceeded(result))
            return result == KVAPI_E_INVALID_STREAMFMT ? KVAPI_E_NOT_SDI_MODE : result;
        if ((rxMode & 0x1000) == 0)
            return KVAPI_E_NOT_SDI_MODE;
        const bool compressed = (rxMode & 0x2000) != 0;

        bool complete = false;
        int count = maxWords;
        // count goes in as the buffer's capacity in words. It comes back as the frame's length for
        // a plain stream and, for a compressed one, as the number of words already in the buffer.
        // A frame may be complete at once, and then nothing is read.
        result = impl.FrameReadStart(words, count, complete);
        const int frameWords = count;
        while (!complete && result == KVAPI_OK) {
            // A plain frame is read whole from position 0, again if the check does not accept it.
            // A compressed one has no length known beforehand, so chunks are added behind the
            // words gathered so far, never past the buffer's end.
            int position = 0, chunk = frameWords;
            if (compressed) {
                position = count;
                chunk = std::min(maxWords - count, SdiFrameAssembler::kChunkWords);
                if (chunk <= 0) {
                    result = KVAPI_E_BUF_TOO_SMALL;
                    break;
                }
            }
            int remaining = -1;
            if (timeoutMs != -1) {
                const uint64_t elapsed = ChannelNowMs() - start;
                // Nothing left to wait: a read without waiting would take a part of a frame.
                if (elapsed >= static_cast<uint64_t>(timeoutMs)) {
                    result = KVAPI_E_TIMEOUT;
                    break;
                }
                // All rounds share one limit: with timeoutMs 100 and 30 ms gone, the next wait
                // gets 70.
                remaining = timeoutMs - static_cast<int>(elapsed);
            }
            result = ReadLocked(lock, words + position, chunk * 4, remaining);
            if (result != KVAPI_OK)
                break;
            count = position + chunk;
            // The implementation may change count, for instance the next round of a compressed
            // read continues from the count left here.
            result = impl.FrameReadCheck(words, position, count, complete);
            // A frame completed by the last read is delivered even if the limit has passed
            // meanwhile.
            if (result == KVAPI_OK && !complete && Elapsed(start, timeoutMs))
                result = KVAPI_E_TIMEOUT;
        }
        // A compressed frame's first words have left the FIFO; dropping them with the timeout would
        // lose a frame that did arrive, so the implementation keeps them for the next call.
        if (result == KVAPI_E_TIMEOUT && compressed && count > 0)
            impl.FrameReadKeep(words, count);
        if (result == KVAPI_OK)
            numBytes = count * 4;
        return result;
    });
}
