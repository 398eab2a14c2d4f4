/*
 * Drives the raw frame intake with hand-built frames and checks what it leaves behind: queued
 * slots, statistics, sleeps, log lines and requests to restart the input. The fixture links one
 * context to a pane and points a frame at a vector of samples. A test alters the frame, the
 * settings or the run counters, takes one or more numbered frames and reads the newest slot. No
 * worker consumes the queue, so a test that takes more frames than the pool has slots must drain
 * in between. The last two tests leave the intake aside and check how audio channel pairs reach
 * the display ring.
 */
#include "engine/FrameIntake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisPool.h"
#include "os/IXpCritSec.h"
#include "engine/PipelineTestSupport.h"

#include "TestScale.h"

namespace {

constexpr int k625 = 87;
constexpr int k525 = 86;

// Context 0 feeds pane 1 in these tests, so sources[1], panes[1], runs[1] and delivered[1] all
// belong to the input under test, while capture-side data sits in contexts[0] and sources[0].
class FrameIntake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The 4 comes back later as the code of pane_slots[1] in the buffer's pane snapshot.
        h.LinkPane(0, 1, 4);
        // The frame refers to the storage of words and takes no copy: tests rewrite the elements
        // afterwards and expect the new values in the slot. Resizing the vector would leave the
        // frame pointing at freed memory.
        SetRawFrame(frame, k625, words);
        P().contexts[0].raw = 1;
    }
    AnalyserPipeline& P() { return *h.pipeline; }
    StatInfo_& I() { return h.cur->Stat(); }
    int Take(int64_t n) { return OnNewRawFrame2Buffer(P(), frame, 0, n); }
    // Stands in for the worker threads: every queued slot is done.
    void Drain()
    {
        // The queue and the slot states change under one lock, so that a slot is never seen as
        // done while its entry is still queued. Clearing the queue alone would not free anything,
        // as the slots would keep their queued state.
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
    // The pattern repeats after 1021 samples, which does not divide the line length of 1728, so a
    // copy displaced by a few lines would not compare equal.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i % 1021);
    ASSERT_EQ(Take(0), 1);
    ASSERT_EQ(h.pool.m_InputQueue.size(), 1u);
    AnalysisSlot& slot = h.pool.Slot(h.pool.m_InputQueue.front());
    EXPECT_EQ(slot.state, kSlotQueued);
    EXPECT_EQ(slot.frame_number, 0);
    // The slot counts bytes while the vector counts 16-bit samples, hence the factor of two.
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
    // Pane 0 means that the context has no pane. The call must then leave before the window count
    // and before any sleep, both of which are checked below.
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

TEST_F(FrameIntake, LateFramesBeforeTheFirstGoodOneAreNotSkips)
{
    // The engine's fillers of a run's first frame times: passed over, uncounted, without a sleep.
    frame.m_Status = 4;
    // The loop ends with n at 9, so the next call is the ninth late frame in a row and the first
    // to be counted.
    int n = 1;
    for (; n <= 8; ++n)
        EXPECT_EQ(Take(n), 0);
    EXPECT_EQ(I().frames_skipped, 0);
    EXPECT_TRUE(h.Sleeps().empty());
    // An input late for longer is counted, as is a late frame after the first good one.
    Take(n++);
    EXPECT_EQ(I().frames_skipped, 1);
    frame.m_Status = 0;
    ASSERT_EQ(Take(n++), 1);
    Drain();
    frame.m_Status = 4;
    // With the run cleared, the next late frame is the first of its run, yet it is counted: the
    // allowance of eight no longer applies once a good frame has come.
    P().runs[1] = PaneRunCounters();
    Take(n++);
    EXPECT_EQ(I().frames_skipped, 2);
}

TEST_F(FrameIntake, BadStatusesSleepThenQueueABlankFrame)
{
    // Without this the first eight frames of status 4 would pass without a sleep, and the 199
    // sleeps expected of each status would not be reached.
    P().delivered[1] = true; // the input's first frame came
    for (int status : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(status);
        // Each status starts from an empty run, otherwise the blank frame would come too early for
        // the second and later ones.
        P().runs[1] = PaneRunCounters();
        h.ClearRecords();
        Drain();
        frame.m_Status = status;
        // The run length for a blank frame is 200: frames 1 to 199 return 0 after a sleep of 5 ms
        // each, and the 200th queues the blank.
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
        // The status of the run is kept in the pane record of the previous parameter set, not the
        // current one.
        EXPECT_EQ(h.prev->panes[1].last_bad_status, status);
    }
    // Six statuses at 200 frames each make 1200, so the frame that queues the blank is itself
    // counted as skipped.
    EXPECT_GE(I().frames_skipped, 6 * 200);
}

// EDH and line CRCs are words of the received lines: a blank frame put in for a bad run carries none,
// and checking its samples counted an error on every line.
TEST_F(FrameIntake, OnlyReceivedRawFramesAreCheckedForEdhAndLineCrcs)
{
    for (ParSet* set : {h.prev.get(), h.cur.get()})
        set->info_pane_crc = 1;
    int checks = 0;
    // Both hooks raise the same counter, so a count of 1 after a good frame means that just one of
    // the two checks ran for this standard.
    P().check_edh = [&](AnalysisBuffer&) { ++checks; };
    P().check_line_crc = [&](AnalysisBuffer&) { ++checks; };
    P().delivered[1] = true;
    ASSERT_EQ(Take(1), 1);
    EXPECT_EQ(checks, 1);
    Drain();
    frame.m_Status = 1;
    // Frame 1 was good, so frames 2 to 200 are 199 bad ones and frame 201 is the 200th of the run.
    // The run length decides, not the frame number.
    for (int n = 2; n < kBadRunBlank + 1; ++n)
        ASSERT_EQ(Take(n), 0);
    ASSERT_EQ(Take(kBadRunBlank + 1), 1);
    EXPECT_EQ(h.pool.Slot(h.pool.m_InputQueue.back()).buffer->blank, 1);
    EXPECT_EQ(checks, 1);
}

TEST_F(FrameIntake, LostSignalRequestsReconnectionAtOnce)
{
    for (int status : {6, 8}) {
        // The first pass leaves both formats at the restart value, so they are put back before the
        // second status is tried.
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
    P().delivered[1] = true;
    frame.m_Status = 4;
    int n = 1;
    // Under a sanitizer the run starts where 480 late frames leave it: from the 200th on each queues a
    // blank frame, whose fill costs a sanitized build tenths of a second. Blank frames and the
    // reconnection still come; the sleeps before the first blank frame are the bad-status test's.
    if (kTestSanitized) {
        n = 481;
        // Frames 481 to 501 then bring the run from 480 to 501, the same point that the full loop
        // reaches.
        P().runs[1].bad_run = P().runs[1].late_run = n - 1;
    }
    for (; n <= 501; ++n) {
        Take(n);
        // Blank frames occupy slots from the 200th frame on. Left in the queue they would fill the
        // pool, and the run of dropped frames would request a reconnection of its own before the
        // late run did.
        Drain();
        ASSERT_NE(h.cur->sources[1].input_format, kInputFormatRestart) << n;
    }
    // This is the 502nd late frame in a row; the run of 501 before it must not have asked for a
    // restart.
    Take(n);
    EXPECT_EQ(h.cur->sources[1].input_format, kInputFormatRestart);
}

TEST_F(FrameIntake, QuadLinkStillDetectingThePaneFormatCountsAsNoSignal)
{
    P().contexts[0].quad = 1;
    h.cur->panes[1].source.input_format = 70;
    int asked = 0;
    P().sources[0].port_code = 14;
    // The query succeeds and reports 70, the same format the pane already has. Status 6 is then
    // treated as no signal, with a sleep and a run count, instead of the immediate reconnection it
    // causes elsewhere.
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
    // With status 0 the standard is published on frames 0, 100 and 300 but not on 1 or 50. With a
    // bad status it comes more often: frames 10 and 20 publish, 15 does not.
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {50, 0, false}, {100, 0, true}, {300, 0, true},
                          {10, 3, true}, {15, 3, false}, {20, 1, true}};
    for (const Case& c : cases) {
        // A value that is no standard is written before each case, so that a publication by an
        // earlier case cannot pass for one by this case.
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
    // This frame closes the window. The rate becomes 24, the frames received before the skipped
    // one, and both window counters restart at zero, so the closing frame is carried into neither.
    Take(25);
    Drain();
    EXPECT_EQ(I().analysis_rate, 24);
    EXPECT_EQ(I().window_frames, 0);
    EXPECT_EQ(I().window_drops, 0);

    EXPECT_EQ(I().frames_skipped, 1);
    // Flipping the flag between two frames clears the skip count when the next one is taken.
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
    // Four queued frames have used up the pool, so this fifth one is dropped after a short sleep
    // of 2 ms.
    EXPECT_EQ(Take(4), 0);
    EXPECT_EQ(I().frames_dropped, 1);
    EXPECT_EQ(h.Sleeps(), std::vector<int>{2});
    EXPECT_EQ(h.CountLogs("no free video buffer"), 1);

    // Frames 5 to 64 add 60 drops to the one above, which makes 61. The restart is requested by
    // the 62nd drop, frame 65.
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
    // The format set above survives the good frame, so the old run of drops does not trigger a
    // second request.
    EXPECT_EQ(h.cur->sources[1].input_format, k625);
}

TEST_F(FrameIntake, FreezeAndCaptureCombinations)
{
    struct Case
    {
        int file_playback, capture_state, freeze_copy, file_frame_select, freeze;
        int frozen, capture_after;
    };
    // Freeze acts on a frame only together with file_frame_select, whereas a capture state of 1
    // freezes by itself. The capture state falls back to 0 in the playback row with freeze_copy
    // set and in the live row with both freeze and file_frame_select set; in the other two capture
    // rows it stays 1.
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
        // The live flag is the inverse of file playback and is refreshed by the intake of each
        // frame.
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
    // A frozen frame is still queued and returns 1; just the copy of its samples is left out, so
    // 0x222 must not turn up in any slot.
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
    // The two frames use different periods, 1019 and 1013, so that the tail of the first cannot be
    // mistaken for samples of the second.
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint16_t>(i % 1019);
    // A frame is 525 lines of 1716 samples. The first carry begins at 447,876 = 261 x 1716, which
    // is the start of a line.
    ASSERT_EQ(first.size(), 900900u);
    ASSERT_EQ(Take(0), 1);
    const uint16_t* s = h.pool.Slot(h.pool.m_InputQueue.back()).samples.get();
    // The first frame's carry comes from its own sample 447,876.
    EXPECT_TRUE(std::equal(first.begin() + kRealignFirstCarry, first.begin() + kRealignFirstCarry + kRealignCarrySamples, s));
    // The frame's own samples follow the carry, and its last three lines no longer fit. They are
    // kept back and open the next frame's slot, as the second half of the test checks.
    EXPECT_TRUE(std::equal(first.begin(), first.end() - kRealignCarrySamples, s + kRealignCarrySamples));
    Drain();

    // A second vector is used because the tail of the first is still needed for the comparison
    // below.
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
    // The size is in bytes: 1000 samples are 2000 bytes, far less than a 625-line frame needs.
    // Reading by the standard's size would run past the vector.
    frame.m_Raw.m_Size = 2000;
    EXPECT_EQ(Take(0), 0);
    EXPECT_EQ(Take(1), 0);
    EXPECT_EQ(I().frames_skipped, 2);
    EXPECT_EQ(h.CountLogs("does not fit"), 1) << "logged once per standard";
    // The frame is refused without leaving a slot occupied.
    EXPECT_EQ(h.InPipeline(), 0);

    frame.m_RawValid = false; // a missing section is not counted
    EXPECT_EQ(Take(2), 0);
    EXPECT_EQ(I().frames_skipped, 2);
}

TEST_F(FrameIntake, PaneSnapshotGraphWordsAndRebuild)
{
    // The mask of the pane turns up unchanged in the first graph word and also sets waveform_any.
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
    // The copy would otherwise report code 4 like pane 1; the foreign instance number alone turns
    // it into 0.
    h.prev->panes[2].instance_id = 99;
    Drain();
    ASSERT_EQ(Take(1), 1);
    AnalysisBuffer& b2 = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
    EXPECT_EQ(b2.pane_slots[2].code, 0);
}

TEST_F(FrameIntake, OsdDescriptorsAndTheirRebuildCondition)
{
    // The items are written to both parameter sets so that they agree whichever one is consulted.
    for (ParSet* set : {h.prev.get(), h.cur.get()}) {
        PaneRecord& R = set->panes[1];
        R.pane_type = 1; // a picture pane
        for (int i = 0; i < PaneRecord::kOsdItems; ++i) {
            R.osd_items[i].on = i == 4 ? 0 : 1;
            R.osd_items[i].mode = 10 + i;
            R.osd_items[i].opacity = 40 + i;
        }
        std::fill(std::begin(R.osd_items[2].text), std::end(R.osd_items[2].text), 'A'); // no terminator
    }
    struct Want
    {
        int enable, style, words0, words1;
        int fixed[4];
    };
    // Each row holds the enable flag, the style, the item's mode, its opacity and its fixed
    // numbers. Opacity is passed on for the first item only, so 40 appears there and the rest have
    // 0. The last row is the item that was switched off.
    const Want cat0[5] = {{1, 0, 10, 40, {82, 25, 50, 18}},
                          {1, 1, 11, 0, {40, 2, 20, 20}},
                          {1, 5, 12, 0, {1, 2, 20, 20}},
                          {1, 3, 13, 0, {1, 2, 20, 20}},
                          {0, 0, 14, 0, {60, 2, 20, 20}}};
    // Every slot's buffer takes the items once.
    const int slots = 2 * h.pool.SlotsInUse();
    for (int n = 0; n < slots; ++n) {
        // Draining before the intake rather than after it leaves the last frame in the queue,
        // where it is read once the loop is done.
        Drain();
        ASSERT_EQ(Take(n), 1);
    }
    const AnalysisBuffer& b = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const OsdDescriptor& d = b.osd[1][i];
        EXPECT_EQ(d.enable, cat0[i].enable);
        EXPECT_EQ(d.style, cat0[i].style);
        EXPECT_EQ(d.words[0], cat0[i].words0);
        EXPECT_EQ(d.words[1], cat0[i].words1);
        EXPECT_TRUE(std::equal(std::begin(d.fixed), std::end(d.fixed), cat0[i].fixed));
    }
    // The unterminated text is cut to 63 characters, which leaves room for the terminator.
    EXPECT_EQ(std::string(b.osd[1][2].text), std::string(63, 'A'));

    // Unchanged items leave the rebuild words alone; a changed text of item 3 rebuilds.
    auto rebuildAfterNextFrame = [&](int64_t n) {
        // Earlier frames have left their marks in the rebuild words, so they are zeroed in all
        // buffers; whatever is set afterwards comes from the next frame.
        for (int i = 0; i < h.pool.SlotsInUse(); ++i)
            std::fill(std::begin(h.pool.Buffer(i).rebuild), std::end(h.pool.Buffer(i).rebuild), 0);
        Drain();
        EXPECT_EQ(Take(n), 1);
        const AnalysisBuffer& next = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
        return std::count_if(std::begin(next.rebuild), std::end(next.rebuild), [](int w) { return w >= 1; });
    };
    EXPECT_EQ(rebuildAfterNextFrame(slots), 0);
    h.prev->panes[1].osd_items[2].text[0] = 'B';
    EXPECT_EQ(rebuildAfterNextFrame(slots + 1), kRebuildWords);

    // Outside the Input Select category items 1, 4 and 5 are not drawn.
    h.prev->ribbon_category = 1;
    Drain();
    ASSERT_EQ(Take(slots + 2), 1);
    const AnalysisBuffer& c = *h.pool.Slot(h.pool.m_InputQueue.back()).buffer;
    EXPECT_EQ(c.osd[1][0].enable, 0);
    EXPECT_EQ(c.osd[1][1].enable, 1);
    EXPECT_EQ(c.osd[1][3].enable, 0);
    // An item that is not drawn also loses its style, here from 3 to 0.
    EXPECT_EQ(c.osd[1][3].style, 0);
}

TEST_F(FrameIntake, SourceDescription)
{
    struct Case
    {
        int port;
        const char* text;
    };
    P().contexts[0].link_ports[0] = 5;
    P().contexts[0].link_ports[1] = 6;
    P().contexts[0].link_ports[2] = 7;
    P().contexts[0].link_ports[3] = 8;
    int64_t n = 0;
    // The codes 14, 58 and 912 stand for groups of four neighbouring ports and become ranges.
    // 0xFFFF takes the ports from the context's own list instead and joins them with commas.
    for (const Case& c : {Case{2, "2"}, Case{14, "1-4"}, Case{58, "5-8"}, Case{912, "9-12"}, Case{0xFFFF, "5,6,7,8"}}) {
        SCOPED_TRACE(c.port);
        P().sources[0].card = 3;
        P().sources[0].port_code = c.port;
        P().sources[0].third_id = 9;
        Drain();
        ASSERT_EQ(Take(n++), 1);
        const SourceDescription& d = h.pool.Slot(h.pool.m_InputQueue.back()).buffer->source;
        EXPECT_EQ(d.card, 3);
        EXPECT_EQ(d.port_code, c.port);
        EXPECT_EQ(d.third_id, 9);
        EXPECT_STREQ(d.port_text, c.text);
        EXPECT_EQ(d.file_path[0], 0);
    }
    // This source index selects the file description: the path is filled in, while card and port
    // text stay empty although sources[0] still holds the values of the last case.
    P().contexts[0].source_index = 1000;
    P().file_path = u"/rec/a.kvsdi";
    Drain();
    ASSERT_EQ(Take(n), 1);
    const SourceDescription& d = h.pool.Slot(h.pool.m_InputQueue.back()).buffer->source;
    EXPECT_EQ(std::u16string(d.file_path), u"/rec/a.kvsdi");
    EXPECT_EQ(d.card, 0);
    EXPECT_EQ(d.port_text[0], 0);
}

TEST_F(FrameIntake, AncTriggerFreezesOnThePreviousFrameAndTheTableRowStaysInRange)
{
    AncStatistics& log = I().stream.anc_info.statistics;
    log.entry_count = 3;
    const int dids[3][2] = {{0x41, 5}, {0x61, 1}, {0x41, 7}};
    for (int i = 0; i < 3; ++i) {
        log.entries[i].did = dids[i][0];
        log.entries[i].sdid = dids[i][1];
    }
    h.prev->trigger_did = 0x41;
    // A negative SDID matches any, so both entries with DID 0x41 qualify and the later one, index
    // 2, is highlighted.
    h.prev->trigger_sdid = -1;
    h.prev->anc_trigger_active = 1;
    h.prev->anc_table_row = 500;
    log.logging_state = 2; // the collection met the trigger packet
    ASSERT_EQ(Take(10), 1);
    EXPECT_EQ(h.prev->freeze, 2);
    EXPECT_EQ(h.cur->freeze, 2);
    EXPECT_EQ(log.logging_state, 0);
    EXPECT_EQ(I().capture_state, 2);
    // The trigger is noticed while frame 10 is taken, but the packet belongs to the frame before
    // it, so the freeze is dated 10 - 1 = 9.
    EXPECT_EQ(I().freeze_first, 9);
    EXPECT_EQ(P().freeze_frame.load(), 9);
    EXPECT_EQ(log.highlighted_entry, 2); // the last logged packet of DID 0x41, any SDID
    EXPECT_EQ(h.prev->anc_table_row, 0); // out of the table's range
    EXPECT_EQ(I().anc_table_rows, h.pool.Slot(h.pool.m_InputQueue.back()).buffer->anc_list_count);
    // While frozen the logging is not restarted from the settings.
    h.prev->logging_mode = 1;
    Drain();
    ASSERT_EQ(Take(11), 1);
    EXPECT_EQ(log.logging_state, 0);
}

TEST(FeedAudioRing, ChannelPairsStayInsideTheSixteenChannels)
{
    struct Case
    {
        int pair, group, offset;
    };
    // The channel index is group x 4 + offset: 15 gives 3 x 4 + 2 = 14, so the pair is channels 14
    // and 15, the last ones. The values 16 and 19 lie beyond that and fall back to group 0.
    for (const Case& c : {Case{1, 0, 0}, Case{3, 0, 2}, Case{5, 1, 0}, Case{15, 3, 2}, Case{16, 0, 0}, Case{19, 0, 2}}) {
        // Starting from -1 shows that both results are written, also for a pair out of range.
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
    // Pair 15 maps to channels 14 and 15, which is why those two buffers are filled above.
    b.stream_mirror.channel_pair = 15;
    b.frame_number = 42;
    FeedAudioRing(*h.pipeline, b);
    // Of the four ring slots the free one with the highest index is taken first, so the samples
    // land in slot 3 and three slots stay free.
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
