/*
 * Plays the card's frame traffic against a clock that runs in real time or is stepped. RunUntil
 * works off the due input and output boundaries in time order and moves each port's buffer state,
 * which the waiting and transfer requests then read. The ticker thread drives it in real time,
 * Refresh when the clock is stepped; both then write the registers and deliver queued events.
 * m_FeedMutex is taken before a port's m_Mutex, and m_DeferredMutex comes after both. Events are
 * queued under these locks and delivered once they are released.
 */
#include "hw/SimKvaFrames.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvMxFrame.h>

#include "hw/SimKvaCard.h"
#include "hw/SimKvaFifoPorts.h"
#include "hw/SimKvaVidStd.h"
#include "core/CapsTable.h"
#include "frame/SdiPayloadId.h"

namespace {

// Set while this thread runs the card's event routine (which holds the card's feed lock).
thread_local bool tInEventRoutine = false;

}  // namespace

namespace {

constexpr int64_t kRefreshTicks = SimClock::kHz / 1000;  // the register page every millisecond
constexpr int kWaitSliceMs = 20;                         // cancels are seen at least this often
constexpr int kStallCapMs = 10000;                       // a stalled transfer without a time-out
// OutputBoundary drops the oldest record at this length, so Transmitted returns at most the latest
// 4096 frames.
constexpr size_t kTxLogDepth = 4096;

// Little-endian whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The low half goes first, so that with Put32 all eight bytes are little-endian.
void Put64(uint8_t* p, int64_t v)
{
    Put32(p, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
    Put32(p + 4, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)));
}

uint64_t Hash(const std::vector<uint16_t>& words)
{
    // Four words at a time: enough to tell frames apart, cheap enough for every frame sent.
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 4 <= words.size(); i += 4) {
        uint64_t v;
        // Copying avoids a 64-bit read from an address aligned only for 16-bit words. The value
        // depends on the host's byte order, so hashes are comparable only between like machines.
        std::memcpy(&v, words.data() + i, sizeof(v));
        h = (h ^ v) * 1099511628211ull;
    }
    // Up to three words remain after the groups of four; ten words make two groups and two single
    // steps.
    for (; i < words.size(); ++i)
        h = (h ^ words[i]) * 1099511628211ull;
    return h;
}

// The address must be a multiple of 4, as atomic_ref requires of a 32-bit object. Other threads
// read the page while it is written, so plain stores would be a data race.
void StoreRegister(uint8_t* page, int offset, uint32_t value, std::memory_order order)
{
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + offset)).store(value, order);
}

// Looks the capability up by its table name; a name the table does not hold counts as a capability
// the port lacks.
bool HasCap(const KvCaps& caps, const char* name)
{
    for (int n = 0; n < CapsTable::kNumRows; ++n) {
        if (std::strcmp(CapsTable::Name(n), name) == 0)
            return caps.Has(n);
    }
    return false;
}

uint32_t LoadRegister(uint8_t* page, int offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + offset)).load(std::memory_order_acquire);
}

}  // namespace

// Gives the card time of boundary i, which ends frame i - 1 and starts frame i. The drift is
// rounded once over the whole distance from the anchor, so rounding errors do not add up frame by
// frame. With a period of 2160000 ticks and 100 ppm, the tenth boundary after the anchor lies
// 21600000 + 2160 ticks from it. Indexes before the anchor work too, with a negative n.
int64_t SimKvaFrames::Feed::Time(int64_t i) const
{
    const int64_t n = i - m_AnchorIndex;
    int64_t t = m_AnchorTime + n * m_Period;
    if (m_Ppm != 0.0)
        t += std::llround(static_cast<double>(n) * static_cast<double>(m_Period) * m_Ppm * 1e-6);
    return t;
}

// The order counts. Ports must exist before sources are connected, and the clock must be in its
// final mode before AddSource, which places the first boundary after the present time. The
// fixture's own sources come after the default pattern, so they replace it on the ports they name.
// The ticker starts last, when there is no more state to set up.
SimKvaFrames::SimKvaFrames(SimKvaCard& card, bool stepped, int64_t clockStart) : m_Card(card)
{
    for (int p = 0; p < card.PortCount(); ++p)
        m_Ports.push_back(std::make_unique<Port>());
    if (stepped)
        m_Clock.SetStepped(std::max<int64_t>(clockStart, 0));
    // The inputs carry one pattern on one schedule.
    std::vector<int> inputs;
    for (int p = 0; p < card.PortCount(); ++p) {
        if (card.Fixture().m_Ports[static_cast<size_t>(p)].m_Input)
            inputs.push_back(p);
    }
    if (!inputs.empty()) {
        const int s = AddSource(std::make_shared<PatternSource>());
        for (int p : inputs)
            FeedPort(p, s);
    }
    ApplyFixture(card.Fixture());
    WriteRegisters(m_Clock.Now());
    if (!stepped)
        StartTicker();
}

SimKvaFrames::~SimKvaFrames()
{
    Shutdown();
    if (m_RemovalThread.joinable()) {
        // The removal handler may end up destroying this object on its own thread. A thread cannot
        // join itself, and destroying a joinable std::thread terminates the program, so it is
        // detached in that case.
        if (m_RemovalThread.get_id() == std::this_thread::get_id())
            m_RemovalThread.detach();
        else
            m_RemovalThread.join();
    }
}

void SimKvaFrames::Shutdown()
{
    m_Shutdown.store(true);
    StopTicker();
    // Taking and dropping each mutex makes sure that a waiter which tested m_Shutdown just before
    // it was set is already asleep on the condition variable. Without that, the notification could
    // slip in before its sleep and be missed until the end of its wait slice.
    for (const auto& port : m_Ports) {
        { std::lock_guard<std::mutex> lock(port->m_Mutex); }
        port->m_Cond.notify_all();
    }
}

// Connects the configured sources first, then sets the faults. When two sources name the same
// port, the later one wins, since FeedPort overwrites the connection. A recording without an
// opened file and a pattern with an invalid standard are passed over, and their ports keep what
// they had. A loop-back makes one source for each input it lists.
void SimKvaFrames::ApplyFixture(const SimKvaFixture& fixture)
{
    for (const SimKvaSourceFixture& src : fixture.m_Sources) {
        int s = -1;
        if (src.m_Kind == SimKvaSourceFixture::Kind::Loopback) {
            for (int p : src.m_Ports)
                s = Loopback(p, src.m_Output);
            continue;
        }
        if (src.m_Kind == SimKvaSourceFixture::Kind::Recording) {
            if (src.m_Recording == nullptr)
                continue;
            s = AddSource(src.m_Recording, src.m_Phase, src.m_DriftPpm);
            for (int p : src.m_Ports)
                FeedPort(p, s);
            continue;
        }
        PatternSource::Options o;
        o.m_VidStd = src.m_VidStd;
        o.m_LinkStd = src.m_LinkStd;
        o.m_BurnIn = src.m_BurnIn;
        auto pattern = std::make_shared<PatternSource>(o);
        if (!pattern->Valid())
            continue;
        s = AddSource(pattern, src.m_Phase, src.m_DriftPpm);
        // Link numbers are given out only when the pattern has several links; a single-link
        // pattern shows the same picture on each port listed.
        for (size_t k = 0; k < src.m_Ports.size(); ++k)
            FeedPort(src.m_Ports[k], s, pattern->Links() > 1 ? static_cast<int>(k) : 0);
    }
    using K = SimKvaFrameFault::Kind;
    for (const SimKvaFrameFault& f : fixture.m_FrameFaults) {
        // The fault is captured by value, because a scheduled change runs long after this loop
        // variable is gone.
        auto change = [f](SimKvaPortFaults& p) {
            switch (f.m_Kind) {
            case K::SignalLoss: p.m_SignalLost = true; break;
            case K::MissedInterrupts: p.m_MissedInterrupts = static_cast<int>(f.m_Value); break;
            case K::LateInterrupt: p.m_LateInterruptMs = static_cast<int>(f.m_Value); break;
            case K::WrongBuffer: p.m_WrongBufferOnce = true; break;
            case K::Skew: p.m_SkewTicks = f.m_Value; break;
            case K::DmaDelay: p.m_DmaDelayMs = static_cast<int>(f.m_Value); break;
            case K::DmaStall: p.m_DmaStall = true; break;
            case K::DmaError:
                p.m_DmaErrors = static_cast<int>(f.m_Count);
                p.m_DmaErrorStatus = f.m_Status;
                break;
            case K::ShortTransfers:
                p.m_ShortTransfers = static_cast<int>(f.m_Count);
                p.m_ShortBytes = f.m_Value;
                break;
            // Detect reads a status of 0 as no fault, so a failure configured without a status
            // becomes a time-out.
            case K::DetectionFailure: p.m_DetectStatus = f.m_Status != 0 ? f.m_Status : kSimKvaTimeout; break;
            case K::Removal: break;
            }
        };
        // With neither a time nor a frame given, the fault acts at once. A removal has to name one
        // of them and is passed over otherwise.
        if (f.m_AtTime < 0 && f.m_AtFrame < 0) {
            if (f.m_Kind != K::Removal)
                Inject(f.m_Port, change);
            continue;
        }
        Scheduled s;
        s.m_AtTime = f.m_AtTime;
        s.m_AtFrame = f.m_AtFrame;
        s.m_Port = f.m_Port;
        s.m_Removal = f.m_Kind == K::Removal;
        if (!s.m_Removal)
            s.m_Change = change;
        std::lock_guard<std::mutex> feeds(m_FeedMutex);
        m_Scheduled.push_back(std::move(s));
    }
}

// --- clock and events ------------------------------------------------------------------------------------

void SimKvaFrames::StartTicker()
{
    std::lock_guard<std::mutex> lock(m_TickerMutex);
    // A second start is harmless while a ticker exists. Shutdown sets its flag before it stops the
    // ticker, so no new ticker can appear behind it.
    if (m_Ticker.joinable() || m_Shutdown.load())
        return;
    m_TickerStop = false;
    m_Ticker = std::thread([this] { TickerLoop(); });
}

// The thread object is moved out under the lock but joined outside it, because TickerLoop needs
// m_TickerMutex to see the stop flag and leave. If two callers stop at once, only one gets the
// joinable thread. It must not be called on the ticker thread, which would then join itself.
void SimKvaFrames::StopTicker()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_TickerMutex);
        m_TickerStop = true;
        t.swap(m_Ticker);
    }
    m_TickerCond.notify_all();
    if (t.joinable())
        t.join();
}

// Each round works off what is due, then sleeps until the earliest of the next register refresh,
// the next feed boundary and the next output boundary. m_TickerMutex is released during the work,
// so StopTicker can set its flag at any time.
void SimKvaFrames::TickerLoop()
{
    pthread_setname_np(pthread_self(), "kvsim ticker");
    std::unique_lock<std::mutex> lock(m_TickerMutex);
    while (!m_TickerStop) {
        lock.unlock();
        const int64_t now = m_Clock.Now();
        RunUntil(now);
        WriteRegisters(now);
        FlushDeferred();
        int64_t next = now + kRefreshTicks;
        {
            std::lock_guard<std::mutex> feeds(m_FeedMutex);
            for (const Feed& f : m_Feeds)
                next = std::min(next, f.Time(f.m_Next));
        }
        for (const auto& port : m_Ports) {
            std::lock_guard<std::mutex> pl(port->m_Mutex);
            if (port->m_Started && port->m_Output) {
                const int64_t period = SimKvaPeriod(port->m_VidStd);
                if (period > 0)
                    next = std::min(next, port->m_OutNext * period);
            }
        }
        // The clock has 54 ticks to the microsecond, so ticks times 1000 / 54 are nanoseconds: a
        // full refresh step of 54000 ticks gives 1000000 ns. A boundary that is already past gives
        // a wait of zero.
        const int64_t waitNs = std::max<int64_t>(0, (next - now) * 1000 / 54);
        lock.lock();
        // A stop asked for during the work sent its notification while nobody was waiting, so the
        // flag has to be tested again before the sleep.
        if (m_TickerStop)
            break;
        m_TickerCond.wait_for(lock, std::chrono::nanoseconds(waitNs));
    }
}

// The ticker goes first, so that it cannot run boundaries while the clock changes over. Boundaries
// that lie at or before the new start all take place in the refresh.
void SimKvaFrames::SetStepped(int64_t start)
{
    StopTicker();
    m_Clock.SetStepped(start);
    Refresh();
}

void SimKvaFrames::SetReal()
{
    m_Clock.SetReal();
    StartTicker();
}

// Has no effect on a real-time clock or for a negative step. Zero ticks are allowed and still
// refresh the registers and run the FIFOs, so a register change can be picked up without time
// passing.
void SimKvaFrames::Advance(int64_t ticks)
{
    if (ticks < 0 || !m_Clock.IsStepped())
        return;
    m_Clock.SetNow(m_Clock.Now() + ticks);
    Refresh();
}

// Sets the clock to the n-th boundary of the port after the present time. The clock jumps once,
// and RunUntil then works off everything in between in order, on the other ports too. A real-time
// clock, n below 1, or a port with neither an output period nor a source gives false and moves
// nothing.
bool SimKvaFrames::AdvanceFrames(int port, int n)
{
    if (!IsPort(port) || n < 1 || !m_Clock.IsStepped())
        return false;
    const int64_t now = m_Clock.Now();
    int64_t target = -1;
    {
        Port& p = P(port);
        std::lock_guard<std::mutex> feeds(m_FeedMutex);
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        if (p.m_Output) {
            const int64_t period = SimKvaPeriod(p.m_VidStd >= 0 ? p.m_VidStd : IoVidStd(port));
            if (period <= 0)
                return false;
            // Output boundaries lie on multiples of the period. At tick 5000000 with a period of
            // 2160000 and n = 2, the result is (2 + 2) * 2160000 = 8640000, the second boundary
            // after now.
            target = (now / period + n) * period;
        } else if (p.m_Source >= 0) {
            const Feed& f = m_Feeds[static_cast<size_t>(p.m_Source)];
            int64_t i = f.m_Next;
            while (f.Time(i) <= now)
                ++i;
            target = f.Time(i + n - 1);
        }
    }
    if (target < 0)
        return false;
    m_Clock.SetNow(target);
    Refresh();
    return true;
}

void SimKvaFrames::Refresh()
{
    const int64_t now = m_Clock.Now();
    RunUntil(now);
    WriteRegisters(now);
    FlushDeferred();
}

void SimKvaFrames::Schedule(Scheduled fault)
{
    {
        std::lock_guard<std::mutex> feeds(m_FeedMutex);
        m_Scheduled.push_back(std::move(fault));
    }
    // Runs after the lock is released, since RunUntil takes m_FeedMutex itself. A fault whose time
    // has already passed fires here rather than at the next clock step.
    Refresh();
}

size_t SimKvaFrames::PendingScheduled() const
{
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    return m_Scheduled.size();
}

void SimKvaFrames::SetRemovalHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_DeferredMutex);
    m_RemovalHandler = std::move(handler);
}

void SimKvaFrames::SetEventSink(std::function<void(int32_t, int32_t, int32_t)> sink)
{
    std::lock_guard<std::mutex> lock(m_DeferredMutex);
    m_EventSink = std::move(sink);
}

// Only queues, so it may be called with feed and port locks held; someone has to call
// FlushDeferred later. For type 4, a is the port and b tells what happened: 1 signal lost, 2
// signal back, 3 standard changed.
void SimKvaFrames::Emit(int32_t type, int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> lock(m_DeferredMutex);
    m_Events.push_back({type, a, b});
}

// Takes the queue and the handlers out under the lock and calls them without it, so that a handler
// may call back into this object. Events queued while no sink is set are discarded. The due flag
// is cleared as it is read, so one removal is delivered once, and none after Shutdown.
void SimKvaFrames::FlushDeferred()
{
    std::vector<std::array<int32_t, 3>> events;
    std::function<void(int32_t, int32_t, int32_t)> sink;
    std::function<void()> removal;
    {
        std::lock_guard<std::mutex> lock(m_DeferredMutex);
        events.swap(m_Events);
        sink = m_EventSink;
        if (m_RemovalDue && !m_Shutdown.load()) {
            removal = m_RemovalHandler;
            m_RemovalDue = false;
        }
    }
    if (sink)
        for (const auto& e : events)
            sink(e[0], e[1], e[2]);
    if (!removal)
        return;
    bool onTicker;
    {
        std::lock_guard<std::mutex> lock(m_TickerMutex);
        onTicker = m_Ticker.joinable() && m_Ticker.get_id() == std::this_thread::get_id();
    }
    if (!onTicker) {
        removal();
        return;
    }
    // The removal stops the ticker, which cannot wait for itself.
    std::lock_guard<std::mutex> lock(m_DeferredMutex);
    // The thread is joined only in the destructor, so a further removal on the ticker finds it
    // joinable and starts nothing.
    if (!m_RemovalThread.joinable())
        m_RemovalThread = std::thread(std::move(removal));
}

// Applies each fault due by now and no later than best, the time of the boundary about to run. A
// fault given by frame is turned into a time through the port's output period or its feed, so it
// follows a change of standard or drift. A true result makes RunUntil choose again, because the
// faults are applied before the boundary is.
bool SimKvaFrames::FireScheduled(int64_t now, int64_t best)
{
    // Called under m_FeedMutex.
    bool fired = false;
    for (size_t k = 0; k < m_Scheduled.size();) {
        const Scheduled& s = m_Scheduled[k];
        int64_t t = s.m_AtTime;
        if (t < 0 && s.m_AtFrame >= 0 && IsPort(s.m_Port)) {
            Port& port = P(s.m_Port);
            std::lock_guard<std::mutex> lock(port.m_Mutex);
            if (port.m_Output) {
                t = s.m_AtFrame * SimKvaPeriod(port.m_VidStd);
            } else if (port.m_Source >= 0) {
                t = m_Feeds[static_cast<size_t>(port.m_Source)].Time(s.m_AtFrame);
            }
        }
        // A negative time means that the frame cannot be placed yet, for instance on a port
        // without a source. Such a fault stays queued, as do those still to come.
        if (t < 0 || t > now || t > best) {
            ++k;
            continue;
        }
        // Moved out before the erase, which would leave the reference s pointing at another entry
        // or past the end.
        Scheduled due = std::move(m_Scheduled[k]);
        m_Scheduled.erase(m_Scheduled.begin() + static_cast<std::ptrdiff_t>(k));
        if (due.m_Removal) {
            std::lock_guard<std::mutex> lock(m_DeferredMutex);
            m_RemovalDue = true;
        } else if (due.m_Change) {
            Inject(due.m_Port, due.m_Change);
        }
        fired = true;
    }
    return fired;
}

// Handles one boundary per turn, the earliest one due, until none is left at or before now; a
// large clock step therefore gives the same order of events as many small ones. m_FeedMutex is
// held throughout, so the feeds cannot move or grow meanwhile. The thread-local flag tells Inject
// to leave its events queued, and Leave clears it on every way out.
void SimKvaFrames::RunUntil(int64_t now)
{
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    tInEventRoutine = true;
    struct Leave {
        ~Leave() { tInEventRoutine = false; }
    } leave;
    for (;;) {
        // The earliest due event: an output boundary first when both fall on one tick, so that a
        // loop-back input completes what the output has just sent.
        int64_t best = INT64_MAX;
        int bestOutput = -1, bestFeed = -1;
        for (size_t p = 0; p < m_Ports.size(); ++p) {
            Port& port = *m_Ports[p];
            std::lock_guard<std::mutex> lock(port.m_Mutex);
            if (!port.m_Started || !port.m_Output)
                continue;
            const int64_t period = SimKvaPeriod(port.m_VidStd);
            if (period > 0 && port.m_OutNext * period <= now && port.m_OutNext * period < best) {
                best = port.m_OutNext * period;
                bestOutput = static_cast<int>(p);
            }
        }
        for (size_t s = 0; s < m_Feeds.size(); ++s) {
            const int64_t t = m_Feeds[s].Time(m_Feeds[s].m_Next);
            if (t <= now && t < best) {
                best = t;
                bestFeed = static_cast<int>(s);
                bestOutput = -1;
            }
        }
        // A fault due at the same tick as a boundary takes effect first.
        if (!m_Scheduled.empty() && FireScheduled(now, best))
            continue;
        if (bestOutput >= 0) {
            Port& port = P(bestOutput);
            int64_t k;
            int64_t period;
            {
                std::lock_guard<std::mutex> lock(port.m_Mutex);
                // The counter moves on before the boundary runs, so the next turn of the loop
                // cannot find the same one again. Boundary k ends the period from (k - 1) * period
                // to k * period.
                k = port.m_OutNext++;
                period = SimKvaPeriod(port.m_VidStd);
            }
            OutputBoundary(bestOutput, (k - 1) * period, k * period);
        } else if (bestFeed >= 0) {
            Feed& f = m_Feeds[static_cast<size_t>(bestFeed)];
            // The feed's index advances even when no started port listens, which keeps the
            // schedule in step with the clock. Ports on the same feed complete the same frame
            // index, so the links of a quad signal stay together.
            const int64_t i = f.m_Next++;
            for (int p = 0; p < static_cast<int>(m_Ports.size()); ++p) {
                bool fed;
                {
                    std::lock_guard<std::mutex> lock(P(p).m_Mutex);
                    fed = P(p).m_Source == bestFeed && !P(p).m_Output;
                }
                if (fed)
                    InputBoundary(p, f, i);
            }
        } else {
            break;
        }
    }
}

// Boundary i completes frame i - 1. A port counts as receiving only while its signal is there and
// the feed's standard equals the one in its IO configuration, which is read anew at each boundary.
// Losing the signal disarms the port, and after the return one boundary passes before frames
// complete again. The source is asked for its content without the port lock, since a loop-back
// source locks the output port in turn.
void SimKvaFrames::InputBoundary(int port, const Feed& feed, int64_t i)
{
    Port& p = P(port);
    const int ioStd = IoVidStd(port);
    std::shared_ptr<const SdiFrame> fixed;
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        const bool present = !p.m_Faults.m_SignalLost && feed.m_VidStd == ioStd && feed.m_VidStd >= 0;
        if (!p.m_Started)
            return;
        if (!present) {
            if (p.m_Armed)
                ++p.m_Counters.m_Dropped;
            p.m_Armed = false;
            p.m_LostSinceRead = true;
            ++p.m_FramesLost;
            return;
        }
        // The first boundary only arms, so that a partial frame is not delivered. A port started
        // during frame 7 is armed by boundary 8, and boundary 9 completes frame 8 as the port's
        // frame number 0.
        if (!p.m_Armed) {
            p.m_Armed = true;
            return;
        }
    }
    // A live source's content is fixed now; a generated one is made when read.
    fixed = feed.m_Source->Capture(i - 1, P(port).m_Link);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        // The lock was open while the source was asked, so the port may have been stopped in the
        // meantime.
        if (!p.m_Started || !p.m_Armed)
            return;
        Buffer& b = p.m_Buffers[static_cast<size_t>(p.m_W)];
        b.m_Source = feed.m_Source;
        b.m_Link = p.m_Link;
        b.m_Index = i - 1;
        b.m_Fixed = fixed;
        // The skew moves only the stamps; the time at which the frame completes stays the same.
        b.m_Start = feed.Time(i - 1) + p.m_Faults.m_SkewTicks;
        b.m_End = feed.Time(i) + p.m_Faults.m_SkewTicks;
        b.m_FrameNo = p.m_F + 1;
        b.m_Written = true;
        p.m_F += 1;
        p.m_LastBuffer = p.m_W;
        ++p.m_Counters.m_Completions;
        // A missed interrupt still stores and counts the frame, but leaves m_WakeSeq alone, so
        // Wait goes on sleeping until a later frame that does raise one.
        if (p.m_Faults.m_MissedInterrupts > 0) {
            --p.m_Faults.m_MissedInterrupts;
        } else {
            ++p.m_WakeSeq;
            ++p.m_Counters.m_Interrupts;
            wake = true;
        }
        // m_X stays set on an input: each following frame goes to that buffer until SetNextFrame
        // names another. Without such a call since Start, the buffers are used in turn and the
        // last is followed by buffer 0.
        p.m_W = p.m_X >= 0 ? p.m_X : (p.m_W + 1) % kSimKvaFrameBuffers;
    }
    if (wake)
        p.m_Cond.notify_all();
}

// The first boundary after Start only begins play-out. Each later one ends the showing of buffer
// m_S: it stamps the buffer, logs the frame with a hash of its raster (0 when the buffer has
// none), wakes waiters and then takes up the buffer named for the next period.
void SimKvaFrames::OutputBoundary(int port, int64_t tPrev, int64_t t)
{
    Port& p = P(port);
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        if (!p.m_Started)
            return;
        if (!p.m_Armed) {
            p.m_Armed = true;  // play-out starts here
        } else {
            Buffer& b = p.m_Buffers[static_cast<size_t>(p.m_S)];
            b.m_Start = tPrev;
            b.m_End = t;
            p.m_F += 1;
            p.m_LastBuffer = p.m_S;
            SimKvaTxRecord rec{p.m_S, p.m_F, tPrev, t, b.m_Raster != nullptr ? Hash(*b.m_Raster) : 0};
            // Start sets m_Shown to -1, so the first frame sent does not count as a repeat.
            if (p.m_Shown == p.m_S)
                ++p.m_Counters.m_Repeats;
            if (!b.m_Written)
                ++p.m_Counters.m_UnwrittenShown;
            p.m_Shown = p.m_S;
            ++p.m_Counters.m_OutputFrames;
            if (p.m_TxLog.size() >= kTxLogDepth)
                p.m_TxLog.erase(p.m_TxLog.begin());
            p.m_TxLog.push_back(rec);
            // Serialised when someone consumes it (a loop-back input, a test): the raster shown in
            // this period stays what it was, since writers copy a shared raster before changing it.
            p.m_LastTxRaster = b.m_Raster;
            p.m_LastTxFrame = p.m_F;
            ++p.m_WakeSeq;
            ++p.m_Counters.m_Interrupts;
            // The next buffer becomes the shown one; without a new one the card repeats S.
            if (p.m_X >= 0) {
                // The request is used up here, unlike on an input, so each new picture needs its
                // own SetNextFrame call.
                p.m_S = p.m_X;
                p.m_X = -1;
            }
        }
    }
    p.m_Cond.notify_all();
}

// Publishes the card time in the register page and completes pending indirect accesses. Callers
// run RunUntil for the same time first, so that a reader who sees this time finds the frames due
// by then already done.
void SimKvaFrames::WriteRegisters(int64_t now)
{
    uint8_t* page = m_Card.RegisterPage();
    const auto u = static_cast<uint64_t>(now);
    // High part first, then the low word with release: a reader that sees the new low word sees
    // the high part that goes with it.
    const uint32_t reg24 = LoadRegister(page, 24);
    // The high part has 22 bits, and the upper ten bits of the register keep their value. Tick
    // 2^32 + 5 is written as 1 here and 5 in the low word.
    StoreRegister(page, 24, (reg24 & ~0x3FFFFFu) | (static_cast<uint32_t>(u >> 32) & 0x3FFFFFu),
                  std::memory_order_relaxed);
    StoreRegister(page, 12, static_cast<uint32_t>(u), std::memory_order_release);
    // An indirect access the HAL started completes here.
    for (int p = 0; p < static_cast<int>(m_Ports.size()) && p < kSimKvaMaxPorts; ++p) {
        // An atomic OR sets only bit 31, so a value that another thread is writing to the same
        // register is not overwritten.
        auto reg = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + SimKvaRxBlock(p) + 128));
        reg.fetch_or(0x80000000u, std::memory_order_acq_rel);
    }
    // Cards without FIFOs return null here. FIFOs run on the time just published.
    if (SimKvaFifoPorts* fifos = m_Card.Fifos())
        fifos->Run(now);
}

// --- sources -------------------------------------------------------------------------------------------------

void SimKvaFrames::Reanchor(Feed& f, int64_t period, double ppm)
{
    // The last boundary passed becomes the new anchor, and its time has to be computed before the
    // fields change. Without this, a new period would count from the old anchor and shift the
    // whole schedule. With anchor 0, period 2160000 and m_Next 5, the anchor moves to index 4 at
    // 8640000; a new period of 1080000 then puts boundary 5 at 9720000.
    const int64_t t = f.Time(f.m_Next - 1);
    f.m_AnchorTime = t;
    f.m_AnchorIndex = f.m_Next - 1;
    f.m_Period = period;
    f.m_Ppm = ppm;
}

// Feeds are only ever appended here, and the index returned is what the other methods take as
// source. A null source gives -1.
int SimKvaFrames::AddSource(std::shared_ptr<FrameSource> source, int64_t phase, double ppm)
{
    if (source == nullptr)
        return -1;
    const int64_t now = m_Clock.Now();
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    Feed f;
    f.m_VidStd = source->VidStd();
    f.m_Period = SimKvaPeriod(f.m_VidStd);
    // The period must be positive: it is a divisor below, and the search for the first boundary
    // ends only if times grow with the index.
    if (f.m_Period <= 0)
        f.m_Period = kP25;
    f.m_Source = std::move(source);
    f.m_AnchorTime = phase;
    f.m_AnchorIndex = 0;
    f.m_Ppm = ppm;
    // Boundaries from now on: the first one after the present time.
    f.m_Next = 0;
    // Jumps close to the present instead of counting up from 0. With phase 0, period 2160000 and
    // now at 10000000, the index goes from 0 to 4 (8640000, already past) and then to 5
    // (10800000), the first boundary to come.
    while (f.Time(f.m_Next) <= now)
        f.m_Next = std::max<int64_t>(f.m_Next + 1, (now - phase) / f.m_Period);
    m_Feeds.push_back(std::move(f));
    return static_cast<int>(m_Feeds.size()) - 1;
}

// An index past the last feed is ignored, but a negative one is let through and unplugs the port,
// since the other methods read a negative m_Source as no signal.
void SimKvaFrames::FeedPort(int port, int source, int link)
{
    if (!IsPort(port))
        return;
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    if (source >= static_cast<int>(m_Feeds.size()))
        return;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    P(port).m_Source = source;
    P(port).m_Link = link;
    // The next boundary arms the port again, so a frame that was under way when the source changed
    // is not completed from the new one.
    P(port).m_Armed = false;
}

std::shared_ptr<FrameSource> SimKvaFrames::Source(int source) const
{
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    if (source < 0 || source >= static_cast<int>(m_Feeds.size()))
        return nullptr;
    return m_Feeds[static_cast<size_t>(source)].m_Source;
}

int SimKvaFrames::PortSource(int port) const
{
    if (!IsPort(port))
        return -1;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    return P(port).m_Source;
}

// The work is split in two so that the queued events go out after m_FeedMutex is released.
bool SimKvaFrames::ChangeStandard(int source, int vidStd)
{
    const bool changed = ChangeStandardLocked(source, vidStd);
    FlushDeferred();
    return changed;
}

bool SimKvaFrames::ChangeStandardLocked(int source, int vidStd)
{
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    if (source < 0 || source >= static_cast<int>(m_Feeds.size()))
        return false;
    Feed& f = m_Feeds[static_cast<size_t>(source)];
    auto* pattern = dynamic_cast<PatternSource*>(f.m_Source.get());
    const int64_t period = SimKvaPeriod(vidStd);
    // Only pattern sources can change. SetVidStd stands last in the test, so a standard without a
    // period is turned down before the pattern is altered, and the feed changes only after the
    // pattern has accepted.
    if (pattern == nullptr || period <= 0 || !pattern->SetVidStd(vidStd))
        return false;
    Reanchor(f, period, f.m_Ppm);
    f.m_VidStd = vidStd;
    for (int p = 0; p < static_cast<int>(m_Ports.size()); ++p) {
        std::lock_guard<std::mutex> lock(P(p).m_Mutex);
        if (P(p).m_Source == source && !P(p).m_Output)
            Emit(4, p, 3);
    }
    return true;
}

void SimKvaFrames::SetDrift(int source, double ppm)
{
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    if (source < 0 || source >= static_cast<int>(m_Feeds.size()))
        return;
    Feed& f = m_Feeds[static_cast<size_t>(source)];
    Reanchor(f, f.m_Period, ppm);
}

// The source fetches the output's last frame at each boundary. Phase 0 without drift puts its
// boundaries on multiples of the period, just where OutputBoundary runs, and RunUntil handles the
// output first on a tie, so the input gets the frame just sent. The standard is the one the output
// has at this call.
int SimKvaFrames::Loopback(int input, int output)
{
    if (!IsPort(input) || !IsPort(output))
        return -1;
    const int vidStd = IoVidStd(output);
    auto source = std::make_shared<LoopbackSource>(vidStd, [this, output] { return LastTransmitted(output); });
    const int s = AddSource(source, 0, 0.0);
    FeedPort(input, s);
    return s;
}

// --- inspection ------------------------------------------------------------------------------------------------

void SimKvaFrames::Inject(int port, const std::function<void(SimKvaPortFaults&)>& change)
{
    if (!IsPort(port))
        return;
    bool lost, was;
    {
        std::lock_guard<std::mutex> lock(P(port).m_Mutex);
        was = P(port).m_Faults.m_SignalLost;
        // Runs under the port's lock, so the function passed in must not call methods that take
        // that lock.
        change(P(port).m_Faults);
        lost = P(port).m_Faults.m_SignalLost;
    }
    P(port).m_Cond.notify_all();
    // Only a real change of the signal state makes an event; losing an already lost signal again
    // stays silent.
    if (lost != was)
        Emit(4, port, lost ? 1 : 2);
    // Inside the event routine (a scheduled fault) the event waits for the routine's end.
    if (!tInEventRoutine)
        FlushDeferred();
}

SimKvaPortCounters SimKvaFrames::Counters(int port) const
{
    if (!IsPort(port))
        return {};
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    SimKvaPortCounters c = P(port).m_Counters;
    c.m_Detections = P(port).m_Detections;
    return c;
}

std::vector<SimKvaTxRecord> SimKvaFrames::Transmitted(int port) const
{
    if (!IsPort(port))
        return {};
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    return P(port).m_TxLog;
}

// Serialises the last frame sent when somebody asks for it, and keeps the result for later
// callers. The work is done without the lock on a shared raster. Null comes back before the first
// frame, for a buffer that was never given a raster, and when the raster's size does not match the
// port's standard.
std::shared_ptr<const SdiFrame> SimKvaFrames::LastTransmitted(int port) const
{
    if (!IsPort(port))
        return nullptr;
    Port& p = P(port);
    std::shared_ptr<const std::vector<uint16_t>> raster;
    int64_t number;
    int vidStd;
    std::optional<SdiEdhCrcs> previous;
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        if (p.m_LastTx != nullptr && p.m_LastTx->m_Number == p.m_LastTxFrame)
            return p.m_LastTx;
        raster = p.m_LastTxRaster;
        number = p.m_LastTxFrame;
        vidStd = p.m_VidStd;
        // The earlier checksums are used only when they belong to the frame directly before this
        // one. If frames 4 and 6 are fetched but not 5, frame 6 is serialised without them.
        if (p.m_LastEdhFrame >= 0 && p.m_LastEdhFrame == number - 1)
            previous = p.m_LastEdhField2;
    }
    if (raster == nullptr)
        return nullptr;
    auto frame = std::make_shared<SdiFrame>();
    if (KvapiFailed(KvapiGetVidStdInfo(vidStd, frame->m_Info)) ||
        raster->size() != static_cast<size_t>(frame->m_Info.m_NumSymsPerFrame))
        return nullptr;
    frame->m_Number = number;
    frame->m_PayloadId = VidStd2PayloadId(vidStd, 0, 0, false);
    frame->m_Words = *raster;
    // SD: the first EDH packet carries the field before, known when the frame before was serialised.
    const SdiEdhCrcs field2 = SdiSerialise(frame->m_Info, frame->m_Words.data(), previous ? &*previous : nullptr);
    std::lock_guard<std::mutex> lock(p.m_Mutex);
    // Two callers may have serialised different frames at once; the older one must not replace the
    // newer one's checksums.
    if (p.m_LastEdhFrame < number) {
        p.m_LastEdhFrame = number;
        p.m_LastEdhField2 = field2;
    }
    // Another frame may have been sent while the lock was open, and then this result is returned
    // but not kept.
    if (p.m_LastTxFrame == number)
        p.m_LastTx = frame;
    return frame;
}

std::array<int32_t, 6> SimKvaFrames::StartValues(int port) const
{
    if (!IsPort(port))
        return {};
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    return P(port).m_StartValues;
}

// Reads the configuration at each call, so inputs follow a change at their next boundary, while a
// started output keeps the standard stored in m_VidStd by Start. Returns -1 where the port has no
// IO standard that maps to a video standard.
int SimKvaFrames::IoVidStd(int port) const
{
    SimKvaIoConfig c;
    if (m_Card.GetIoConfig(port, KVAPI_IOCONFIG_IOSTD, c) != kSimKvaOk)
        return -1;
    int vidStd = -1;
    if (KvapiFailed(KvapiIoStd2VidStd(c.m_Value, c.m_SubValue, vidStd)))
        return -1;
    return vidStd;
}

bool SimKvaFrames::IsOutputPort(int port) const
{
    SimKvaIoConfig c;
    return m_Card.GetIoConfig(port, KVAPI_IOCONFIG_IODIR, c) == kSimKvaOk && c.m_Value == KVAPI_IOCONFIG_OUTPUT;
}

// --- requests -------------------------------------------------------------------------------------------------

uint32_t SimKvaFrames::Start(int port, const std::array<int32_t, 6>& values)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    const int vidStd = IoVidStd(port);
    const bool output = IsOutputPort(port);
    Port& p = P(port);
    if (!output) {
        // The source readies its storage before the first frame is due, as a card's memory is there
        // before it captures.
        int link = 0;
        {
            std::lock_guard<std::mutex> lock(p.m_Mutex);
            link = p.m_Link;
        }
        if (const std::shared_ptr<FrameSource> source = Source(PortSource(port)))
            source->Prepare(link);
    }
    const int64_t now = m_Clock.Now();
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        p.m_Started = true;
        p.m_Output = output;
        p.m_Armed = false;
        p.m_VidStd = vidStd;
        p.m_StartValues = values;
        p.m_X = -1;
        // Frame numbers begin again with each start: the first completed frame raises this to 0.
        p.m_F = -1;
        if (output) {
            // The first buffer to show arrives as two 32-bit halves, low half first. Going through
            // uint32_t keeps the sign bit of the low half from spreading into the high one.
            const int64_t start = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(values[0])) |
                                                       static_cast<uint64_t>(static_cast<uint32_t>(values[1])) << 32);
            if (start < 0)
                return kSimKvaInvalidArg;
            p.m_S = static_cast<int>(start % kSimKvaFrameBuffers);
            p.m_Shown = -1;
            const int64_t period = SimKvaPeriod(vidStd);
            // The next boundary strictly after now: at tick 5000000 with period 2160000 this is 3,
            // at tick 6480000. That boundary arms the output, and boundary 4 completes its first
            // frame.
            p.m_OutNext = period > 0 ? now / period + 1 : 0;
        } else {
            p.m_W = 0;
        }
    }
    p.m_Cond.notify_all();
    return kSimKvaOk;
}

// Ends sleeping waits, which return kSimKvaNotStarted unless their frame has already come. The
// buffers keep their contents and stamps, so Transfer and Stamps still work afterwards.
uint32_t SimKvaFrames::Stop(int port)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    {
        std::lock_guard<std::mutex> lock(P(port).m_Mutex);
        P(port).m_Started = false;
        P(port).m_Armed = false;
    }
    P(port).m_Cond.notify_all();
    return kSimKvaOk;
}

// Only notes the buffer; the next completing boundary acts on it. Of several calls within one
// frame, the last one counts. Numbers out of range are refused here, not wrapped as in Stamps and
// Transfer.
uint32_t SimKvaFrames::SetNextFrame(int port, int64_t buffer, int32_t)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    if (buffer < 0 || buffer >= kSimKvaFrameBuffers)
        return kSimKvaInvalidArg;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    P(port).m_X = static_cast<int>(buffer);
    ++P(port).m_Counters.m_NextFrameCalls;
    return kSimKvaOk;
}

uint32_t SimKvaFrames::SetFrameMode(int port, int mode)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    P(port).m_FrameMode = mode;
    return kSimKvaOk;
}

// Sleeps in wall-clock time even when the card's clock is stepped, in slices so that a cancel or
// shutdown is noticed. Returns false if either happened, including during the last slice.
bool SimKvaFrames::SleepCancellable(int ms, const Cancelled& cancelled)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if ((cancelled && cancelled()) || m_Shutdown.load())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(kWaitSliceMs), until - std::chrono::steady_clock::now()));
    }
    return !(cancelled && cancelled()) && !m_Shutdown.load();
}

// The caller holds p.m_Mutex through lock; it is released only while sleeping, so ready can read
// the port's fields. A negative time-out waits without limit, and 0 asks once and then times out.
// The time-out is wall-clock time, so with a stepped clock another thread has to move the card on.
// Sleeping in slices is needed because setting cancelled need not notify the condition variable.
uint32_t SimKvaFrames::WaitOn(Port& p, std::unique_lock<std::mutex>& lock, int timeoutMs, const Cancelled& cancelled,
                              const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    // ready is asked before the other tests, so a frame that has arrived is still reported when a
    // stop or the deadline comes at the same moment.
    while (!ready()) {
        // A cancelled request has been ended by the layer already: the status is not seen.
        if (!p.m_Started || m_Shutdown.load() || (cancelled && cancelled()))
            return kSimKvaNotStarted;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitSliceMs);
        if (timeoutMs >= 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return kSimKvaTimeout;
            until = std::min(until, deadline);
        }
        p.m_Cond.wait_until(lock, until);
    }
    return kSimKvaOk;
}

uint32_t SimKvaFrames::Wait(int port, int64_t from, int timeoutMs, const Cancelled& cancelled,
                            SimKvaWaitReply& reply)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    Port& p = P(port);
    std::unique_lock<std::mutex> lock(p.m_Mutex);
    if (!p.m_Started)
        return kSimKvaNotStarted;
    ++p.m_Counters.m_WaitRequests;
    // From a frame that has come already: at once, with the newest frame. Otherwise the next
    // completion that wakes waiters (missed interrupts wake nobody).
    const uint64_t seq = p.m_WakeSeq;
    // With m_F at 7, asking from frame 5 answers at once with frame 7, asking from 8 waits, and a
    // negative from waits for the next completion in any case.
    const bool atOnce = from >= 0 && p.m_F >= from;
    const uint32_t st = WaitOn(p, lock, timeoutMs, cancelled, [&] {
        return atOnce || (p.m_WakeSeq != seq && (from < 0 || p.m_F >= from));
    });
    if (st != kSimKvaOk)
        return st;
    const Buffer& b = p.m_Buffers[static_cast<size_t>(p.m_LastBuffer)];
    reply.m_Buffer = p.m_LastBuffer;
    // Only the buffer number in the reply is wrong, and only once; the stamps and the frame number
    // remain those of the true buffer.
    if (p.m_Faults.m_WrongBufferOnce) {
        p.m_Faults.m_WrongBufferOnce = false;
        reply.m_Buffer = (p.m_LastBuffer + 1) % kSimKvaFrameBuffers;
    }
    reply.m_Start = b.m_Start;
    reply.m_End = b.m_End;
    reply.m_Frame = p.m_F;
    reply.m_Field = 1;
    const int late = p.m_Faults.m_LateInterruptMs;
    // The reply is complete before the lock goes, so a late interrupt still describes the frame
    // that caused it, while further boundaries can run during the delay.
    lock.unlock();
    if (late > 0 && !SleepCancellable(late, cancelled))
        return kSimKvaNotStarted;
    return kSimKvaOk;
}

// Waits only while no frame has completed since Start; after that it answers at once with the
// newest number.
uint32_t SimKvaFrames::LastFrame(int port, int timeoutMs, const Cancelled& cancelled, int64_t& frame)
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    Port& p = P(port);
    std::unique_lock<std::mutex> lock(p.m_Mutex);
    const uint32_t st = WaitOn(p, lock, timeoutMs, cancelled, [&] { return p.m_F >= 0; });
    if (st == kSimKvaOk)
        frame = p.m_F;
    return st;
}

// Names the frame in progress, one after the last completed: 0 directly after Start.
uint32_t SimKvaFrames::CurrentFrame(int port, int64_t& value) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    value = P(port).m_F + 1;
    return kSimKvaOk;
}

uint32_t SimKvaFrames::Stamps(int port, int64_t buffer, int64_t& start, int64_t& end) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    if (buffer < 0)
        return kSimKvaInvalidArg;
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    const Buffer& b = P(port).m_Buffers[static_cast<size_t>(buffer % kSimKvaFrameBuffers)];
    // OutputBoundary sets the stamps but not m_FrameNo, so an end time other than zero also marks
    // a buffer as stamped. Any other buffer reports 0 for both.
    start = b.m_FrameNo >= 0 || b.m_End != 0 ? b.m_Start : 0;
    end = b.m_FrameNo >= 0 || b.m_End != 0 ? b.m_End : 0;
    return kSimKvaOk;
}

uint32_t SimKvaFrames::BufferInfo(int port, int32_t& drvCode, int32_t& buffers) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    drvCode = SimKvaDrvCode(IoVidStd(port));
    buffers = kSimKvaFrameBuffers;
    return kSimKvaOk;
}

uint32_t SimKvaFrames::Plan(int port, const SdiTransferForm& form, int& vidStd, KvVidStdInfo& info,
                            SdiTransferPlan& plan) const
{
    // From the port's IO standard, never from the signal: the engine builds its transfers before frames come.
    vidStd = IoVidStd(port);
    if (KvapiFailed(KvapiGetVidStdInfo(vidStd, info)))
        return kSimKvaNotSupported;
    const bool nbo = HasCap(m_Card.Fixture().m_Ports[static_cast<size_t>(port)].m_Caps, "SDI10BNBO");
    switch (SdiPlanTransfer(info, form, nbo, plan)) {
    case SdiTransferCheck::Ok: return kSimKvaOk;
    case SdiTransferCheck::NotSupported: return kSimKvaNotSupported;
    default: return kSimKvaInvalidArg;
    }
}

uint32_t SimKvaFrames::TransferSize(int port, const SdiTransferForm& form, int64_t& size) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    int vidStd = -1;
    KvVidStdInfo info{};
    SdiTransferPlan plan;
    const uint32_t st = Plan(port, form, vidStd, info, plan);
    if (st == kSimKvaOk)
        size = plan.m_Size;
    return st;
}

// Works out the plan, applies the port's faults, then moves the data between the caller's memory
// and one buffer. The order of the faults counts: a stall hides a delay, and a delay passes before
// an error is returned. Port locks are held only to pick up or update state, so frames go on
// completing during the copy. Counters and the byte register change only when the transfer goes
// through.
uint32_t SimKvaFrames::Transfer(int port, bool write, const SdiTransferForm& form, uint8_t* memory, size_t room,
                                int timeoutMs, const Cancelled& cancelled, size_t& moved)
{
    moved = 0;
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    const auto began = std::chrono::steady_clock::now();
    int vidStd = -1;
    KvVidStdInfo info{};
    SdiTransferPlan plan;
    if (const uint32_t st = Plan(port, form, vidStd, info, plan); st != kSimKvaOk)
        return st;
    if (write && (plan.m_TimingRefs || plan.m_Step != 1))
        return kSimKvaNotSupported;
    Port& p = P(port);
    SimKvaPortFaults faults;
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        // The copy is taken before the counts go down, so that this transfer still sees itself
        // included: with one error left the copy says 1 and this transfer fails, while the next
        // one finds 0.
        faults = p.m_Faults;
        if (p.m_Faults.m_DmaErrors > 0)
            --p.m_Faults.m_DmaErrors;
        // When short transfers carry a status, only a transfer larger than m_ShortAbove uses one
        // up, matching the refusal below.
        if (p.m_Faults.m_ShortTransfers > 0 && (p.m_Faults.m_ShortStatus == 0 || plan.m_Size > p.m_Faults.m_ShortAbove))
            --p.m_Faults.m_ShortTransfers;
    }
    if (faults.m_DmaStall) {
        SleepCancellable(timeoutMs >= 0 ? timeoutMs : kStallCapMs, cancelled);
        return kSimKvaTimeout;
    }
    if (faults.m_DmaDelayMs > 0 && !SleepCancellable(faults.m_DmaDelayMs, cancelled))
        return kSimKvaTimeout;
    if (faults.m_DmaErrors > 0)
        return faults.m_DmaErrorStatus != 0 ? faults.m_DmaErrorStatus : kSimKvaTimeout;
    size_t limit = static_cast<size_t>(plan.m_Size);
    if (faults.m_ShortTransfers > 0) {
        if (faults.m_ShortStatus != 0) {
            if (plan.m_Size > faults.m_ShortAbove)
                return faults.m_ShortStatus;
        } else {
            // Without a status the transfer succeeds but moves fewer bytes. A negative count is
            // raised to 0 before the cast, which would otherwise make it huge.
            limit = std::min(limit, static_cast<size_t>(std::max<int64_t>(0, faults.m_ShortBytes)));
        }
    }
    const size_t buffer = static_cast<size_t>(form.m_Frame % kSimKvaFrameBuffers);
    const int kind = std::clamp(form.m_Kind, 0, 7);
    // Tells whether the caller's memory is too small for the plan; a transfer cut short by a fault
    // is not counted as truncated.
    bool truncated = room < static_cast<size_t>(plan.m_Size);
    if (!write) {
        std::shared_ptr<FrameSource> source;
        std::shared_ptr<const SdiFrame> frame;
        std::shared_ptr<const std::vector<uint16_t>> raster;
        int link = 0;
        int64_t index = -1;
        {
            // Only references are copied under the lock. They keep the frame or raster alive while
            // it is packed, even if the buffer is reused meanwhile.
            std::lock_guard<std::mutex> lock(p.m_Mutex);
            const Buffer& b = p.m_Buffers[buffer];
            if (!b.m_Written)
                ++p.m_Counters.m_UnwrittenReads;
            else if (p.m_Started && !p.m_Output && p.m_Armed && static_cast<int>(buffer) == p.m_W)
                ++p.m_Counters.m_CaptureReads;
            if (b.m_Written) {
                source = b.m_Source;
                frame = b.m_Fixed;
                raster = b.m_Raster;
                link = b.m_Link;
                index = b.m_Index;
            }
        }
        if (frame == nullptr && source != nullptr)
            frame = source->Frame(index, link);
        // A buffer filled under another standard has a different symbol count, and the plan would
        // read the wrong places in it. Such a frame or raster is not used, and the caller gets
        // zeros.
        const bool fromFrame = frame != nullptr && frame->m_Info.m_NumSymsPerFrame == info.m_NumSymsPerFrame;
        const uint16_t* words = nullptr;
        if (!fromFrame && raster != nullptr && raster->size() == static_cast<size_t>(info.m_NumSymsPerFrame))
            words = raster->data();
        const size_t n = std::min(room, limit);
        // CancelRequest takes this lock exclusively after the cancel. Testing cancelled only once
        // the shared lock is held closes the gap: either the cancel waits for this copy to end, or
        // the copy sees the cancel and leaves the memory alone.
        std::shared_lock<std::shared_mutex> touching(m_TransferLock);
        if ((cancelled && cancelled()) || m_Shutdown.load())
            return kSimKvaTimeout;
        if (fromFrame) {
            moved = SdiPackFrame(*frame, plan, memory, n);
        } else if (words != nullptr) {
            moved = SdiPackRegion(info, plan, words, memory, n);
        } else {
            // A buffer never written reads as zeros.
            if (n > 0)
                std::memset(memory, 0, n);
            moved = n;
        }
    } else {
        std::unique_lock<std::mutex> lock(p.m_Mutex);
        Buffer& b = p.m_Buffers[buffer];
        if (p.m_Started && p.m_Output && p.m_Armed && static_cast<int>(buffer) == p.m_S)
            ++p.m_Counters.m_Tearing;
        if (b.m_Raster == nullptr || b.m_Raster.use_count() > 1) {
            // Copy on write: a frame being sent or looped back keeps what it was.
            // A new buffer starts black: a copy of the standard's black frame, made once.
            std::shared_ptr<const std::vector<uint16_t>> from = b.m_Raster;
            if (from == nullptr)
                from = SdiSignalGenerator::BlackFrame(vidStd);
            if (from != nullptr && from->size() == static_cast<size_t>(info.m_NumSymsPerFrame))
                b.m_Raster = std::make_shared<std::vector<uint16_t>>(*from);
            else
                b.m_Raster = std::make_shared<std::vector<uint16_t>>(static_cast<size_t>(info.m_NumSymsPerFrame));
        }
        // This reference keeps the raster alive once the port lock is released for the copy.
        std::shared_ptr<std::vector<uint16_t>> target = b.m_Raster;
        b.m_Written = true;
        lock.unlock();
        std::shared_lock<std::shared_mutex> touching(m_TransferLock);
        if ((cancelled && cancelled()) || m_Shutdown.load())
            return kSimKvaTimeout;
        moved = SdiUnpackRegion(info, plan, memory, std::min(room, limit), target->data());
    }
    // Counted from the top of the method, so an injected delay shows up in the time that
    // PortStatus reports.
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
    {
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        ++p.m_Counters.m_DmaCount[kind];
        p.m_Counters.m_DmaBytes[kind] += static_cast<int64_t>(moved);
        if (truncated)
            ++p.m_Counters.m_Truncated;
        p.m_LastDmaUs = us;
    }
    if (port < kSimKvaMaxPorts)
        StoreRegister(m_Card.RegisterPage(), SimKvaDmaBlock(port) + 52, static_cast<uint32_t>(moved),
                      std::memory_order_release);
    return kSimKvaOk;
}

// A missing signal is a success with an all-zero record, and so is a standard without a driver
// code. Only an injected status makes detection fail, and the attempt is counted even then.
uint32_t SimKvaFrames::Detect(int port, std::array<int32_t, 4>& record) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    record = {0, 0, 0, 0};
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    const Port& p = P(port);
    ++p.m_Detections;
    if (p.m_Faults.m_DetectStatus != 0)
        return p.m_Faults.m_DetectStatus;
    if (p.m_Source < 0 || p.m_Faults.m_SignalLost)
        return kSimKvaOk;
    const Feed& f = m_Feeds[static_cast<size_t>(p.m_Source)];
    // The per-link standard on the cable: the feed's (which follows standard changes), or a 6G/12G
    // signal's own.
    const FrameSource::Wire wire = f.m_Source->OnWire(p.m_Link);
    // A link word other than 0 means that the signal on the cable has a standard of its own;
    // otherwise the feed's standard is used, which ChangeStandard keeps up to date.
    const int code = SimKvaDrvCode(wire.m_LinkWord != 0 ? wire.m_VidStd : f.m_VidStd);
    if (code == 0)
        return kSimKvaOk;
    record[0] = code;
    record[1] = static_cast<int32_t>(wire.m_PayloadId);
    record[3] = wire.m_LinkWord;
    return kSimKvaOk;
}

// Fills 24 little-endian bytes: the last transfer's microseconds at 0, flags at 8, completed
// frames at 16 and lost frames at 20, with bytes 12 to 15 zero. Flag 1 is a signal, 2 a signal in
// the port's standard, 4 a loss since the last call. Reading clears the loss, so after a short
// interruption one call gives 7 and the next 3.
uint32_t SimKvaFrames::PortStatus(int port, uint8_t (&record)[24])
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    const int ioStd = IoVidStd(port);
    std::lock_guard<std::mutex> feeds(m_FeedMutex);
    std::lock_guard<std::mutex> lock(P(port).m_Mutex);
    Port& p = P(port);
    int32_t flags = 0;
    if (p.m_Source >= 0 && !p.m_Faults.m_SignalLost) {
        flags |= 1;
        if (m_Feeds[static_cast<size_t>(p.m_Source)].m_VidStd == ioStd)
            flags |= 2;
    }
    if (p.m_LostSinceRead)
        flags |= 4;
    p.m_LostSinceRead = false;
    // record is a reference to the array, so sizeof gives its 24 bytes and not the size of a
    // pointer.
    std::memset(record, 0, sizeof(record));
    Put64(record, p.m_LastDmaUs);
    Put32(record + 8, flags);
    Put32(record + 16, static_cast<int32_t>(p.m_Counters.m_Completions));
    Put32(record + 20, p.m_FramesLost);
    return kSimKvaOk;
}

// The caller marks its request as cancelled before this call. Passing through each port's mutex
// ensures that a waiter is either asleep and gets the notification or has yet to test the mark.
void SimKvaFrames::CancelRequest()
{
    for (const auto& port : m_Ports) {
        { std::lock_guard<std::mutex> lock(port->m_Mutex); }
        port->m_Cond.notify_all();
    }
    // Every transfer that began before the cancel has left the caller's memory once this lock is had.
    std::unique_lock<std::shared_mutex> quiet(m_TransferLock);
}
