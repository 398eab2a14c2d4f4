/*
 * Runs a Matrix process against a simulated card whose clock the test moves frame by frame, and
 * checks what its callback received. The constructor installs and attaches the card, Setup
 * configures row 0 and registers the callback, and Start records the counters that later steps are
 * measured from. Run and StepFrames wait until the callbacks leave room, then StepOne lets the
 * card finish one more frame. Callback stores a LiveFrame and a running count under m_Lock and
 * wakes those waits; ExpectConsecutive later judges the stored list. The free functions at the end
 * compare a frame's picture, sound and timecode with the signal generator's values.
 */
#include "MxLiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>

#include <kvapi/KvMxAncPacket.h>
#include <kvapi/KvMxFrame.h>

#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaFrames.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxPreProcess.h"
#include "matrix/MxProcessImpl.h"
#include "signal/FrameSource.h"
#include "signal/SdiSignalGenerator.h"
#include "startup/KvProcessTables.h"

namespace {

// Index used for the card's counters and clock steps. It counts from 0, whereas Setup's port
// counts from 1.
constexpr int kSteppedPort = 0;
// The card runs ahead of the callbacks by the engine's delay and the frame in flight.
constexpr int kLead = 2;

// Unpacks 10-bit words stored without gaps, lowest bits first, so four words take five bytes. The
// bytes 0x01 0x04 give the accumulator 0x401: the first word is 0x001, and the six bits left over
// (value 1) begin the second. The data must hold words * 10 / 8 bytes, rounded up.
std::vector<uint16_t> Unpack10(const uint8_t* data, size_t words)
{
    std::vector<uint16_t> out(words);
    uint64_t acc = 0;
    int bits = 0;
    size_t at = 0;
    for (size_t i = 0; i < words; ++i)
    {
        // Bytes are fetched only when fewer than 10 bits are left, so the loop never reads beyond
        // the byte that holds the last word's final bit.
        while (bits < 10)
        {
            acc |= static_cast<uint64_t>(data[at++]) << bits;
            bits += 8;
        }
        out[i] = static_cast<uint16_t>(acc & 0x3FF);
        acc >>= 10;
        bits -= 10;
    }
    return out;
}

} // namespace

// The card has to be installed before the device can attach to it by serial. The checks are EXPECT
// because a constructor cannot use ASSERT, which returns; a failed install therefore marks the
// test failed but construction continues.
LiveEngine::LiveEngine(int vidStd, bool stepped) : m_VidStd(vidStd)
{
    KvapiInitProcessTables();
    m_Fixture = SimKvaDefaultFixture(0);
    m_Fixture.m_SteppedClock = stepped;
    m_Fixture.m_ClockStart = 1000000;
    SimKvaSourceFixture source;
    source.m_VidStd = vidStd;
    source.m_Ports = {0, 1, 2, 3};
    m_Fixture.m_Sources = {source};
    EXPECT_TRUE(SimHardware::Install({m_Fixture}));
    EXPECT_EQ(m_Device.AttachToSerial(m_Fixture.m_Serial), KVAPI_OK);
    NewProcess();
}

// Takes things down in the reverse order of their making: process, device, card. The process is
// reset explicitly because m_Lock, m_Cond and m_Frames, which Callback uses, are declared after it
// and would otherwise be destroyed before it.
LiveEngine::~LiveEngine()
{
    m_pProcess.reset();
    m_Device.Detach();
    SimHardware::RemoveAll();
}

void LiveEngine::NewProcess()
{
    m_pProcess = std::make_unique<KvMxProcess>();
}

// Gives null when there is no process, or when the engine or row 0's pre-process is of another
// type. Callers must handle that, and ask again after NewProcess or ResetProcess rather than keep
// the pointer.
Hlm1_0::MxPreProcess* LiveEngine::PreProcess() const
{
    auto* engine = m_pProcess ? dynamic_cast<Hlm1_0::MxProcessImpl*>(m_pProcess->GetEngine()) : nullptr;
    return engine != nullptr ? dynamic_cast<Hlm1_0::MxPreProcess*>(engine->GetRowPreProcess(0)) : nullptr;
}

SimKvaFrames& LiveEngine::Card()
{
    return SimHardware::Card(0)->Card().Frames();
}

// Stops at the first call that fails and returns its result. The check is stored first and without
// a lock, since the callback thread reads it, so Setup belongs before Start. The delay is asked
// for last, when the row is attached and configured; the stepping functions pace the card by it.
KVAPI_RESULT LiveEngine::Setup(const KvMxRowConfig& row, int port, Check check)
{
    m_Check = std::move(check);
    KvMxPort ports(m_VidStd, -1);
    KVAPI_RESULT r = ports.AddPhysicalPort(&m_Device, port, 0, 0);
    if (KvapiFailed(r))
        return r;
    r = m_pProcess->AttachRowToInput(0, ports);
    if (KvapiFailed(r))
        return r;
    r = m_pProcess->SetRowConfig(0, row);
    if (KvapiFailed(r))
        return r;
    r = m_pProcess->AddFrameCallback(&LiveEngine::Callback, this);
    if (KvapiFailed(r))
        return r;
    double phases = 0;
    return m_pProcess->GetDefaultEndToEndDelay(m_Delay, phases);
}

// The snapshots come before the process starts, because its threads count from then on. Taken
// later, they could already include this run's first wait, and StepOne would look for one more.
KVAPI_RESULT LiveEngine::Start()
{
    m_Advanced = 0;
    // The interrupt thread's first wait must be in before the first frame. The counts of earlier runs
    // are the base of this one's.
    m_Base = Card().Counters(kSteppedPort);
    m_WaitsAtStep = m_Base.m_WaitRequests;
    const Hlm1_0::MxPreProcess* pre = PreProcess();
    m_BaseDma = pre != nullptr ? pre->GetNumDmaDone() : 0;
    m_BaseDecode = pre != nullptr ? pre->GetNumDecodeDone() : 0;
    m_BaseDecodeStarted = pre != nullptr ? pre->GetNumDecodeStarted() : 0;
    // m_Callbacks runs on across starts, so pacing uses the difference: with 1000 callbacks from
    // an earlier run and 1003 now, this run has had 3.
    m_CallbacksAtStart = Callbacks();
    return m_pProcess->Start();
}

KVAPI_RESULT LiveEngine::Stop()
{
    return m_pProcess->Stop();
}

// Runs on an engine thread, with the LiveEngine passed as context by Setup. A missing row frame
// leaves the LiveFrame defaults, whose status -1 cannot be taken for a good frame.
void LiveEngine::Callback(KvMxData* data, void* context)
{
    auto* self = static_cast<LiveEngine*>(context);
    LiveFrame seen;
    seen.m_Frame = data->m_Frame;
    seen.m_Phase = data->m_Phase;
    seen.m_Skipped = data->m_NumSkipped;
    KvMxFrame* frame = data->Frame(0);
    if (frame != nullptr)
    {
        seen.m_Status = frame->m_Status;
        seen.m_Video = frame->m_VideoValid;
        seen.m_Audio = frame->m_AudioValid;
        seen.m_Anc = frame->m_AncValid;
        seen.m_Raw = frame->m_RawValid;
        if (auto* impl = dynamic_cast<Hlm1_0::MxFrameImpl*>(frame))
            seen.m_IntTime = impl->m_IntTime;
        // The check runs outside the lock, so a slow comparison does not block the test thread,
        // and only on frames of status 0, as a filler has no content to compare.
        if (self->m_Check && frame->m_Status == 0)
            self->m_Check(*frame, seen);
    }
    {
        // The record and the count change under one lock, so a thread woken by the count also
        // finds the frame in the list.
        std::lock_guard<std::mutex> lock(self->m_Lock);
        self->m_Frames.push_back(seen);
        ++self->m_Callbacks;
    }
    self->m_Cond.notify_all();
}

int64_t LiveEngine::Callbacks()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Callbacks;
}

std::vector<LiveFrame> LiveEngine::Frames()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Frames;
}

void LiveEngine::Reserve(size_t n)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Frames.reserve(n);
}

// Empties only the list. m_Callbacks stays, because the pacing and the waits depend on it.
void LiveEngine::ClearFrames()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Frames.clear();
}

// The target is relative to the count at the time of the call: with 7 callbacks so far and n = 2
// it waits for the ninth. Earlier callbacks do not count.
bool LiveEngine::WaitCallbacks(int n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    const int64_t target = m_Callbacks + n;
    return m_Cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Callbacks >= target; });
}

// One frame of the card, once the engine has taken the previous one: its interrupt thread waits
// again (so no completion goes unseen) and the control thread has chosen the next buffer (so the card
// latches it). A frame that completed before either would be a late engine, which is not what these
// tests look at.
bool LiveEngine::StepOne()
{
    SimKvaFrames& card = Card();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    SimKvaPortCounters c;
    auto taken = [&] {
        c = card.Counters(kSteppedPort);
        // With m_WaitsAtStep at -1 this holds at once, as the request count is not negative.
        const bool waiting = c.m_WaitRequests > m_WaitsAtStep;
        // The arming call, then one per interrupt after the first, which only gives the engine its clock.
        const int64_t completions = c.m_Completions - m_Base.m_Completions;
        // Before any completion one call is needed, the arming one. After five completions five
        // are needed: the arming call and one for each of interrupts two to five.
        const bool latched = c.m_NextFrameCalls - m_Base.m_NextFrameCalls >= std::max<int64_t>(1, completions);
        // Every frame the engine took is in host memory and decoded, as 40 ms of real time would allow
        // (the first two interrupts give the clock and the first buffer state).
        const Hlm1_0::MxPreProcess* pre = PreProcess();
        bool moved = true;
        if (m_WaitForDma && pre != nullptr)
        {
            // The counts are read in the order the work flows. After five completions at least
            // three transfers must be done, as many decodes started, and all decodes started by
            // then finished.
            const int64_t dma = pre->GetNumDmaDone() - m_BaseDma;
            const int64_t started = pre->GetNumDecodeStarted() - m_BaseDecodeStarted;
            moved = dma >= completions - 2 && started >= dma && pre->GetNumDecodeDone() - m_BaseDecode >= started;
        }
        return waiting && latched && moved;
    };
    // The interrupt thread's first wait asks for the next frame after the call; when it times out
    // (real time, long under a sanitizer) and is asked again after the step, that frame goes unseen
    // and the engine waits for the next one: after a while without an answer the card steps on.
    const auto nudge = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!taken())
    {
        const SimKvaPortCounters now = c;
        // Stepping on early is allowed only when the engine is at most one call behind: with 5
        // completions, 4 calls pass, while 3 keep the loop waiting until the deadline fails the
        // test.
        if (std::chrono::steady_clock::now() > nudge && now.m_NextFrameCalls - m_Base.m_NextFrameCalls + 1 >=
                                                             now.m_Completions - m_Base.m_Completions)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "The engine did not take frame " << c.m_Completions << " (next-frame calls "
                          << c.m_NextFrameCalls << ", waits " << c.m_WaitRequests << ", advanced " << m_Advanced
                          << ", callbacks " << Callbacks() << ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!SimHardware::AdvanceFrames(0, kSteppedPort, 1))
        return false;
    ++m_Advanced;
    const SimKvaPortCounters after = card.Counters(kSteppedPort);
    // Without a completion the waiting thread still waits: nothing new to wait for.
    m_WaitsAtStep = after.m_Completions > c.m_Completions ? after.m_WaitRequests : -1;
    return true;
}

// Skips StepOne's conditions altogether, so the recorded bases may no longer match the engine
// afterwards; Resync realigns them before paced stepping resumes.
bool LiveEngine::StepLoose(int n, int ms, bool untilTransfer)
{
    for (int i = 0; i < n; ++i)
    {
        const Hlm1_0::MxPreProcess* pre = PreProcess();
        // Read before the clock moves, so a transfer that ends during the step itself is still
        // noticed.
        const int64_t done = pre != nullptr ? pre->GetNumDmaDone() : 0;
        if (!SimHardware::AdvanceFrames(0, kSteppedPort, 1))
            return false;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            ++m_Advanced;
        }
        if (!untilTransfer || pre == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pre->GetNumDmaDone() == done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// With 12 frames advanced and 9 callbacks since Start the lead is 3.
int64_t LiveEngine::Lead()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Advanced - (m_Callbacks - m_CallbacksAtStart);
}

// Shifts the bases so that StepOne's conditions hold for the present state. With 10 next-frame
// calls and 14 completions since the start, completions become 10 and the transfer and decode
// counts 8, exactly the completions - 2 that StepOne asks for.
void LiveEngine::Resync(int64_t lead)
{
    const SimKvaPortCounters c = Card().Counters(kSteppedPort);
    // Every frame the card completed counts as latched and moved from here on.
    const int64_t taken = c.m_NextFrameCalls - m_Base.m_NextFrameCalls;
    m_Base.m_Completions = c.m_Completions - taken;
    if (const Hlm1_0::MxPreProcess* pre = PreProcess())
    {
        m_BaseDma = pre->GetNumDmaDone() - (taken - 2);
        m_BaseDecodeStarted = pre->GetNumDecodeStarted() - (taken - 2);
        m_BaseDecode = pre->GetNumDecodeDone() - (taken - 2);
    }
    m_WaitsAtStep = -1;
    std::lock_guard<std::mutex> lock(m_Lock);
    // Solves Lead() for the base. With 50 advanced, 40 callbacks and a wanted lead of 3 the base
    // becomes -7, and 50 - (40 + 7) is 3. A negative base does no harm, since only differences are
    // used.
    m_CallbacksAtStart = m_Callbacks - (m_Advanced - lead);
}

// The timeout applies to each frame, not to the whole call. With a delay of 4 the card may make
// six steps before the first callback is needed.
bool LiveEngine::StepFrames(int n, int timeoutMs)
{
    for (int i = 0; i < n; ++i)
    {
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            // The card runs ahead of the callbacks by the engine's delay and the frames in flight.
            const bool ok = m_Cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                return m_Advanced < m_Callbacks - m_CallbacksAtStart + m_Delay + kLead;
            });
            if (!ok)
                return false;
        }
        if (!StepOne())
            return false;
    }
    return true;
}

// Frames still in flight when the target is reached can call back afterwards, so the list may end
// up longer than n.
bool LiveEngine::Run(int n, int timeoutMs)
{
    const int64_t target = Callbacks() + n;
    while (Callbacks() < target)
    {
        bool ahead = false;
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            if (!m_Cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                    return m_Callbacks >= target || m_Advanced < m_Callbacks - m_CallbacksAtStart + m_Delay + kLead;
                }))
            {
                // Reads m_Callbacks directly because the lock is held here; Callbacks() would lock
                // the same mutex again.
                ADD_FAILURE() << "No callback: advanced " << m_Advanced << ", callbacks " << m_Callbacks
                              << ", delay " << m_Delay;
                return false;
            }
            ahead = m_Callbacks >= target;
        }
        // The lock has been released by now, which StepOne relies on: the engine's callbacks need
        // it to make progress.
        if (ahead)
            break;
        if (!StepOne())
            return false;
    }
    return true;
}

// Adds up faults over the whole run and reports each kind once. Numbers, card frames and times are
// compared with the previous frame, so a single gap counts once: 4, 5, 7, 8 gives one bad number.
void LiveEngine::ExpectConsecutive(bool video, bool audio, bool anc, bool raw)
{
    std::vector<LiveFrame> frames = Frames();
    // The start's first frame time has no captured frame yet (the first interrupt only gives the
    // engine its clock): it comes as a filler. From the first captured frame on, every one counts.
    size_t lead = 0;
    while (lead < frames.size() && frames[lead].m_Status != 0)
        ++lead;
    EXPECT_LE(lead, 1u);
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(lead));
    ASSERT_FALSE(frames.empty());
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(m_VidStd, info), KVAPI_OK);
    // Interrupt times advance by 54000000 a second, so at 25 frames a second the period is
    // 2160000. Adding 0.5 rounds to the nearest whole unit.
    const int64_t period = static_cast<int64_t>(54000000.0 / info.m_Fps + 0.5);
    int badNumber = 0, badSkip = 0, badStatus = 0, badFlags = 0, badCard = 0, badTime = 0, content = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const LiveFrame& f = frames[i];
        badStatus += f.m_Status != 0;
        badSkip += f.m_Skipped != 0;
        badFlags += f.m_Video != video || f.m_Audio != audio || f.m_Anc != anc || f.m_Raw != raw;
        content += f.m_ContentErrors;
        if (i == 0)
            continue;
        const LiveFrame& p = frames[i - 1];
        badNumber += f.m_Frame != p.m_Frame + 1;
        // Two neighbours without a burn-in are not compared, so rows that carry no picture pass; a
        // number on just one side still brings the pair into the comparison.
        if (f.m_CardFrame >= 0 || p.m_CardFrame >= 0)
            badCard += f.m_CardFrame != p.m_CardFrame + 1;
        badTime += f.m_IntTime - p.m_IntTime != period;
    }
    EXPECT_EQ(badNumber, 0);
    EXPECT_EQ(badSkip, 0);
    EXPECT_EQ(badStatus, 0);
    EXPECT_EQ(badFlags, 0);
    EXPECT_EQ(badCard, 0);
    EXPECT_EQ(badTime, 0);
    EXPECT_EQ(content, 0);
}

// Returns -1 without plane data, which the caller counts as a content error. The unpacked vector
// is a temporary that lives until ReadBurnInActive has returned.
int64_t LiveBurnIn10(const KvMxFrame& frame, const KvVidStdInfo& info)
{
    const MxVideoPlane& p = frame.m_Video[0].m_Planes[0];
    if (p.m_pData == nullptr)
        return -1;
    return PatternSource::ReadBurnInActive(info, Unpack10(p.m_pData, static_cast<size_t>(info.m_NumSymsActive)).data());
}

int LiveAudioErrors(const KvMxFrame& frame, int vidStd, int64_t n)
{
    // Each thread keeps its own generator, so no lock is needed, and it is rebuilt only when the
    // video standard changes.
    thread_local std::unique_ptr<SdiSignalGenerator> gen;
    if (!gen || gen->VidStd() != vidStd)
        gen = std::make_unique<SdiSignalGenerator>(vidStd);
    // A frame's sample count is the difference of two running totals, because it can vary from
    // frame to frame: 48 kHz sound at 30/1.001 frames a second has 8008 samples in five frames.
    const int64_t before = gen->SamplesBefore(n);
    const int count = static_cast<int>(gen->SamplesBefore(n + 1) - before);
    int wrong = 0;
    if (frame.m_AudioChannels.size() < 16)
        return 1;
    for (int c = 0; c < 16; ++c)
    {
        const KvMxAudioChannel& ch = frame.m_AudioChannels[static_cast<size_t>(c)];
        // A channel of the wrong length counts as one error and is skipped, so the loop below
        // never reads more samples than the channel says are valid.
        if (ch.m_NumValid != count)
        {
            ++wrong;
            continue;
        }
        for (int i = 0; i < count; ++i)
            wrong += static_cast<int32_t>(ch.m_pBuf[i]) != gen->ToneSample(c, before + i);
        wrong += !ch.m_Status.m_Valid || std::memcmp(ch.m_Status.m_Bytes, gen->ChannelStatus(c).m_Bytes, 24) != 0;
    }
    return wrong;
}

// Turns the time into a frame number: 01:02:03:04 at 25 frames a second is (62 * 60 + 3) * 25 + 4
// = 93079. The result -1 cannot equal a card frame number, so a missing timecode shows up as an
// error.
int64_t LiveTimecodeFrames(KvMxFrame& frame, int vidStd)
{
    KvMxAncPacket packet{};
    int count = 1;
    if (KvapiFailed(frame.AncGetPacket(SdiSignalGenerator::kAtcDid, SdiSignalGenerator::kAtcSdid, &packet, count,
                                       KV_ANC_VANC, -1, 0, -1, -1)) ||
        count < 1 || packet.m_NumUserWords < 16 || packet.m_pUserWords == nullptr)
        return -1;
    KvVidStdInfo info{};
    if (KvapiFailed(KvapiGetVidStdInfo(vidStd, info)))
        return -1;
    // Rounded because timecode counts whole frames in a second: 29.97 becomes 30.
    const int fps = static_cast<int>(info.m_Fps + 0.5);
    // Every second user word carries a digit in bits 4 to 7, units before tens, so a word of 0x50
    // is digit 5. Digit 7 is in word 14, which the check for 16 words covers.
    auto digit = [&](int i) { return static_cast<int64_t>((packet.m_pUserWords[2 * i] >> 4) & 0xF); };
    const int64_t frames = digit(0) + 10 * digit(1);
    const int64_t secs = digit(2) + 10 * digit(3);
    const int64_t mins = digit(4) + 10 * digit(5);
    const int64_t hours = digit(6) + 10 * digit(7);
    return ((hours * 60 + mins) * 60 + secs) * fps + frames;
}

// Linux lists each thread of the process as a directory whose comm file holds its name, cut to 15
// characters; names to compare must be shortened the same way.
std::vector<std::string> LiveThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return names;
    while (dirent* e = readdir(dir))
    {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        // A thread can end between being listed and being read; its name is then left out.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}
