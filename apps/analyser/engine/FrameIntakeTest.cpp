#include "engine/FrameIntake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisPool.h"
#include "os/IXpCritSec.h"
#include "engine/PipelineTestSupport.h"

namespace {

constexpr int k625 = 87;
constexpr int k525 = 86;

class FrameIntake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.LinkPane(0, 1, 4);
        SetRawFrame(frame, k625, words);
        P().contexts[0].raw = 1;
    }
    AnalyserPipeline& P() { return *h.pipeline; }
    StatInfo_& I() { return h.cur->Stat(); }
    int Take(int64_t n) { return OnNewRawFrame2Buffer(P(), frame, 0, n); }
    // Stands in for the worker threads: every queued slot is done.
    void Drain()
    {
        h.pool.QueueLock()->Lock();
        h.pool.m_InputQueue.clear();
        for (int i = 0; i < h.pool.SlotsInUse(); ++i)
            h.pool.Slot(i).state = kSlotDone;
        h.pool.QueueLock()->Unlock();
    }

    PipelineHarness h;
    StackFrame frame;
    std::vector<uint16_t> words;
};

TEST_F(FrameIntake, GoodFrameIsQueuedWithItsGeometryAndSamples)
{
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i % 1021);
    ASSERT_EQ(Take(0), 1);
    ASSERT_EQ(h.pool.m_InputQueue.size(), 1u);
    AnalysisSlot& slot = h.pool.Slot(h.pool.m_InputQueue.front());
    EXPECT_EQ(slot.state, kSlotQueued);
    EXPECT_EQ(slot.frame_number, 0);
    EXPECT_EQ(slot.bytes, static_cast<int>(words.size() * 2));
    EXPECT_TRUE(std::equal(words.begin(), words.end(), slot.samples.get()));
    EXPECT_EQ(slot.buffer->video_info.m_VidStd, k625);
    EXPECT_EQ(slot.buffer->format_index, 2);
    EXPECT_EQ(slot.buffer->fields[0].line_length, 1728);
    EXPECT_EQ(I().new_frame, 1);
    EXPECT_EQ(I().line_count, 625);
}

TEST_F(FrameIntake, ContextWithoutPaneTouchesNothing)
{
    P().contexts[2].pane = 0;
    const int before = h.cur->sources[1].input_format;
    EXPECT_EQ(OnNewRawFrame2Buffer(P(), frame, 2, 0), 0);
    EXPECT_EQ(OnNewRawFrame2Buffer(P(), frame, 9, 0), 0) << "context out of range";
    P().contexts[2].pane = 12;
    EXPECT_EQ(OnNewRawFrame2Buffer(P(), frame, 2, 0), 0) << "pane out of range";
    EXPECT_EQ(h.cur->sources[1].input_format, before);
    EXPECT_EQ(I().window_frames, 0);
    EXPECT_TRUE(h.Sleeps().empty());
}

TEST_F(FrameIntake, BadStatusesSleepThenQueueABlankFrame)
{
    for (int status : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(status);
        P().runs[1] = PaneRunCounters();
        h.ClearRecords();
        Drain();
        frame.m_Status = status;
        for (int n = 1; n < kBadRunBlank; ++n)
            ASSERT_EQ(Take(n), 0);
        const auto sleeps = h.Sleeps();
        EXPECT_EQ(sleeps.size(), 199u);
        EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](int ms) { return ms == 5; }));
        EXPECT_EQ(h.cur->sources[1].input_format == kInputFormatRestart, false);
        ASSERT_EQ(Take(kBadRunBlank), 1);
        AnalysisSlot& slot = h.pool.Slot(h.pool.m_InputQueue.back());
        EXPECT_EQ(slot.buffer->blank, 1);
        EXPECT_EQ(slot.samples[0], 512);
        EXPECT_EQ(slot.samples[1000], 512);
        EXPECT_EQ(h.prev->panes[1].last_bad_status, status);
    }
    EXPECT_GE(I().frames_skipped, 6 * 200);
}

TEST_F(FrameIntake, LostSignalRequestsReconnectionAtOnce)
{
    for (int status : {6, 8}) {
        h.cur->sources[1].input_format = k625;
        h.cur->panes[1].source.input_format = k625;
        h.ClearRecords();
        frame.m_Status = status;
        EXPECT_EQ(Take(3), 0);
        EXPECT_EQ(h.cur->sources[1].input_format, kInputFormatRestart);
        EXPECT_EQ(h.cur->panes[1].source.input_format, kInputFormatRestart);
        EXPECT_TRUE(h.Sleeps().empty());
        EXPECT_EQ(h.CountLogs("Force Reconnection"), 1);
    }
}

TEST_F(FrameIntake, UsbDeviceReconnectsAfterFiveHundredLateFrames)
{
    h.cur->sources[1].card_type = kUsbCardType;
    frame.m_Status = 4;
    int n = 1;
    for (; n <= 501; ++n) {
        Take(n);
        Drain();
        ASSERT_NE(h.cur->sources[1].input_format, kInputFormatRestart) << n;
    }
    Take(n);
    EXPECT_EQ(h.cur->sources[1].input_format, kInputFormatRestart);
}

TEST_F(FrameIntake, QuadLinkStillDetectingThePaneFormatCountsAsNoSignal)
{
    P().contexts[0].quad = 1;
    h.cur->panes[1].source.input_format = 70;
    int asked = 0;
    P().sources[0].port_code = 14;
    P().sources[0].detect_port1 = [&](int& std) {
        ++asked;
        std = 70;
        return 0;
    };
    frame.m_Status = 6;
    EXPECT_EQ(Take(1), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.cur->sources[1].input_format == kInputFormatRestart, false);
    EXPECT_EQ(P().runs[1].nosig_run, 1);
    EXPECT_EQ(h.Sleeps(), std::vector<int>{5});

    P().sources[0].port_code = 1; // not a link group: no query, the status stays
    EXPECT_EQ(Take(2), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.cur->sources[1].input_format, kInputFormatRestart);
}

TEST_F(FrameIntake, PublishesTheSourceStandardOnSelectedFrames)
{
    struct Case
    {
        int64_t n;
        int status;
        bool published;
    };
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {50, 0, false}, {100, 0, true}, {300, 0, true},
                          {10, 3, true}, {15, 3, false}, {20, 1, true}};
    for (const Case& c : cases) {
        h.cur->sources[1].input_format = -5;
        frame.m_Status = c.status;
        Take(c.n);
        Drain();
        EXPECT_EQ(h.cur->sources[1].input_format == k625, c.published) << c.n << " status " << c.status;
    }
}

TEST_F(FrameIntake, OneSecondWindowCountsReceivedFrames)
{
    for (int n = 0; n < 24; ++n) {
        ASSERT_EQ(Take(n), 1);
        Drain();
    }
    EXPECT_EQ(I().window_frames, 24);
    EXPECT_EQ(I().analysis_rate, 0);
    frame.m_Status = 3; // a skipped frame counts in the window's drops, not its frames
    Take(24);
    frame.m_Status = 0;
    Take(25);
    Drain();
    EXPECT_EQ(I().analysis_rate, 24);
    EXPECT_EQ(I().window_frames, 0);
    EXPECT_EQ(I().window_drops, 0);

    EXPECT_EQ(I().frames_skipped, 1);
    h.cur->frame_counter_reset ^= 1;
    Take(26);
    EXPECT_EQ(I().frames_skipped, 0);
}

TEST_F(FrameIntake, DropsWhenNoSlotIsFreeAndRequestsReconnectionOnce)
{
    // Frames numbered from 1: fresh slots carry frame number 0 and the pool hands out the oldest.
    for (int n = 1; n <= 4; ++n)
        ASSERT_EQ(Take(n), 1);
    h.ClearRecords();
    EXPECT_EQ(Take(4), 0);
    EXPECT_EQ(I().frames_dropped, 1);
    EXPECT_EQ(h.Sleeps(), std::vector<int>{2});
    EXPECT_EQ(h.CountLogs("no free video buffer"), 1);

    for (int n = 5; n < 65; ++n)
        Take(n);
    EXPECT_EQ(IntakeDropRun().load(), 61);
    EXPECT_EQ(Take(65), 0);
    EXPECT_EQ(h.cur->sources[1].input_format, kInputFormatRestart);
    EXPECT_EQ(h.cur->panes[1].source.input_format, kInputFormatRestart);
    // The restarted input is taken again.
    h.cur->sources[1].input_format = k625;
    Drain();
    EXPECT_EQ(Take(66), 1);
    EXPECT_EQ(h.cur->sources[1].input_format, k625);
}

TEST_F(FrameIntake, FreezeAndCaptureCombinations)
{
    struct Case
    {
        int file_playback, capture_state, freeze_copy, file_frame_select, freeze;
        int frozen, capture_after;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 0, 0, 0},
        {1, 1, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 1, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        I().file_playback = c.file_playback;
        I().capture_state = c.capture_state;
        h.prev->freeze_copy = c.freeze_copy;
        h.prev->file_frame_select = c.file_frame_select;
        h.prev->freeze = c.freeze;
        ASSERT_EQ(Take(n++), 1);
        AnalysisSlot& slot = h.pool.Slot(h.pool.m_InputQueue.back());
        EXPECT_EQ(slot.buffer->frozen != 0, c.frozen != 0) << n;
        EXPECT_EQ(I().capture_state, c.capture_after) << n;
        EXPECT_EQ(P().live_input.load(), c.file_playback ? 0 : 1);
        Drain();
    }
}

TEST_F(FrameIntake, FrozenBufferKeepsItsSamples)
{
    std::fill(words.begin(), words.end(), 0x111);
    ASSERT_EQ(Take(0), 1);
    Drain();
    h.prev->freeze = 1;
    h.prev->file_frame_select = 1;
    std::fill(words.begin(), words.end(), 0x222);
    for (int n = 1; n < 5; ++n) {
        ASSERT_EQ(Take(n), 1);
        Drain();
    }
    for (int i = 0; i < h.pool.SlotsInUse(); ++i)
        EXPECT_NE(h.pool.Slot(i).samples[100], 0x222);
}

TEST_F(FrameIntake, FiveTwentyFiveLineFramesAreShiftedByThreeLines)
{
    std::vector<uint16_t> first;
    std::vector<uint16_t> second;
    SetRawFrame(frame, k525, first);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint16_t>(i % 1019);
    ASSERT_EQ(first.size(), 900900u);
    ASSERT_EQ(Take(0), 1);
    const uint16_t* s = h.pool.Slot(h.pool.m_InputQueue.back()).samples.get();
    // The first frame's carry comes from its own sample 447,876.
    EXPECT_TRUE(std::equal(first.begin() + kRealignFirstCarry, first.begin() + kRealignFirstCarry + kRealignCarrySamples, s));
    EXPECT_TRUE(std::equal(first.begin(), first.end() - kRealignCarrySamples, s + kRealignCarrySamples));
    Drain();

    SetRawFrame(frame, k525, second);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<uint16_t>((i + 7) % 1013);
    ASSERT_EQ(Take(1), 1);
    s = h.pool.Slot(h.pool.m_InputQueue.back()).samples.get();
    EXPECT_TRUE(std::equal(first.end() - kRealignCarrySamples, first.end(), s));
    EXPECT_TRUE(std::equal(second.begin(), second.end() - kRealignCarrySamples, s + kRealignCarrySamples));
    const auto* scratch = P().realign_scratch.get();
    Drain();
    ASSERT_EQ(Take(2), 1);
    EXPECT_EQ(P().realign_scratch.get(), scratch) << "the store is made once";
}

TEST_F(FrameIntake, SectionsThatDoNotFitAreSkippedNotRead)
{
    std::vector<uint16_t> shortWords(1000, 0x200);
    frame.m_Raw.m_pData = reinterpret_cast<uint8_t*>(shortWords.data());
    frame.m_Raw.m_Size = 2000;
    EXPECT_EQ(Take(0), 0);
    EXPECT_EQ(Take(1), 0);
    EXPECT_EQ(I().frames_skipped, 2);
    EXPECT_EQ(h.CountLogs("does not fit"), 1) << "logged once per standard";
    EXPECT_EQ(h.InPipeline(), 0);

    frame.m_RawValid = false; // a missing section is not counted
    EXPECT_EQ(Take(2), 0);
    EXPECT_EQ(I().frames_skipped, 2);
}

TEST_F(FrameIntake, PaneSnapshotGraphWordsAndRebuild)
{
    h.prev->panes[1].component_mask = 0x08;
    ASSERT_EQ(Take(0), 1);
    AnalysisBuffer& b = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
    EXPECT_EQ(b.pane_slots[1].code, 4);
    EXPECT_EQ(b.pane_slots[1].group, 1);
    EXPECT_EQ(b.graph[0], 0x08);
    EXPECT_EQ(b.waveform_any, 1);
    EXPECT_TRUE(std::all_of(std::begin(b.rebuild), std::end(b.rebuild), [](int w) { return w >= 1; }));

    // Another instance's pane gives code 0 in the Input Select category.
    h.prev->panes[2] = h.prev->panes[1];
    h.prev->panes[2].instance_id = 99;
    Drain();
    ASSERT_EQ(Take(1), 1);
    AnalysisBuffer& b2 = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
    EXPECT_EQ(b2.pane_slots[2].code, 0);
}

TEST(FeedAudioRing, ChannelPairsStayInsideTheSixteenChannels)
{
    struct Case
    {
        int pair, group, offset;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{3, 0, 2}, Case{5, 1, 0}, Case{15, 3, 2}, Case{16, 0, 0}, Case{19, 0, 2}}) {
        int group = -1;
        int offset = -1;
        AudioPairChannels(c.pair, group, offset);
        EXPECT_EQ(group, c.group) << c.pair;
        EXPECT_EQ(offset, c.offset) << c.pair;
        EXPECT_LE(group * 4 + offset + 1, 15);
    }
}

TEST(FeedAudioRing, FillsTheLastFreeRingSlot)
{
    PipelineHarness h;
    AllocateAudioDisplayBuffers(*h.pipeline, 4);
    AnalysisBuffer& b = h.pool.Buffer(0);
    b.audio[14].reset(new int16_t[kAudioCapacitySamples]());
    b.audio[15].reset(new int16_t[kAudioCapacitySamples]());
    b.audio[14][0] = 111;
    b.audio[15][0] = 222;
    b.audio_counts[14] = 5;
    b.audio_counts[15] = 6;
    b.stream_mirror.channel_pair = 15;
    b.frame_number = 42;
    FeedAudioRing(*h.pipeline, b);
    const auto& slot = h.pipeline->audio_ring[3];
    EXPECT_EQ(slot.frame_number, 42);
    EXPECT_EQ(slot.counts[0], 5);
    EXPECT_EQ(slot.samples[0][0], 111);
    EXPECT_EQ(slot.samples[1][0], 222);
    EXPECT_EQ(CountFreeAudioSlots(*h.pipeline), 3);
    b.stream_mirror.channel_pair = 19; // falls back to the first group
    FeedAudioRing(*h.pipeline, b);
    EXPECT_EQ(CountFreeAudioSlots(*h.pipeline), 2);
}

} // namespace
