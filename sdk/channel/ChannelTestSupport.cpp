/*
 * Simulates an ASI/SDI card in memory, so that channels can run without hardware or long waits.
 * The state of a port lives in ChannelTestHal and is shared by the ChannelPortHal objects opened
 * on it, under the card's one mutex. A test sets a signal, the IO standard and a receive mode,
 * starts the receiver and calls Advance, which appends numbered frames to the FIFO that Read
 * drains; transmitted bytes go to a log. SteppedChannelTime and RecordingEventSource install
 * themselves as clock and event source when constructed and withdraw when destroyed.
 */
#include "channel/ChannelTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include <kvapi/KvSdi.h>

#include "device/KvEventWatcher.h"
#include "frame/KvSdiTestSupport.h"

// --- the card ----------------------------------------------------------------------------------------

ChannelTestHal::ChannelTestHal() = default;

KVAPI_RESULT ChannelTestHal::OpenInstance(IKvHal** hal, int port, int)
{
    auto* portHal = new ChannelPortHal(*this, port);
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The list only observes: the caller receives the HAL, and the HAL's destructor blanks its
    // entry here.
    m_Opened.push_back(portHal);
    *hal = portHal;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestHal::ExclusiveAccess(int command, int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The card itself can only be asked whether a port is taken. Taking and releasing need a
    // holder, so they go through a port HAL.
    if (command != 3)
        return KVAPI_E_NOT_SUPPORTED;
    return m_HeldElsewhere || m_Holders.count(port) != 0 ? KVAPI_E_IN_USE : KVAPI_OK;
}

namespace {

// Where the frame number goes: four samples of line 100, at a word index divisible by 4 so that
// they fill five whole bytes of a 10-bit packed frame.
int NumberIndex(int lines)
{
    const sdsditest::Raster& r = sdsditest::RasterOf(lines);
    return 100 * r.WordsPerLine() + 8 + r.hbWords + 16;
}

const std::vector<uint16_t>& BaseFrame(int lines)
{
    static const std::vector<uint16_t> f525 = sdsditest::MakeFullFrame16(525, sdsditest::Content::Bars);
    static const std::vector<uint16_t> f625 = sdsditest::MakeFullFrame16(625, sdsditest::Content::Bars);
    return lines == 525 ? f525 : f625;
}

} // namespace

int64_t FramePeriodTicks(int lines) { return lines == 525 ? 1801800 : 2160000; }

namespace {

// Uncompressed frames of a mode differ only in the five packed bytes (or four 8-bit ones) of the
// number: each mode is packed once and patched per frame.
struct PackedBase {
    std::vector<uint8_t> bytes;
    int index = 0; // word index of the number in the mode's layout
};

// Builds the frame for a mode on first use and returns a reference into the cache. The reference
// outlives the lock because a std::map never moves its elements and nothing is erased.
const PackedBase& BaseOf(int lines, bool tenBit, bool active)
{
    static std::mutex mutex;
    static std::map<int, PackedBase> cache;
    std::lock_guard<std::mutex> lock(mutex);
    // Two low bits hold the flags, so keys cannot collide: 625 lines, 10-bit, active gives 2503,
    // and 525 lines give 2100 to 2103.
    const int key = lines * 4 + (tenBit ? 2 : 0) + (active ? 1 : 0);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    PackedBase base;
    std::vector<uint16_t> words = BaseFrame(lines);
    base.index = NumberIndex(lines);
    if (active) {
        std::vector<uint16_t> marked = words;
        // The active-video layout drops words, which shifts the number's position. Flipping one
        // bit of the number's first word and converting both versions finds it: the first
        // difference is the new index.
        marked[static_cast<size_t>(base.index)] ^= 1;
        const std::vector<uint16_t> a = sdsditest::ToActive16(words, lines);
        const std::vector<uint16_t> b = sdsditest::ToActive16(marked, lines);
        base.index = static_cast<int>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
        words = a;
    }
    base.bytes = tenBit ? sdsditest::Pack10(words) : sdsditest::To8Bit(words);
    return cache.emplace(key, std::move(base)).first->second;
}

// Sample k carries six bits of the number, placed above two zero bits so that cutting the sample
// to 8 bits loses nothing. Number 70 gives 0x118 for k = 0 (70 & 63 = 6) and 0x104 for k = 1. Four
// samples hold 24 bits, so numbers repeat after 16777216 frames.
uint16_t NumberWord(uint32_t number, int k)
{
    return static_cast<uint16_t>(0x100 + (((number >> (6 * k)) & 0x3F) << 2));
}

} // namespace

std::vector<uint8_t> CardFrameBytes(int lines, int sdiMode, uint32_t number)
{
    const bool tenBit = (sdiMode & 0x4000) != 0;
    const bool compressed = (sdiMode & 0x2000) != 0;
    const bool active = (sdiMode & 0x1F00) == 0x1200;
    const PackedBase& base = BaseOf(lines, tenBit, active);
    // A copy, since the cached frame is shared by later calls and must keep its unpatched bytes.
    std::vector<uint8_t> bytes = base.bytes;
    if (tenBit) {
        uint64_t packed = 0;
        for (int k = 0; k < 4; ++k)
            packed |= uint64_t{NumberWord(number, k)} << (10 * k);
        // Four 10-bit samples take 40 bits, so word index 8 starts at byte 10. The first sample
        // goes into the lowest bits, and the index must be a multiple of 4 or the patch would
        // spill into neighbouring samples.
        const size_t at = static_cast<size_t>(base.index / 4) * 5;
        for (size_t b = 0; b < 5; ++b)
            bytes[at + b] = static_cast<uint8_t>(packed >> (8 * b));
    } else {
        for (int k = 0; k < 4; ++k)
            bytes[static_cast<size_t>(base.index + k)] = static_cast<uint8_t>(NumberWord(number, k) >> 2);
    }
    if (!compressed)
        return bytes;
    const int width = tenBit ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_8BIT;
    static const KvSdiUtility codec;
    std::vector<uint8_t> out(bytes.size() * 2 + 4096);
    // Starts as the capacity of the output buffer and is read after the call as the compressed
    // length. The number is patched in before this step, as it could not be located in compressed
    // data.
    int outSize = static_cast<int>(out.size());
    codec.Compress(bytes.data(), static_cast<int>(bytes.size()), sdsditest::FormatOf(lines, !active, width),
                   out.data(), outSize, sdsditest::FormatOf(lines, !active, width, true));
    out.resize(static_cast<size_t>(outSize));
    return out;
}

// Reverses NumberWord for each of the four samples. It looks at the full-frame position, so the
// frame must not be active video, and the pointer must already be past any stamp words.
uint32_t FrameNumberOf(const uint8_t* frame, int lines, int sdiMode)
{
    const int at = NumberIndex(lines);
    uint32_t number = 0;
    for (int k = 0; k < 4; ++k) {
        int word;
        if ((sdiMode & 0x4000) != 0) {
            // A sample starts at bit 0, 2, 4 or 6 of a byte, so its 10 bits always fit in the two
            // bytes read here.
            const int bit = (at + k) * 10;
            const uint32_t v = frame[bit / 8] | (uint32_t{frame[bit / 8 + 1]} << 8);
            word = static_cast<int>((v >> (bit % 8)) & 0x3FF);
        } else {
            word = frame[at + k] << 2;
        }
        number |= static_cast<uint32_t>(((word - 0x100) >> 2) & 0x3F) << (6 * k);
    }
    return number;
}

void ChannelTestHal::Advance(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const int64_t from = m_NowTicks;
    m_NowTicks += int64_t{ms} * 54000;
    for (auto& [port, state] : m_Ports) {
        if (state.m_SignalLines == 0)
            continue;
        const int64_t period = FramePeriodTicks(state.m_SignalLines);
        if (state.m_Armed) {
            // Capture begins at the first frame start strictly after the time before this step.
            // With 625 lines and the clock at 0 that is tick 2160000, or 40 ms, so the first frame
            // is complete at 80 ms. A port without a signal is skipped above and stays armed.
            state.m_NextFrameTicks = (from / period + 1) * period;
            state.m_Armed = false;
        }
        // A frame is in the FIFO once its last word arrived.
        while (state.m_NextFrameTicks + period <= m_NowTicks) {
            WriteFrame(port, state, state.m_NextFrameTicks);
            state.m_NextFrameTicks += period;
        }
    }
}

void ChannelTestHal::WriteFrame(int port, ChannelTestPort& state, int64_t startTicks)
{
    // Counted before the checks below, so the signal's numbering runs on while nobody receives,
    // and a gap in the received numbers shows the frames missed.
    const uint32_t number = state.m_FrameNumber++;
    const auto it = m_IoConfig.find({port + 1, KVAPI_IOCONFIG_IOSTD});
    const bool sdi = it != m_IoConfig.end() && it->second.m_Value == KVAPI_IOCONFIG_SDI;
    const int lines = sdi && it->second.m_SubValue == KVAPI_IOCONFIG_525I59_94 ? 525 : 625;
    // A frame is delivered only if the receiver runs, the port is set to SDI with the signal's
    // line count, and the receive mode has bit 0x1000. SetRxMode stores 0 as the SDI mode and so
    // stops delivery.
    if (!state.m_Receiving || !sdi || lines != state.m_SignalLines || (state.m_SdiMode & 0x1000) == 0)
        return;
    // The one-word stamp takes precedence if both bits are set. The stamp is the frame's start
    // time, although the frame arrives a period later.
    const int stamps = (state.m_SdiMode & 0x1000000) != 0 ? 1 : (state.m_SdiMode & 0x2000000) != 0 ? 2 : 0;
    const std::vector<uint8_t> bytes = WithStamps(CardFrameBytes(lines, state.m_SdiMode, number), stamps,
                                                  static_cast<uint64_t>(startTicks));
    // The inner min keeps this unsigned subtraction from wrapping if a test has filled the FIFO
    // beyond its capacity.
    const size_t room = kChannelTestFifoBytes - std::min(kChannelTestFifoBytes, state.m_RxFifo.size());
    const size_t n = std::min(room, bytes.size());
    state.m_RxFifo.insert(state.m_RxFifo.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    // A frame that does not fit is cut short, not dropped whole, so the reader finds a broken
    // frame after an overflow. Bit 2 of the live status clears with the next frame that fits; the
    // latched one stays until ClearRxFlags.
    if (n < bytes.size()) {
        state.m_RxStatus |= 2;
        state.m_RxLatched |= 2;
    } else {
        state.m_RxStatus &= ~2;
    }
    ++state.m_FramesWritten;
    state.m_RxCounter = static_cast<int>(state.m_FramesWritten);
}

ChannelPortHal::ChannelPortHal(ChannelTestHal& card, int port) : m_Card(card), m_Port(port)
{
    SetTimeCaps(true, true, true);
    Reg(RegBlock::Rx, 8) = 1u << 4; // 16 MiB receive FIFO
    Reg(RegBlock::Tx, 8) = 1u << 4;
    Reg(RegBlock::Tx, 20) = 16 << 20;
}

ChannelPortHal::~ChannelPortHal()
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    // Blanked and not erased, so the others keep their order of opening and PortHal can skip the
    // gap. The lock keeps the change apart from a search in another thread.
    std::replace(m_Card.m_Opened.begin(), m_Card.m_Opened.end(), this, static_cast<ChannelPortHal*>(nullptr));
}

KVAPI_RESULT ChannelPortHal::GetIoConfig(IoConfigItem* items, int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    // Forwarded to the card, so a setting made through one port HAL is seen by the others. The
    // card's mutex is recursive, which lets such calls nest on one thread.
    return m_Card.GetIoConfig(items, count);
}

KVAPI_RESULT ChannelPortHal::SetIoConfig(const IoConfigItem* items, int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    return m_Card.SetIoConfig(items, count);
}

KVAPI_RESULT ChannelPortHal::ExclusiveAccess(int command, int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    const auto it = m_Card.m_Holders.find(port);
    switch (command) {
    case 1:
        // Taking a port again through the same HAL succeeds, unless the card is marked as held
        // elsewhere.
        if (m_Card.m_HeldElsewhere || (it != m_Card.m_Holders.end() && it->second != this))
            return KVAPI_E_IN_USE;
        m_Card.m_Holders[port] = this;
        return KVAPI_OK;
    case 2:
        // Only the holder's release has an effect; anyone else also gets OK but leaves the holder
        // in place.
        if (it != m_Card.m_Holders.end() && it->second == this)
            m_Card.m_Holders.erase(it);
        return KVAPI_OK;
    case 3:
        // The query does not look at who asks: the holder itself is told the port is in use.
        return m_Card.m_HeldElsewhere || it != m_Card.m_Holders.end() ? KVAPI_E_IN_USE : KVAPI_OK;
    default:
        return KVAPI_E_INVALID_ARG;
    }
}

KVAPI_RESULT ChannelPortHal::Read(void* buffer, int length, int* moved)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    std::deque<uint8_t>& fifo = State().m_RxFifo;
    // Never waits: asking for 1000 bytes with 300 in the FIFO returns OK and 300 through moved.
    const int n = std::min<int>(length, static_cast<int>(fifo.size()));
    std::copy_n(fifo.begin(), n, static_cast<uint8_t*>(buffer));
    fifo.erase(fifo.begin(), fifo.begin() + n);
    if (moved != nullptr)
        *moved = n;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::Write(const void* buffer, int length, int* moved)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
        // Copied under the lock and run without it, so a hook that blocks the write does not keep
        // other threads from the card.
        hook = m_Card.m_OnWrite;
    }
    if (hook)
        hook();
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    ChannelTestPort& state = State();
    ++state.m_WriteCalls;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    state.m_TxLog.insert(state.m_TxLog.end(), bytes, bytes + length);
    // The load belongs to this HAL, while the log belongs to the port. Nothing drains the load
    // over time: ResetTx clears it or a test sets it, and the log is kept in both cases.
    m_TxLoad += length;
    if (moved != nullptr)
        *moved = length;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxFifoLoad(int& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    bytes = static_cast<int>(State().m_RxFifo.size());
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxFifoLoad(int& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    bytes = m_TxLoad;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ClearRxFlags(int mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    // Only latched bits are cleared; a condition that still holds remains visible in the live
    // status.
    State().m_RxLatched &= ~mask;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxFlags(int& status, int& latched)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    status = State().m_RxStatus;
    latched = State().m_RxLatched;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ClearTxFlags(int mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_TxLatched &= ~mask;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxFlags(int& status, int& latched)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    status = State().m_TxStatus;
    latched = State().m_TxLatched;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetRxB4(int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    Reg(RegBlock::Rx, 4) = static_cast<uint32_t>(value);
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxLock(int, bool& a, bool& b)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    a = false;
    b = State().m_GenLock;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ResetRx(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_RxResets.push_back(mode);
    State().m_RxFifo.clear();
    // Clearing the FIFO may cut a frame, so capture is armed again and resumes at a frame
    // boundary.
    State().m_Armed = true;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetRxControl(int control)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    const KVAPI_RESULT result = RegisterSpaceHal::SetRxControl(control);
    if (KvapiSucceeded(result)) {
        // Only the change from stopped to receiving arms the capture. Repeating control 1 on a
        // running receiver must not skip a frame.
        if (control == 1 && !State().m_Receiving)
            State().m_Armed = true;
        State().m_Receiving = control == 1;
    }
    return result;
}

KVAPI_RESULT ChannelPortHal::SetRxSdiMode(int flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    const KVAPI_RESULT result = RegisterSpaceHal::SetRxSdiMode(flags);
    // Kept only if the register-space HAL accepted the flags, so the card's frames follow the mode
    // really in force.
    if (KvapiSucceeded(result))
        State().m_SdiMode = flags;
    return result;
}

KVAPI_RESULT ChannelPortHal::SetRxMode(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    const KVAPI_RESULT result = RegisterSpaceHal::SetRxMode(mode);
    if (KvapiSucceeded(result))
        State().m_SdiMode = 0;
    return result;
}

KVAPI_RESULT ChannelPortHal::ResetTx(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_TxResets.push_back(mode);
    m_TxLoad = 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetStatus(int& packetSize, int& violations, int& clockDetect)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    ChannelTestPort& state = State();
    // IO-configuration keys count ports from 1 and m_Port counts from 0. A port whose standard was
    // never set reports -1 for both values.
    const auto it = m_Card.m_IoConfig.find({m_Port + 1, KVAPI_IOCONFIG_IOSTD});
    const int ioStd = it != m_Card.m_IoConfig.end() ? it->second.m_Value : -1;
    const int ioStdSub = it != m_Card.m_IoConfig.end() ? it->second.m_SubValue : -1;
    if (m_Card.m_OnStatus) {
        // The hook replaces the default answer and may change the state returned below. It runs
        // under the card's lock, so it must not wait for another thread that needs the card. With
        // neither hook nor signal, the values a test stored are returned as they are.
        m_Card.m_OnStatus(m_Port, ioStd, ioStdSub, state);
    } else if (state.m_SignalLines != 0) {
        // An SD signal: clock detect always, the line count's packet-size code in SDI mode.
        state.m_ClockDetect = 1;
        state.m_PacketSize = ioStd == KVAPI_IOCONFIG_SDI ? (state.m_SignalLines == 525 ? 1 : 2) : 0;
    }
    packetSize = state.m_PacketSize;
    violations = state.m_Violations;
    clockDetect = state.m_ClockDetect;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTsRateBps(int& rate)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    rate = State().m_TsRate;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxReg52(int& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    value = State().m_RxCounter;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetFifoEmptyLevel(int& bytes)
{
    bytes = 204;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxReg44(int& value)
{
    value = static_cast<int>(Reg(RegBlock::Tx, 44));
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetTxReg44(int value)
{
    Reg(RegBlock::Tx, 44) = static_cast<uint32_t>(value);
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetTxLoopback(int on)
{
    // Any value other than 1 switches the loopback bit off.
    return WriteTxRegisterField(28, 1u << 8, 8, on == 1 ? 1 : 0);
}

// --- the device --------------------------------------------------------------------------------------

ChannelTestDevice::ChannelTestDevice(int category) : TestFamilyDevice(new ChannelTestHal, category)
{
    // The base class receives the HAL as a general type; this keeps the concrete one for the
    // fixture's own calls.
    m_pCard = static_cast<ChannelTestHal*>(&Hal());
}

void ChannelTestDevice::SetIoConfig(int port, int group, int value, int subValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    m_pCard->SetIoConfigValue(port + 1, group, value, subValue);
}

int ChannelTestDevice::IoConfigValue(int port, int group)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    return m_pCard->m_IoConfig[{port + 1, group}].m_Value;
}

int ChannelTestDevice::IoConfigSubValue(int port, int group)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    return m_pCard->m_IoConfig[{port + 1, group}].m_SubValue;
}

ChannelPortHal* ChannelTestDevice::PortHal(int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    // Searched from the back, so after a port is reopened the latest HAL that still exists is
    // found.
    for (auto it = m_pCard->m_Opened.rbegin(); it != m_pCard->m_Opened.rend(); ++it)
        if (*it != nullptr && (*it)->Port() == port)
            return *it;
    return nullptr;
}

KVAPI_RESULT ChannelTestDevice::GetFailsafeAlive(int port, int& alive)
{
    const Failsafe& f = m_Failsafe[port];
    // Alive until the timeout is reached: with a timeout of 500, 499 ms since the last alive call
    // gives 1 and 500 ms gives 0. A port never configured has a zero entry and reports 0.
    alive = f.m_Enable != 0 && f.m_SinceAliveMs < f.m_Timeout ? 1 : 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::GetFailsafeConfig(int port, int& enable, int& timeout)
{
    enable = m_Failsafe[port].m_Enable;
    timeout = m_Failsafe[port].m_Timeout;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::SetFailsafeAlive(int port)
{
    m_Failsafe[port].m_SinceAliveMs = 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::SetFailsafeConfig(int port, int enable, int timeout)
{
    // Configuring also restarts the count, so an enabled port with a positive timeout begins
    // alive.
    m_Failsafe[port] = {enable, timeout, 0};
    return KVAPI_OK;
}

void ChannelTestDevice::StepFailsafe(int ms)
{
    for (auto& [port, f] : m_Failsafe)
        f.m_SinceAliveMs += ms;
}

void DescribeClassicCard(ChannelTestDevice& device)
{
    const std::vector<std::vector<int>> caps = {
        {KVAPI_CAP_INPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_HUFFMAN, KVAPI_CAP_SDITIME, KVAPI_CAP_TIMESTAMP64,
         KVAPI_CAP_GENREF, KVAPI_CAP_625I50, KVAPI_CAP_525I59_94},
        {KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_FAILSAFE},
        {KVAPI_CAP_OUTPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_ASIPOL, KVAPI_CAP_FAILSAFE, KVAPI_CAP_GENLOCKED,
         KVAPI_CAP_INTTSRATE, KVAPI_CAP_EXTTSRATE, KVAPI_CAP_EXTRATIO},
        {KVAPI_CAP_INPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI},
    };
    ChannelTestHal& card = device.Card();
    // The description comes first and the port settings are then made on the card it describes.
    DescribeCard(card, Card(4, 4, caps));
    card.SetPortProperty("HARDWARE_HAS_PQNCO", 2, 1);
    for (int port = 0; port < 4; ++port) {
        // Index 2 is the output-only port; the bidirectional one at index 1 starts as an input.
        // All four start as ASI, so a test must select SDI before Advance can deliver frames.
        const bool output = port == 2;
        device.SetIoConfig(port, KVAPI_IOCONFIG_IODIR, output ? KVAPI_IOCONFIG_OUTPUT : KVAPI_IOCONFIG_INPUT,
                           output ? -1 : KVAPI_IOCONFIG_INPUT);
        device.SetIoConfig(port, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI);
        device.SetIoConfig(port, KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_INTTSRATE);
        for (int group : {KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_GENLOCKED})
            device.SetIoConfig(port, group, KVAPI_IOCONFIG_FALSE);
    }
}

// --- time and events ---------------------------------------------------------------------------------

SteppedChannelTime::SteppedChannelTime()
{
    ChannelTime time;
    time.m_NowMs = &SteppedChannelTime::Now;
    time.m_Sleep = &SteppedChannelTime::Sleep;
    // The callbacks are static and find the object through this pointer, so it must outlive every
    // thread that may still ask for the time or sleep.
    time.m_pCtx = this;
    SetChannelTime(time);
}

SteppedChannelTime::~SteppedChannelTime() { SetChannelTime(ChannelTime{}); }

uint64_t SteppedChannelTime::Now(void* ctx) { return static_cast<SteppedChannelTime*>(ctx)->m_NowMs.load(); }

void SteppedChannelTime::Sleep(void* ctx, int ms)
{
    auto* self = static_cast<SteppedChannelTime*>(ctx);
    // The clock moves before the hook runs, so a hook that reads the time sees the end of the
    // sleep. A negative duration leaves the clock where it is.
    self->m_NowMs += static_cast<uint64_t>(ms > 0 ? ms : 0);
    self->m_SleptMs += ms;
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(self->m_HookMutex);
        hook = self->m_OnSleep;
    }
    if (hook)
        hook(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

RecordingEventSource::RecordingEventSource() { SetChannelEventSource(this); }
RecordingEventSource::~RecordingEventSource() { SetChannelEventSource(nullptr); }

KVAPI_RESULT RecordingEventSource::Register(int kind, IDevice*, KvEventCallback callback, uint32_t mask,
                                            void* context, Subscription** handle)
{
    auto* sub = new Subscription{mask, kind, context, callback, -1};
    std::lock_guard<std::mutex> lock(m_Mutex);
    // m_Registered is a history that unregistering does not shorten; m_Live holds what is
    // subscribed now. A test can thus check both what was asked for and that it was given back.
    m_Registered.push_back({kind, mask});
    m_Live.insert(sub);
    *handle = sub;
    return KVAPI_OK;
}

KVAPI_RESULT RecordingEventSource::Unregister(Subscription* handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Erasing from the set first shows whether the handle is known. One that was already removed
    // gets NOT_FOUND and is not deleted twice.
    if (m_Live.erase(handle) == 0)
        return KVAPI_E_NOT_FOUND;
    delete handle;
    return KVAPI_OK;
}

void RecordingEventSource::Fire(uint32_t event, int64_t serial)
{
    // Held during the callbacks, so another thread's Unregister waits and cannot delete a
    // subscription in use. The mutex is not recursive: a callback that calls back into this source
    // would deadlock. The set is ordered by address, so the calling order is not the order of
    // registration.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Subscription* sub : m_Live) {
        if ((sub->m_Mask & event) == 0 || sub->m_Callback == nullptr)
            continue;
        // Lives only for this one call; a callback must copy what it wants to keep.
        EventArgs args{};
        args.m_Serial = serial;
        args.m_pContext = sub->m_pContext;
        sub->m_Callback(event, &args);
    }
}

std::vector<RecordingEventSource::Record> RecordingEventSource::Registered()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Registered;
}

int RecordingEventSource::Live()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Live.size());
}

std::vector<uint8_t> WithStamps(const std::vector<uint8_t>& frame, int stampWords, uint64_t stamp)
{
    // Low word first, each in the machine's byte order: stamp 0x100000002 with two words puts 2
    // and then 1 before the frame. With one word the upper half is lost, and with none the frame
    // is returned unchanged.
    std::vector<uint8_t> out(static_cast<size_t>(stampWords) * 4);
    if (stampWords >= 1) {
        const auto low = static_cast<uint32_t>(stamp);
        std::memcpy(out.data(), &low, 4);
    }
    if (stampWords >= 2) {
        const auto high = static_cast<uint32_t>(stamp >> 32);
        std::memcpy(out.data() + 4, &high, 4);
    }
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}
