/*
 * Tests the main window's composition against a picture in memory, without SDL or a device. The
 * fixture pairs a first instance, which owns the window and the parameter sets, with a further one
 * whose slots hold pictures of known luma, so a single sample tells which slot was drawn. Most
 * tests queue slot indexes by hand, run RenderMainWindow and read samples back. The last one runs
 * intake, workers and composition together and looks for torn pictures.
 */
#include "engine/MainWindowRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/FrameIntake.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneWindowsDouble.h"
#include "engine/PipelineTestSupport.h"
#include "engine/PipelineThreads.h"
#include "engine/RenderSwitch.h"

namespace
{

// Stands in for the SDL texture and counts how often it was made and presented.
class MemorySurface final : public IMainSurface
{
public:
    bool Prepare(int w, int h, bool& made) override
    {
        made = false;
        if (w == width && h == height && !y.empty())
            return true;
        width = w;
        height = h;
        // A new picture starts at 55, not 0, so a black sample shows that the composition itself
        // cleared it.
        y.assign(static_cast<size_t>(w * h), 55);
        u.assign(static_cast<size_t>((w / 2) * (h / 2)), 55);
        v = u;
        ++makes;
        made = true;
        return true;
    }
    bool Lock(MainPicture& p) override
    {
        // The pitch equals the width, so rows have no padding and Y can index by yy * width + x.
        p = {y.data(), u.data(), v.data(), width, width, height};
        return true;
    }
    void Unlock() override {}
    void Present(bool copy) override
    {
        ++presents;
        copied = copy;
    }
    uint8_t Y(int x, int yy) const { return y[static_cast<size_t>(yy * width + x)]; }
    // One chroma sample serves a 2 x 2 block: with width 256, U(200, 50) reads element 25 * 128 +
    // 100 = 3300.
    uint8_t U(int x, int yy) const { return u[static_cast<size_t>(yy / 2 * (width / 2) + x / 2)]; }
    // True when every luma sample of the rectangle has one value.
    bool Uniform(int x0, int y0, int w, int h) const
    {
        for (int r = y0; r < y0 + h; ++r)
            for (int c = x0; c < x0 + w; ++c)
                if (Y(c, r) != Y(x0, y0))
                    return false;
        return true;
    }

    std::vector<uint8_t> y, u, v;
    int width = 0, height = 0, makes = 0, presents = 0;
    bool copied = false;
};

// Makes the instance count as running without a thread.
class IdleThread final : public MxExamples::IMxThread
{
public:
    // Reports success without ever calling the function it is given.
    bool Start(MxExamples::MxThreadFunc, void*) override { return true; }
    bool SetPriority(int) override { return true; }
    void WaitFinished() override {}
    void Close() override {}
};

constexpr int kType = 4; // waveform 1

// The further instance is number 1 of the first. Its slot i holds frame 40 + i in luma 10 * (i +
// 1), so a sample of 20 means slot 1 and frame 41.
struct Render : ::testing::Test
{
    Render()
    {
        first.m_MainWidth = 128;
        first.m_MainHeight = 72;
        // Set before any drawing, so Surface finds it and never asks for an SDL renderer.
        first.m_MainSurface = surface;
        first.m_Instances[0] = &further;
        first.m_InstanceCount = 1;
        further.m_pMainInstance = &first;
        further.m_OutputState = kOutputRunning;
        // Together with the output state this makes the instance count as running; a test drops
        // the thread to get the opposite.
        further.m_pInputThread = std::make_unique<IdleThread>();
        EXPECT_TRUE(further.m_Pool.MakeSlots(4, 64));
        for (int i = 0; i < 4; ++i)
        {
            further.m_Pool.Slot(i).state = kSlotDone;
            further.m_Pool.Slot(i).frame_number = 40 + i;
            // Each of the contexts 1 to 8 gets the picture, so a test may pair any of them with a
            // pane.
            for (int c = 1; c <= 8; ++c)
            {
                PanePicture& p = further.m_Pool.Buffer(i).pane_pictures[c];
                ResizePanePicture(p, 32, 16);
                std::memset(p.output.y.get(), 10 * (i + 1), 32 * 16);
            }
        }
        // In the 128 x 72 window, panes 1, 2 and 4 have areas of 32 x 16 that do not overlap. The
        // rest are zero and empty.
        const int areas[9][4] = {{}, {0, 0, 32, 16}, {64, 0, 32, 16}, {}, {0, 36, 32, 16}};
        for (int c = 0; c < 9; ++c)
            for (int k = 0; k < 4; ++k)
                first.m_InputContexts[c].rect_pixels[k] = areas[c][k];
    }
    ~Render() override
    {
        // The instance is put back to stopped before the members are destroyed, which happens in
        // reverse order: the surface, then further, then first.
        further.m_pInputThread.reset();
        further.m_OutputState = kOutputStopped;
    }
    void ShowPane(int b, int instanceId, bool started = true)
    {
        // Written to the previous set, because that is where RenderMainWindow reads the pane
        // records.
        PaneRecord& r = first.m_pPrevParSet->panes[b];
        r.shown = 1;
        r.started = started ? 1 : 0;
        r.instance_id = instanceId;
        r.pane_type = kType;
    }
    int Claims()
    {
        // The sum over the fixture's four slots; 0 after a pass means that no claim was left
        // behind.
        int n = 0;
        for (int i = 0; i < 4; ++i)
            n += further.m_Pool.Slot(i).display_claims.load();
        return n;
    }

    MxAvRecorderDemo first;
    MxAvRecorderDemo further;
    std::shared_ptr<MemorySurface> surface = std::make_shared<MemorySurface>();
};

} // namespace

TEST_F(Render, ServingInstanceFoundAsTheOutputFindsIt)
{
    // Two contexts carry the same type so that the choice between them is tested; context 6 has
    // another type and must not win by being later.
    further.m_InputContexts[3].active = kType;
    further.m_InputContexts[5].active = kType;
    further.m_InputContexts[6].active = 9;
    struct Case
    {
        const char* name;
        int instance_id;
        int type;
        int output_state;
        MxAvRecorderDemo* instance;
        int context;
    };
    // The first row matches in full, and each other row spoils one condition. The expected
    // fallback is then the first instance with context 2, the pane's own number.
    const Case cases[] = {
        {"last matching context", 1, kType, kOutputRunning, &further, 5},
        {"no context of the type", 1, 7, kOutputRunning, &first, 2},
        {"instance not running", 1, kType, kOutputStopping, &first, 2},
        {"no instance 0", 0, kType, kOutputRunning, &first, 2},
        {"instance 2 not made", 2, kType, kOutputRunning, &first, 2},
        {"no instance 7", 7, kType, kOutputRunning, &first, 2},
        {"negative", -4, kType, kOutputRunning, &first, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        first.m_pPrevParSet->panes[2].instance_id = c.instance_id;
        first.m_pPrevParSet->panes[2].pane_type = c.type;
        further.m_OutputState = c.output_state;
        const PaneServer s = FindPaneServer(first, *first.m_pPrevParSet, 2);
        EXPECT_EQ(s.instance, c.instance);
        EXPECT_EQ(s.context, c.context);
    }
    // Of the ids below, 2 and 6 are in range but not made; 0, 7, 11 and -1 are out of range.
    EXPECT_EQ(InstanceById(first, 1), &further);
    for (int id : {0, 2, 6, 7, 11, -1})
        EXPECT_EQ(InstanceById(first, id), nullptr) << id;
}

TEST_F(Render, DrawsTheHeadOfTheServingListAndReleasesIt)
{
    ShowPane(1, 1);
    // Pane 1 is served by context 2 here, so mixing up pane and context numbers would show.
    further.m_InputContexts[2].active = kType;
    further.m_Pool.m_PaneLists[2] = {1, 3};
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 20) << "slot 1 is the head";
    EXPECT_EQ(surface->Y(31, 15), 20);
    EXPECT_EQ(surface->Y(40, 0), 0) << "outside the pane: black from the new texture";
    EXPECT_EQ(Claims(), 0);
    // Slot 1 holds frame 40 + 1.
    EXPECT_EQ(first.m_VideoPosition.load(), 41);
    EXPECT_EQ(surface->presents, 1);
    EXPECT_TRUE(surface->copied);
    EXPECT_EQ(further.m_Pool.m_PaneLists[2].size(), 2u) << "drawing leaves the list as it is";

    // While it relays out, the texture is presented without being copied.
    RenderMainWindow(first, 1);
    EXPECT_FALSE(surface->copied);
}

TEST_F(Render, BlackWithoutAFrameOrARunningInstance)
{
    ShowPane(1, 1);
    further.m_InputContexts[1].active = kType;
    // The first pass makes the picture and blackens all of it. The fill with 77 comes afterwards,
    // so that the next pass shows exactly which samples it writes.
    RenderMainWindow(first, 0);
    std::memset(surface->y.data(), 77, surface->y.size());
    std::memset(surface->u.data(), 77, surface->u.size());

    RenderMainWindow(first, 0); // empty list
    EXPECT_EQ(surface->Y(0, 0), 0);
    EXPECT_EQ(surface->Y(31, 15), 0);
    EXPECT_EQ(surface->U(0, 0), 128);
    EXPECT_EQ(surface->Y(33, 0), 77) << "only the pane's area";

    std::memset(surface->y.data(), 77, surface->y.size());
    further.m_Pool.m_PaneLists[1] = {2};
    // The output state still says running, so FindPaneServer keeps choosing this instance. The
    // missing thread alone must keep the queued slot 2 from being drawn.
    further.m_pInputThread.reset();
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 0) << "instance not running";
    EXPECT_EQ(Claims(), 0);

    // A pane whose rectangle reaches past the window is cut at its edge.
    first.m_InputContexts[1].rect_pixels[2] = 100000;
    // The area is cut at 128 - 2 = 126 columns and 72 - 2 = 70 rows. Sample 125, 69 is the last
    // one blackened and 127, 71 keeps its 77.
    first.m_InputContexts[1].rect_pixels[3] = 100000;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(125, 69), 0);
    EXPECT_EQ(surface->Y(127, 71), 77);
}

TEST_F(Render, WhichPanesAreDrawn)
{
    further.m_InputContexts[1].active = kType;
    further.m_Pool.m_PaneLists[1] = {0};
    // Shown but not started, with a frame waiting in the list.
    ShowPane(1, 1, false);
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 0) << "Input Select draws started panes only";
    first.m_pPrevParSet->ribbon_category = 1;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 10) << "other categories draw every shown pane";
    first.m_pPrevParSet->panes[1].shown = 0;
    // A pane that is not shown is passed over entirely: its area is not even blackened, so the 77
    // stays.
    std::memset(surface->y.data(), 77, surface->y.size());
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 77);
}

TEST_F(Render, TextureRemadeOnResizeAndClearedOnRequest)
{
    RenderMainWindow(first, 0);
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->makes, 1);
    // The width alone changes, which is enough for a new picture.
    first.m_MainWidth = 256;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->makes, 2);
    EXPECT_EQ(surface->width, 256);

    // No pane is shown, so nothing but a clear can overwrite the 99.
    std::memset(surface->y.data(), 99, surface->y.size());
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(200, 50), 99);
    first.m_ClearRequest = 1;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(200, 50), 0);
    EXPECT_EQ(surface->U(200, 50), 128);
    // The request is used up by the pass that served it.
    EXPECT_EQ(first.m_ClearRequest, 0);

    // A window of no size (minimised, not yet shown) is not drawn.
    const int presents = surface->presents;
    // The pass must stop before Prepare and Present, so neither count moves.
    first.m_MainHeight = 0;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->presents, presents);
    EXPECT_EQ(surface->makes, 2);
}

TEST_F(Render, MarkedPaneGetsAWhiteFrameWhenNotAlone)
{
    further.m_InputContexts[1].active = kType;
    further.m_Pool.m_PaneLists[1] = {0};
    ShowPane(1, 1);
    first.m_MarkedPane = 1;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 10) << "a lone pane has no frame";

    // A second shown pane raises the count to 2, and the mark on pane 1 becomes visible even
    // though pane 2 has no picture.
    ShowPane(2, 0); // served by the first instance, which runs nothing: black
    RenderMainWindow(first, 0);
    // The frame is 250 at the corners and in column 1, while the sample at 8, 8 keeps the
    // picture's 10.
    EXPECT_EQ(surface->Y(0, 0), 250);
    EXPECT_EQ(surface->Y(1, 8), 250);
    EXPECT_EQ(surface->Y(31, 15), 250);
    EXPECT_EQ(surface->Y(8, 8), 10);
    EXPECT_EQ(surface->Y(64, 0), 0);

    // The mark is drawn with the copy of a picture. Pane 2 has none and stays black, and pane 1
    // shows slot 3's 40 in its corner without a frame.
    first.m_MarkedPane = 2;
    further.m_Pool.m_PaneLists[1] = {3};
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 40);
}

TEST_F(Render, FramesBehindTheAudioAreDropped)
{
    struct Case
    {
        int64_t audio;
        std::deque<int> expected; // slots 0..3 hold frames 40..43
    };
    const Case cases[] = {
        {45, {3}},          // 5 and 4 behind go, 3 behind goes and stops
        {43, {1, 2, 3}},    // 3 behind: dropped, then stop
        {42, {0, 1, 2, 3}}, // 2 behind stays
        {41, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        // Refilled for each case, since the call removes entries from the list itself.
        further.m_Pool.m_PaneLists[1] = {0, 1, 2, 3};
        DropFramesBehindAudio(further.m_Pool, 1, c.audio);
        EXPECT_EQ(further.m_Pool.m_PaneLists[1], c.expected) << c.audio;
    }
    // Frames 40 and 43 are 10 and 7 behind 50. Neither is exactly 3 behind, so nothing stops the
    // loop before the list is empty.
    further.m_Pool.m_PaneLists[1] = {0, 3};
    DropFramesBehindAudio(further.m_Pool, 1, 50);
    EXPECT_TRUE(further.m_Pool.m_PaneLists[1].empty());
    // A list number out of range has to return without touching a list.
    DropFramesBehindAudio(further.m_Pool, 99, 50);

    // The rule runs only for an instance that fed the audio with its last frame.
    further.m_InputContexts[1].active = kType;
    ShowPane(1, 1);
    // The same position as in the first case above. Without m_AudioFed the head stays slot 0, luma
    // 10; with it slots 0 to 2 are dropped and slot 3 gives 40.
    first.m_AudioPosition = 45;
    further.m_Pool.m_PaneLists[1] = {0, 1, 2, 3};
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 10);
    further.m_AudioFed = 1;
    RenderMainWindow(first, 0);
    EXPECT_EQ(surface->Y(0, 0), 40);
}

TEST_F(Render, LayoutEditModeDrawsIntoThePaneWindow)
{
    auto windows = std::make_shared<PaneWindowsDouble>();
    first.m_PaneWindowSystem = windows;
    // The pane needs a window of its own, as RenderPaneWindow returns early for a record without
    // one.
    windows->Give(first.m_PaneWindows[1], 1);
    further.m_InputContexts[1].active = kType;
    further.m_Pool.m_PaneLists[1] = {0};
    ShowPane(1, 1);
    // The switch to edit mode is read from the current set, while the pane records come from the
    // previous one.
    first.m_pCurParSet->layout_modify = 1;
    RenderMainWindow(first, 0);
    EXPECT_EQ(windows->Of(first.m_PaneWindows[1]).presents, 1);
    EXPECT_EQ(windows->Of(first.m_PaneWindows[1]).presented_width, 32);
    EXPECT_EQ(surface->Y(0, 0), 0) << "nothing in the main picture";
    EXPECT_EQ(windows->pumps, 1);
    EXPECT_EQ(Claims(), 0);
}

namespace
{

constexpr int kDrawCode = 12;

// Paints the whole pane picture with one luma value taken from the frame number.
int PaintFrameNumber(SubAnalyser&, AnalysisBuffer& buffer, int k)
{
    PanePicture& p = buffer.pane_pictures[k];
    if (!p.data)
        return 0;
    // Luma runs from 16 to 215, so it never equals the black of 0; frame 150 gives 166.
    // Neighbouring frames differ, which makes a mixture of two visible.
    const uint8_t luma = static_cast<uint8_t>(16 + buffer.frame_number % 200);
    for (int i = 0; i < p.width * p.height; i += 2)
    {
        // Two pixels take four bytes, chroma at 0 and 2 and luma at 1 and 3, so pixel i starts at
        // byte 2 * i.
        uint8_t* px = p.data.get() + static_cast<size_t>(i) * 2;
        px[0] = 128;
        px[1] = luma;
        px[2] = 128;
        px[3] = luma;
    }
    return 1;
}

} // namespace

// The intake, the worker threads and the composition of one instance at once: no picture is drawn
// while it is rewritten (ThreadSanitizer checks the access, the test that no pane is torn).
TEST_F(Render, IntakeWorkersAndCompositionTogether)
{
    // The driver table outlives this test, so the entry for the code is saved here and put back at
    // the end.
    const RenderDriver saved = FindRenderDriver(kDrawCode);
    RegisterRenderDriver(kDrawCode, PaintFrameNumber);
    {
        PipelineHarness h(0);
        ASSERT_TRUE(further.m_Pool.MakeSlots(0, false));
        // The harness's pipeline fills the further instance's pool, the same one the composition
        // claims its slots from.
        h.pipeline->pool = &further.m_Pool;
        h.pipeline->identity = 1;
        h.LinkPane(0, 1, kDrawCode);
        h.pipeline->contexts[0].raw = 1;
        h.pipeline->pane_window_size[1][0] = 64;
        h.pipeline->pane_window_size[1][1] = 36;
        // Every slot's picture gets the size of pane_window_size before the threads start.
        for (int i = 0; i < further.m_Pool.SlotsInUse(); ++i)
            ResizePanePicture(further.m_Pool.Buffer(i).pane_pictures[1], 64, 36);
        h.prev->panes[1].started = 1;
        ParSet* const ownPrev = first.m_pPrevParSet;
        ParSet* const ownCur = first.m_pCurParSet;
        // The composition now reads the pane records of the harness's sets. The first instance's
        // own pointers are kept for the way back.
        first.m_pPrevParSet = h.prev.get();
        first.m_pCurParSet = h.cur.get();
        further.m_InputContexts[1].active = kDrawCode;
        const int area[4] = {0, 0, 64, 36};
        std::copy(area, area + 4, first.m_InputContexts[1].rect_pixels);

        StackFrame frame;
        std::vector<uint16_t> words;
        SetRawFrame(frame, 87, words);
        ASSERT_TRUE(h.pipeline->StartGroups(1));
        PipelineThreadSet threads;
        ASSERT_TRUE(threads.Start(*h.pipeline, PipelineThreadSet::Source::Matrix));
        h.hold_clock = true;

        std::atomic<bool> done{false};
        std::thread intake([&] {
            // 150 frames with 2 ms between them give the composition at least 300 ms of overlap
            // with the writers.
            for (int n = 1; n <= 150; ++n)
            {
                OnNewRawFrame2Buffer(*h.pipeline, frame, 0, n);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            done = true;
        });
        int torn = 0, drawn = 0;
        // The composition stays on the test's thread and runs without a pause until the intake is
        // through.
        while (!done.load())
        {
            RenderMainWindow(first, 0);
            // A whole picture has one luma value, so two values in the area mean that it was
            // rewritten during the copy. The last two columns and rows of the 64 x 36 pane are
            // left out.
            torn += surface->Uniform(0, 0, 62, 34) ? 0 : 1;
            // Painted pictures start at 16 and black is 0, so this counts passes that really
            // showed a frame. Without it the test could pass on black alone.
            drawn += surface->Y(0, 0) >= 16 ? 1 : 0;
        }
        // The intake ends first, so no frame arrives while the workers are being stopped.
        intake.join();
        threads.Stop();
        first.m_pPrevParSet = ownPrev; // the harness's sets go first
        first.m_pCurParSet = ownCur;
        EXPECT_EQ(torn, 0);
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(Claims(), 0);
        // Only after the threads have stopped, because they work on the buffers of these slots.
        further.m_Pool.DestroySlots();
    }
    RegisterRenderDriver(kDrawCode, saved);
}
