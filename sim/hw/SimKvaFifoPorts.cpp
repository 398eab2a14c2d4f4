/*
 * Moves bytes through per-port receive and transmit rings in step with a 54 MHz card clock, with
 * registers as the interface to the host. Run takes the time since the previous refresh and, for
 * each FIFO port, lets RunRx make pattern frames and push them into the receive ring and RunTx
 * drain the transmit ring into a log. Read and Write work on the other end of the same rings from
 * the caller's thread, so one mutex guards ring state and a condition variable tells blocked
 * writers that Run may have made room. CardFrame builds the frame bytes outside that state and
 * shares them through a process-wide cache with its own lock.
 */
#include "hw/SimKvaFifoPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "channel/TsRateMath.h"
#include "frame/SdSdiGeometry.h"
#include "hw/SimKvaCard.h"
#include "signal/FrameSource.h"

namespace {

// Byte offsets from the start of a port's receive or transmit block. Inside RecentCardFrames the
// name kFrames is hidden by a member that means the cache size.
constexpr int kControl = 4, kStatus = 8, kTsRate = 12, kTxSize = 20, kLoad = 24, kFrames = 52, kRatio = 44;
// Either bit alone empties a FIFO; the refresh that acts on them also clears both.
constexpr uint32_t kResetBits = (1u << 22) | (1u << 23);
constexpr int32_t kFlagFifo = 2;  // overflow on a receiver, running dry on a transmitter
// The cap also bounds the credit product in RunTx: 2,160,000,000 ticks times 270,000,000 bit/s is
// about 5.8e17, well inside 64 bits.
constexpr int64_t kMaxStepTicks = 40LL * 54000000;  // a longer gap is drained as this much
constexpr size_t kTxLogBytes = 64u << 20;
constexpr int kWriteSliceMs = 20;

// Register words are shared with other threads, so they are reached atomically; block + offset
// must be a multiple of 4 for the atomic_ref to be valid.
std::atomic_ref<uint32_t> Reg(SimKvaCard& card, int block, int offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(card.RegisterPage() + block + offset));
}

// The transmit mode's packet length: TX 4 holds the mode index in bit 3 and bits 0-1.
int TxPacketLength(uint32_t control)
{
    // Bit 3 is shifted down to bit 2 to form the index: control 0x9 gives 4 | 1 = 5, hence mode
    // 24.
    static constexpr int kModes[8] = {17, 19, 20, 23, 18, 24, 21, 17};
    return TsPacketLength(kModes[((control >> 1) & 4) | (control & 3)]);
}

// The port's IO standard: SDI with its line count, else 0 lines.
bool SdiStandard(const SimKvaCard& card, int port, int& lines)
{
    // True with 0 lines is possible: the port is SDI but its sub-value is neither of the two SD
    // standards. Callers that need a line count must check it as well as the result.
    SimKvaIoConfig config;
    lines = 0;
    if (card.GetIoConfig(port, KVAPI_IOCONFIG_IOSTD, config) != kSimKvaOk || config.m_Value != KVAPI_IOCONFIG_SDI)
        return false;
    lines = config.m_SubValue == KVAPI_IOCONFIG_625I50 ? 625 : config.m_SubValue == KVAPI_IOCONFIG_525I59_94 ? 525 : 0;
    return true;
}

PatternSource& Pattern(int lines)
{
    // Each source is made on first use, which the language makes thread-safe, and is never
    // deleted, so the returned reference stays valid to the end of the process. A line count other
    // than 525 gets the 625-line source.
    static PatternSource* p625 = [] {
        PatternSource::Options o;
        o.m_VidStd = KVAPI_VIDSTD_625I50;
        return new PatternSource(o);
    }();
    static PatternSource* p525 = [] {
        PatternSource::Options o;
        o.m_VidStd = KVAPI_VIDSTD_525I59_94;
        return new PatternSource(o);
    }();
    return lines == 525 ? *p525 : *p625;
}

// The card's packer: 8 most significant bits, or 10 bits least significant bit first, padded to
// whole 32-bit words.
std::vector<uint8_t> PackWords(const uint16_t* words, size_t count, bool tenBit)
{
    if (!tenBit) {
        // One byte per word with the two low bits dropped: 0x3FF becomes 0xFF, 0x040 becomes 0x10.
        // No padding is added in this form.
        std::vector<uint8_t> out(count);
        uint8_t* dst = out.data();
        for (size_t i = 0; i < count; ++i)
            dst[i] = static_cast<uint8_t>(words[i] >> 2);
        return out;
    }
    // Rounds the bit count up to 32-bit words: 5 words are 50 bits, (50 + 31) / 32 = 2, so 8
    // bytes. The zero fill supplies the padding, since the loops below write just the bytes that
    // hold data.
    std::vector<uint8_t> out((count * 10 + 31) / 32 * 4, 0);
    uint8_t* dst = out.data();
    uint64_t acc = 0;
    int bits = 0;
    size_t i = 0;
    // Four words are five whole bytes.
    for (; i + 4 <= count; i += 4, dst += 5) {
        const uint64_t v = uint64_t{words[i] & 0x3FFu} | uint64_t{words[i + 1] & 0x3FFu} << 10 |
                           uint64_t{words[i + 2] & 0x3FFu} << 20 | uint64_t{words[i + 3] & 0x3FFu} << 30;
        for (int b = 0; b < 5; ++b)
            dst[b] = static_cast<uint8_t>(v >> (8 * b));
    }
    // The one to three words left over go through an accumulator that hands out whole bytes. A
    // single word leaves 2 bits, which the final write stores in the low end of one more byte.
    for (; i < count; ++i) {
        acc |= uint64_t{words[i] & 0x3FFu} << bits;
        bits += 10;
        while (bits >= 8) {
            *dst++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *dst = static_cast<uint8_t>(acc);
    return out;
}

// The frames made last, by form and index. The card makes each frame once as it writes it; a test
// that checks what it read asks for the same frame, and for a compressed full frame also for its
// uncompressed form, which the card made on the way.
class RecentCardFrames {
public:
    // Everything that changes a frame's bytes must be part of the key, or one form would be
    // returned for another.
    struct Key {
        int lines = 0;
        bool tenBit = false, compressed = false, active = false;
        int64_t n = -1;
        bool operator==(const Key&) const = default;
    };
    // Returns shared ownership, so the bytes stay valid for the caller even if Keep evicts the
    // entry right after the lock is released.
    std::shared_ptr<const std::vector<uint8_t>> Find(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [k, bytes] : m_Frames)
            if (k == key)
                return bytes;
        return nullptr;
    }
    // Two threads can miss the same key and both make the frame; the first to arrive here wins and
    // the second copy is ignored. Eviction goes by insertion order, and a Find does not make an
    // entry younger.
    void Keep(const Key& key, std::shared_ptr<const std::vector<uint8_t>> bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [k, kept] : m_Frames)
            if (k == key)
                return;
        if (m_Frames.size() >= kFrames)
            m_Frames.pop_front();
        m_Frames.emplace_back(key, std::move(bytes));
    }

private:
    // A compressed full frame made from scratch takes two entries, its packed form and its stream,
    // so eight entries hold four such frames.
    static constexpr size_t kFrames = 8;
    std::mutex m_Mutex;
    std::deque<std::pair<Key, std::shared_ptr<const std::vector<uint8_t>>>> m_Frames;
};

RecentCardFrames& Recent()
{
    // Never destroyed: a card's thread may still make a frame while the process ends.
    static auto* recent = new RecentCardFrames;
    return *recent;
}

// The codec's stream of a packed frame, kept with the recent frames.
std::vector<uint8_t> CompressFrame(int lines, bool tenBit, const std::vector<uint8_t>& bytes,
                                   const RecentCardFrames::Key& key)
{
    // The layout flags must match how the bytes were packed, because the codec is told the form
    // and gets no other description of it.
    const int format = (key.active ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL) |
                       (lines == 525 ? KVAPI_SDIFMT_525 : KVAPI_SDIFMT_625) |
                       (tenBit ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_8BIT);
    // One codec per thread, so threads compressing at once share no codec state and need no lock.
    thread_local KvSdiUtility codec;
    // Room for twice the input plus 4096 bytes. The call takes the capacity in outSize and the
    // result is cut to the value it holds afterwards; a failure gives an empty vector and is not
    // cached.
    std::vector<uint8_t> out(bytes.size() * 2 + 4096);
    int outSize = static_cast<int>(out.size());
    if (codec.Compress(bytes.data(), static_cast<int>(bytes.size()), format, out.data(), outSize,
                       format | KVAPI_SDIFMT_COMPRESSED) != KVAPI_OK)
        return {};
    out.resize(static_cast<size_t>(outSize));
    Recent().Keep(key, std::make_shared<const std::vector<uint8_t>>(out));
    return out;
}

} // namespace

// Receive state of one port, guarded by m_Mutex. The ring holds m_Load bytes from m_Head on, with
// m_Load at most kSimKvaFifoBytes. m_Cur is the frame being delivered, m_Sent how much of it has
// been offered to the ring, and both count only while m_Busy is set.
struct SimKvaFifoPorts::Rx {
    int m_Lines = 625;
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(kSimKvaFifoBytes);
    size_t m_Head = 0, m_Load = 0;
    bool m_Armed = false;
    int64_t m_Next = 0;            // index of the next frame to begin
    bool m_Busy = false;           // a frame is on its way in
    std::vector<uint8_t> m_Cur;
    size_t m_Sent = 0;
    int64_t m_CurStart = 0;
    int64_t m_Frames = 0;
};

// Transmit state of one port, guarded by m_Mutex, with the same ring rule as Rx. m_LogBytes is the
// sum of the chunk sizes in m_Log and must change together with it.
struct SimKvaFifoPorts::Tx {
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(kSimKvaFifoBytes);
    size_t m_Head = 0, m_Load = 0;
    uint64_t m_Credit = 0;         // bit-ticks not yet a whole byte
    std::vector<SimKvaTxChunk> m_Log;
    size_t m_LogBytes = 0;
};

// Reads the card's fixture and writes its register page, so both must be ready before this object
// is constructed.
SimKvaFifoPorts::SimKvaFifoPorts(SimKvaCard& card) : m_Card(card)
{
    const auto& ports = card.Fixture().m_Ports;
    m_Rx.resize(ports.size());
    m_Tx.resize(ports.size());
    int32_t followers = 0;
    // The last genlock word is a bit mask of the following outputs, one bit per port: genlocked
    // outputs 1 and 3 give 2 + 8 = 10. The bound of 32 keeps the shift inside the word.
    for (size_t p = 0; p < ports.size() && p < 32; ++p)
        if (ports[p].m_Output && ports[p].m_Caps.Has(KVAPI_CAP_GENLOCKED))
            followers |= int32_t{1} << p;
    m_Genlock.assign(ports.size(), {0, 0, 0, 0, 0, followers});
    for (size_t p = 0; p < ports.size() && p < static_cast<size_t>(kSimKvaMaxPorts); ++p) {
        if (!ports[p].m_Fifo.m_Enabled)
            continue;
        const int port = static_cast<int>(p);
        if (ports[p].m_Input) {
            m_Rx[p] = std::make_unique<Rx>();
            m_Rx[p]->m_Lines = ports[p].m_Fifo.m_SignalLines;
            Reg(card, SimKvaRxBlock(port), kStatus).store(1u << 4);
        }
        if (ports[p].m_Output) {
            m_Tx[p] = std::make_unique<Tx>();
            Reg(card, SimKvaTxBlock(port), kStatus).store(1u << 4);
            // The size limit starts at the whole ring, so Write can fill all of it until the
            // register is lowered.
            Reg(card, SimKvaTxBlock(port), kTxSize).store(static_cast<uint32_t>(kSimKvaFifoBytes));
        }
    }
}

// Defined here because Rx and Tx are incomplete in the header, and destroying their unique_ptrs
// needs the full types.
SimKvaFifoPorts::~SimKvaFifoPorts() = default;

bool SimKvaFifoPorts::IsFifoPort(int port) const
{
    // Needs no lock: the pointers are set in the constructor and not changed afterwards.
    return port >= 0 && static_cast<size_t>(port) < m_Rx.size() && (m_Rx[port] != nullptr || m_Tx[port] != nullptr);
}

void SimKvaFifoPorts::Run(int64_t now)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Two refreshes may read the clock in one order and get here in the other: card time never
        // goes back.
        const int64_t from = m_LastRun < 0 ? now : m_LastRun;
        // The first call has from equal to now and so covers no time; it sets the point from which
        // later steps are measured.
        now = std::max(now, from);
        for (size_t p = 0; p < m_Rx.size(); ++p) {
            if (m_Rx[p] != nullptr)
                RunRx(static_cast<int>(p), *m_Rx[p], from, now);
            if (m_Tx[p] != nullptr)
                RunTx(static_cast<int>(p), *m_Tx[p], from, now);
        }
        m_LastRun = now;
    }
    // Notified after the lock is released, so a woken writer does not run straight into a held
    // mutex.
    m_Room.notify_all();
}

// Tries the finished form in the cache, then for a compressed full frame its packed form, and
// generates from the pattern only if both miss. Takes no port lock, so a test can call it while
// the card runs. The active form exists only with compression: mode bits 0-1 equal to 1 without
// bit 26 still give the full frame.
std::vector<uint8_t> SimKvaFifoPorts::CardFrame(int lines, uint32_t rxControl, int64_t n)
{
    const bool tenBit = (rxControl & (1u << 25)) != 0;
    const bool compressed = (rxControl & (1u << 26)) != 0;
    const bool active = compressed && (rxControl & 3u) == 1;
    const RecentCardFrames::Key key{lines, tenBit, compressed, active, n};
    if (const auto made = Recent().Find(key))
        return *made;
    const RecentCardFrames::Key plainKey{lines, tenBit, false, false, n};
    if (compressed && !active) {
        if (const auto plain = Recent().Find(plainKey))
            return CompressFrame(lines, tenBit, *plain, key);
    }
    const std::shared_ptr<const SdiFrame> frame = Pattern(lines).Frame(n, 0);
    if (frame == nullptr)
        return {};
    // Pattern frames may be layered over their source's base; the FIFO carries every word.
    const std::vector<uint16_t> words = frame->Words();
    std::vector<uint8_t> bytes;
    if (active) {
        // Per active line: its SAV and the active samples.
        const sdsdi::Geometry& g = lines == 525 ? sdsdi::k525 : sdsdi::k625;
        std::vector<uint16_t> picked;
        picked.reserve(static_cast<size_t>(g.ActiveSymbols()));
        for (int line = 1; line <= g.lines; ++line) {
            if (g.IsVBlank(line))
                continue;
            // Lines count from 1, hence line - 1. The offset steps over the line's first TRS and
            // its horizontal blanking to land on the SAV.
            const size_t at = static_cast<size_t>(line - 1) * g.WordsPerLine() + sdsdi::kTrsWords + g.hbWords;
            picked.insert(picked.end(), words.begin() + static_cast<ptrdiff_t>(at),
                          words.begin() + static_cast<ptrdiff_t>(at + sdsdi::kActiveLineWords));
        }
        bytes = PackWords(picked.data(), picked.size(), tenBit);
    } else {
        bytes = PackWords(words.data(), words.size(), tenBit);
        // Only the full frame is kept under the plain key; the active selection above has other
        // contents and must not be stored there.
        Recent().Keep(plainKey, std::make_shared<const std::vector<uint8_t>>(bytes));
    }
    if (!compressed)
        return bytes;
    return CompressFrame(lines, tenBit, bytes, key);
}


// With 625 lines of 1728 words, an 8-bit frame is 1,080,000 bytes and 16,777,216 / 1,080,000 + 2 =
// 17. At 10 bits it is 1,350,000 bytes, which gives 14.
int64_t SimKvaFifoPorts::FifoDepthFrames(int lines, uint32_t rxControl)
{
    const bool tenBit = (rxControl & (1u << 25)) != 0;
    const sdsdi::Geometry& g = lines == 525 ? sdsdi::k525 : sdsdi::k625;
    const int64_t words = static_cast<int64_t>(g.lines) * g.WordsPerLine();
    const int64_t bytes = tenBit ? words * 10 / 8 : words;
    // Rounded up, and one more for the frame in progress: skipping never keeps a FIFO from filling.
    return static_cast<int64_t>(kSimKvaFifoBytes) / std::max<int64_t>(1, bytes) + 2;
}

// Called with m_Mutex held. Stores the front part that fits and drops the rest: with 100 bytes
// free, a push of 300 keeps the first 100. The caller counts all 300 as sent, so lost bytes are
// not offered again and the frame in the FIFO has a gap.
void SimKvaFifoPorts::Push(int port, Rx& rx, const uint8_t* data, size_t size)
{
    const size_t fit = std::min(size, kSimKvaFifoBytes - rx.m_Load);
    size_t tail = (rx.m_Head + rx.m_Load) % kSimKvaFifoBytes;
    for (size_t done = 0; done < fit;) {
        // Each pass copies at most up to the end of the ring, so a run that wraps takes two
        // copies.
        const size_t n = std::min(fit - done, kSimKvaFifoBytes - tail);
        std::memcpy(rx.m_Ring.data() + tail, data + done, n);
        done += n;
        tail = (tail + n) % kSimKvaFifoBytes;
    }
    rx.m_Load += fit;
    if (fit < size)
        m_Card.PortState().RaiseFlags(port, false, kFlagFifo);
    else if (size > 0)
        m_Card.PortState().DropFlags(port, false, kFlagFifo);
}

void SimKvaFifoPorts::RunRx(int port, Rx& rx, int64_t from, int64_t now)
{
    const int block = SimKvaRxBlock(port);
    uint32_t control = Reg(m_Card, block, kControl).load(std::memory_order_acquire);
    if ((control & kResetBits) != 0) {
        rx.m_Head = rx.m_Load = 0;
        rx.m_Armed = rx.m_Busy = false;
        // Clears just the reset bits, atomically, so a host write to another bit at the same
        // moment survives. fetch_and returns the old value, hence the second mask for the local
        // copy.
        control = Reg(m_Card, block, kControl).fetch_and(~kResetBits, std::memory_order_acq_rel) & ~kResetBits;
    }
    int stdLines = 0;
    const bool sdi = SdiStandard(m_Card, port, stdLines);
    // Bit 24 follows the IO standard at each refresh, whether or not receive is on.
    if (sdi)
        Reg(m_Card, block, kControl).fetch_or(1u << 24, std::memory_order_acq_rel);
    else
        Reg(m_Card, block, kControl).fetch_and(~(1u << 24), std::memory_order_acq_rel);

    // An HD or 3G signal clocks at 1.485 or 2.97 Gbit/s: the SD receiver detects a carrier but locks
    // to no line standard, so it reports neither 525 nor 625 lines and captures nothing. The channel's
    // probe of the SD standards then finds none, as on a real card.
    const bool sdSignal = rx.m_Lines == 525 || rx.m_Lines == 625;
    // stdLines is 0 for an SDI sub-value other than the two SD standards, which can never equal
    // 525 or 625, so nothing is captured then.
    const bool on = (control & (1u << 5)) != 0 && sdi && sdSignal && rx.m_Lines == stdLines;
    if (!on) {
        // Abandons the frame in progress; the part already pushed stays in the ring for Read.
        rx.m_Armed = rx.m_Busy = false;
    } else {
        const int64_t period = PeriodTicks(rx.m_Lines);
        if (!rx.m_Armed) {
            rx.m_Armed = true;
            // Rounds up to the next frame start: at 2,160,000 ticks a frame, from = 2,160,001
            // gives index 2, while exactly 2,160,000 gives 1. It uses from rather than now, so a
            // frame that began during this step is still captured.
            rx.m_Next = (from + period - 1) / period;
        }
        for (;;) {
            if (!rx.m_Busy) {
                const int64_t start = rx.m_Next * period;
                if (start > now)
                    break;
                // A host too slow to make the frames in time (a stalled process, a sanitizer build)
                // would spend every refresh making frames a real FIFO of this size could not have
                // held anyway: what began more than a FIFO's depth ago is lost as an overflow,
                // without being made.
                const int64_t depth = FifoDepthFrames(rx.m_Lines, control);
                const int64_t behind = (now - start) / period;
                if (behind > depth) {
                    // With depth 17 and 100 frames behind, the index moves on by 83 and the next
                    // pass finds 17 behind, which is no longer too many. Skipped frames are not
                    // added to m_Frames.
                    rx.m_Next += behind - depth;
                    m_Card.PortState().RaiseFlags(port, false, kFlagFifo);
                    continue;
                }
                // Bit 8 wins over bit 7. Two words carry the full 64-bit start time, low word
                // first; one word carries its low 32 bits.
                const int stamps = (control & (1u << 8)) != 0 ? 2 : (control & (1u << 7)) != 0 ? 1 : 0;
                rx.m_Cur.assign(static_cast<size_t>(4 * stamps), 0);
                for (int i = 0; i < 4 * stamps; ++i)
                    rx.m_Cur[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(start) >> (8 * i));
                // The frame is made whole at its start with the mode of that moment, so a later
                // change of the mode bits takes effect from the next frame.
                const std::vector<uint8_t> frame = CardFrame(rx.m_Lines, control, rx.m_Next);
                rx.m_Cur.insert(rx.m_Cur.end(), frame.begin(), frame.end());
                rx.m_CurStart = start;
                rx.m_Sent = 0;
                rx.m_Busy = true;
                ++rx.m_Next;
            }
            const int64_t elapsed = std::clamp<int64_t>(now - rx.m_CurStart, 0, period);
            // The amount due is computed from the frame start each time, so rounding does not
            // build up and a full period yields exactly the whole size. Half a period into a
            // 1,080,000-byte frame, 540,000 bytes are due.
            const auto due = static_cast<size_t>(static_cast<int64_t>(rx.m_Cur.size()) * elapsed / period);
            if (due > rx.m_Sent) {
                Push(port, rx, rx.m_Cur.data() + rx.m_Sent, due - rx.m_Sent);
                rx.m_Sent = due;
            }
            // An unfinished frame waits for the next refresh; a finished one lets the loop begin
            // another, so a long step can deliver several.
            if (rx.m_Sent < rx.m_Cur.size())
                break;
            rx.m_Busy = false;
            ++rx.m_Frames;
        }
    }

    const SimKvaFifoFixture& fixture = m_Card.Fixture().m_Ports[static_cast<size_t>(port)].m_Fifo;
    uint32_t code = 0;
    if (sdi)
        code = rx.m_Lines == 525 ? 1 : rx.m_Lines == 625 ? 2 : 0;  // 0: no SD line standard
    else if (fixture.m_HasAsiStatus)
        code = static_cast<uint32_t>(fixture.m_AsiPacketCode) & 3;
    const bool signal = rx.m_Lines != 0 || fixture.m_HasAsiStatus;
    // With SDI set and no extra status bits, a 625-line signal gives 0x4012. An 1125-line one
    // gives 0x4010: signal present, no line standard.
    const uint32_t status = code | (1u << 4) | (signal ? 1u << 14 : 0) |
                            ((static_cast<uint32_t>(fixture.m_StatusBits) & 7u) << 15);
    Reg(m_Card, block, kStatus).store(status, std::memory_order_release);
    Reg(m_Card, block, kLoad).store(static_cast<uint32_t>(rx.m_Load), std::memory_order_release);
    Reg(m_Card, block, kFrames).store(static_cast<uint32_t>(rx.m_Frames), std::memory_order_release);
}

void SimKvaFifoPorts::RunTx(int port, Tx& tx, int64_t from, int64_t now)
{
    const int block = SimKvaTxBlock(port);
    uint32_t control = Reg(m_Card, block, kControl).load(std::memory_order_acquire);
    if ((control & kResetBits) != 0) {
        tx.m_Head = tx.m_Load = 0;
        control = Reg(m_Card, block, kControl).fetch_and(~kResetBits, std::memory_order_acq_rel) & ~kResetBits;
    }
    if (((control >> 5) & 3) != 3) {
        // Time spent idle or on hold earns no credit, so sending does not start with a burst. The
        // bytes in the ring stay.
        tx.m_Credit = 0;
    } else {
        int dummy = 0;
        int64_t bps;
        // The ratio register takes precedence over the IO standard, and the TS rate register
        // counts only when neither applies.
        if (Reg(m_Card, block, kRatio).load() != 0)
            bps = m_Card.Fixture().m_Ports[static_cast<size_t>(port)].m_Fifo.m_RatioBps;
        else if (SdiStandard(m_Card, port, dummy))
            bps = kSimKvaSdiTxBps;
        else
            bps = TsRegToRate(Reg(m_Card, block, kTsRate).load(), TxPacketLength(control));
        constexpr uint64_t kBitTicksPerByte = 8ull * 54000000;
        // Credit is ticks times bits per second, which avoids fractions: 54,000 ticks (1 ms) at
        // 270 Mbit/s, divided by 432,000,000, is 33,750 bytes. The remainder carries over, so many
        // short steps drain as much as one long one.
        tx.m_Credit += static_cast<uint64_t>(std::min(now - from, kMaxStepTicks)) * static_cast<uint64_t>(std::max<int64_t>(bps, 0));
        size_t want = static_cast<size_t>(tx.m_Credit / kBitTicksPerByte);
        tx.m_Credit %= kBitTicksPerByte;
        if (want > tx.m_Load) {
            // Ran dry: the link got stuffing, and no credit is kept for later.
            m_Card.PortState().RaiseFlags(port, true, kFlagFifo);
            want = tx.m_Load;
            tx.m_Credit = 0;
        }
        if (want > 0) {
            SimKvaTxChunk chunk;
            // The chunk is stamped with the bounds of the refresh step, so time inside the log is
            // no finer than the refreshes.
            chunk.m_Start = from;
            chunk.m_End = now;
            chunk.m_Bytes.resize(want);
            for (size_t done = 0; done < want;) {
                const size_t n = std::min(want - done, kSimKvaFifoBytes - tx.m_Head);
                std::memcpy(chunk.m_Bytes.data() + done, tx.m_Ring.data() + tx.m_Head, n);
                done += n;
                tx.m_Head = (tx.m_Head + n) % kSimKvaFifoBytes;
            }
            tx.m_Load -= want;
            tx.m_LogBytes += want;
            tx.m_Log.push_back(std::move(chunk));
            // Drops the oldest chunks once the log passes its cap. A chunk is at most one ring, 16
            // MiB against 64 MiB, so the one just added stays.
            while (tx.m_LogBytes > kTxLogBytes && !tx.m_Log.empty()) {
                tx.m_LogBytes -= tx.m_Log.front().m_Bytes.size();
                tx.m_Log.erase(tx.m_Log.begin());
            }
        }
    }
    Reg(m_Card, block, kLoad).store(static_cast<uint32_t>(tx.m_Load), std::memory_order_release);
}

// Never waits: it returns what is there, and an empty FIFO gives success with moved at 0. The load
// register is updated at once, so the host sees the new level without a refresh.
uint32_t SimKvaFifoPorts::Read(int port, uint8_t* out, size_t room, size_t& moved)
{
    moved = 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Rx.size() || m_Rx[port] == nullptr)
        return kSimKvaNotSupported;
    Rx& rx = *m_Rx[port];
    const size_t n = std::min(room, rx.m_Load);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, kSimKvaFifoBytes - rx.m_Head);
        std::memcpy(out + done, rx.m_Ring.data() + rx.m_Head, k);
        done += k;
        rx.m_Head = (rx.m_Head + k) % kSimKvaFifoBytes;
    }
    rx.m_Load -= n;
    moved = n;
    Reg(m_Card, SimKvaRxBlock(port), kLoad).store(static_cast<uint32_t>(rx.m_Load), std::memory_order_release);
    return kSimKvaOk;
}

// moved is valid on each return, also when cancelled, and success can come with fewer bytes than
// asked. The wait releases the lock, so two writers on one port can interleave their data.
uint32_t SimKvaFifoPorts::Write(int port, const uint8_t* data, size_t size, const std::function<bool()>& cancelled,
                                size_t& moved)
{
    moved = 0;
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Tx.size() || m_Tx[port] == nullptr)
        return kSimKvaNotSupported;
    Tx& tx = *m_Tx[port];
    const int block = SimKvaTxBlock(port);
    for (;;) {
        // The host can lower the limit below the current load, and then n is 0 instead of wrapping
        // around. With a limit of 1,000,000, a load of 900,000 and 300,000 bytes to write, 100,000
        // go in now and 200,000 wait.
        const size_t limit = std::min<size_t>(Reg(m_Card, block, kTxSize).load(), kSimKvaFifoBytes);
        const size_t n = std::min(size - moved, limit > tx.m_Load ? limit - tx.m_Load : 0);
        // Worked out anew in each pass, because Run may have moved m_Head and m_Load during the
        // wait.
        size_t tail = (tx.m_Head + tx.m_Load) % kSimKvaFifoBytes;
        for (size_t done = 0; done < n;) {
            const size_t k = std::min(n - done, kSimKvaFifoBytes - tail);
            std::memcpy(tx.m_Ring.data() + tail, data + moved + done, k);
            done += k;
            tail = (tail + k) % kSimKvaFifoBytes;
        }
        tx.m_Load += n;
        moved += n;
        Reg(m_Card, block, kLoad).store(static_cast<uint32_t>(tx.m_Load), std::memory_order_release);
        if (moved == size)
            return kSimKvaOk;
        // Idle or on hold nothing drains: the write takes what fitted.
        if (((Reg(m_Card, block, kControl).load() >> 5) & 3) != 3)
            return kSimKvaOk;
        // Runs with m_Mutex held, so the callback must not call methods of this class that lock
        // it.
        if (cancelled())
            return kSimKvaNotStarted;
        // Releases the mutex so that Run can drain. The time limit makes the loop look at the
        // control bits and the cancel again even without a notification.
        m_Room.wait_for(lock, std::chrono::milliseconds(kWriteSliceMs));
    }
}

// A port out of range reads as six zeros.
void SimKvaFifoPorts::GenlockConfig(int port, int32_t (&words)[6]) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (int i = 0; i < 6; ++i)
        words[i] = port >= 0 && static_cast<size_t>(port) < m_Genlock.size() ? m_Genlock[port][i] : 0;
}

void SimKvaFifoPorts::SetGenlockConfig(int port, const int32_t (&words)[6])
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Replaces all six words as given; a port out of range is ignored.
    if (port >= 0 && static_cast<size_t>(port) < m_Genlock.size())
        std::copy(std::begin(words), std::end(words), m_Genlock[port].begin());
}

// Set the cancel condition before calling this. Passing through the mutex ensures that a writer
// that has just seen no cancel is already waiting when the notification comes, so it cannot miss
// it.
void SimKvaFifoPorts::Wake()
{
    { std::lock_guard<std::mutex> lock(m_Mutex); }
    m_Room.notify_all();
}

void SimKvaFifoPorts::SetSignal(int port, int lines)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port >= 0 && static_cast<size_t>(port) < m_Rx.size() && m_Rx[port] != nullptr) {
        // Clearing m_Armed makes the next refresh align to the new signal's frame period. Setting
        // the same line count again disturbs nothing, and bytes already in the ring stay.
        if (m_Rx[port]->m_Lines != lines)
            m_Rx[port]->m_Armed = m_Rx[port]->m_Busy = false;  // the frame on its way is lost
        m_Rx[port]->m_Lines = lines;
    }
}

std::vector<SimKvaTxChunk> SimKvaFifoPorts::TxLog(int port) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Tx.size() || m_Tx[port] == nullptr)
        return {};
    // Returns a copy, so the caller can walk it while the card goes on sending.
    return m_Tx[port]->m_Log;
}

std::vector<uint8_t> SimKvaFifoPorts::TxBytes(int port) const
{
    std::vector<uint8_t> bytes;
    // TxLog does the locking; taking m_Mutex here as well would deadlock, as it is not recursive.
    // Once the log has been trimmed, the bytes begin at the oldest chunk still kept.
    for (const SimKvaTxChunk& c : TxLog(port))
        bytes.insert(bytes.end(), c.m_Bytes.begin(), c.m_Bytes.end());
    return bytes;
}

int64_t SimKvaFifoPorts::FramesWritten(int port) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Rx.size() || m_Rx[port] == nullptr)
        return 0;
    // Counts frames whose period ran to the end, including those that lost bytes to an overflow. A
    // FIFO reset does not set it back.
    return m_Rx[port]->m_Frames;
}
