// File playback end to end: a recording of the generator is read by the file-input thread, taken
// in by the intake and carried by the worker threads to the pane lists, in stepped time.

#include "engine/PipelineThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/CReadKvsdi.h"
#include "engine/PipelineTestSupport.h"
#include "engine/RenderSwitch.h"

#include "TestScale.h"

namespace {

// A word the file thread publishes while it runs.
int64_t Published(int64_t& word) { return std::atomic_ref<int64_t>(word).load(std::memory_order_relaxed); }

class FileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = FindRenderDriver(kCheckCode);
        RegisterRenderDriver(kCheckCode, CheckExpectedFrame);
    }
    void TearDown() override
    {
        threads.Stop();
        RegisterRenderDriver(kCheckCode, m_Saved);
    }

    void Play(const std::string& path)
    {
        h = std::make_unique<PipelineHarness>(0);
        h->LinkPane(0, 1, kCheckCode, 1000);
        AnalyserPipeline& P = *h->pipeline;
        P.assigned_pane = 1;
        P.file_path = std::u16string(path.begin(), path.end());
        P.scan_contexts = [] { return 1; };
        h->drain_on_sleep = true;
        ASSERT_TRUE(P.StartGroups(2));
        ASSERT_TRUE(threads.Start(P, PipelineThreadSet::Source::File));
    }
    // Waits until the thread published frame index `index`.
    bool WaitForIndex(int64_t index)
    {
        // A bound against a hang only: a sanitized build on a loaded machine takes seconds for the frames.
        for (int i = 0; i < 60000; ++i) {
            if (Published(h->cur->Stat().file_frame_index) >= index)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TempFolder folder;
    std::unique_ptr<PipelineHarness> h;
    PipelineThreadSet threads;

private:
    RenderDriver m_Saved = nullptr;
};

// A standard's 16-bit recording, and for SD its losslessly compressed one, which must play the very
// words of the 16-bit one.
struct Recordings
{
    const char* name;
    const char* std;
    int frames;
    bool compressedToo;
};

class FileRecordings : public FileInput, public ::testing::WithParamInterface<Recordings>
{
};

TEST_P(FileRecordings, ReachTheSlotsExactlyAndInOrder)
{
    const Recordings& r = GetParam();
    std::vector<std::string> forms{"16bit"};
    if (r.compressedToo)
        forms.push_back("compressed");
    const int frames = r.frames;
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const std::string path = folder.File(std::string(r.name) + "-" + form + ".kvsdi");
        const std::string args = std::string("--std ") + r.std + (form == "16bit" ? " --bits 16" : " --compressed");
        ASSERT_TRUE(GenerateRecording(path, args + " --frames " + std::to_string(frames)));
        {
            std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
            // The compressed recording is checked against the 16-bit one's frames.
            if (form == "16bit") {
                ASSERT_TRUE(LoadRecordingFrames(path, ExpectedFrames().frames, ExpectedFrames().info));
            }
            ASSERT_EQ(ExpectedFrames().frames.size(), static_cast<size_t>(frames));
            ExpectedFrames().seen.clear();
            ExpectedFrames().mismatches = 0;
            ExpectedFrames().geometry_errors = 0;
        }
        Play(path);
        const bool reached = WaitForIndex(frames - 1);
        if (!reached) {
            for (const auto& line : h->Logs())
                std::fprintf(stderr, "%s", line.c_str());
            std::fprintf(stderr, "index %lld inpipe %d\n", (long long)Published(h->cur->Stat().file_frame_index), h->InPipeline());
        }
        ASSERT_TRUE(reached);
        // The last frame is read; let it through before stopping.
        for (int i = 0; i < 2000 && h->InPipeline() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads.Stop();

        std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
        ASSERT_GE(ExpectedFrames().seen.size(), static_cast<size_t>(frames - 1));
        for (size_t i = 0; i < ExpectedFrames().seen.size() && i < static_cast<size_t>(frames); ++i)
            EXPECT_EQ(ExpectedFrames().seen[i], static_cast<int64_t>(i)) << "frames in order";
        EXPECT_EQ(ExpectedFrames().mismatches, 0);
        EXPECT_EQ(ExpectedFrames().geometry_errors, 0);
        const StatInfo_& I = h->cur->Stat();
        const int fps = static_cast<int>(ExpectedFrames().info.m_Fps + 0.1);
        EXPECT_EQ(I.analysis_rate, fps);
        EXPECT_EQ(I.frames_dropped, 0);
        EXPECT_EQ(I.frames_skipped, 0);
        EXPECT_EQ(I.file_frame_count, frames);
        EXPECT_EQ(I.file_playback, 0) << "cleared at the end";
        // Paced by the frame period in stepped time: 40 ms minus the elapsed time and 1 ms.
        const auto sleeps = h->Sleeps();
        ASSERT_FALSE(sleeps.empty());
        EXPECT_EQ(sleeps.front(), static_cast<int>(1000.0 / ExpectedFrames().info.m_Fps - 1.0));
    }
}

// Under a sanitizer 26 frames of 625 lines, as of 1080: still past the one-second window of 25 frames
// that the rate is counted over.
INSTANTIATE_TEST_SUITE_P(Files, FileRecordings,
                         ::testing::Values(Recordings{"625i50", "625I50", TestScaled(30, 26), true},
                                           Recordings{"1080i50", "1080I50", 26, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileInput, UnreadableFileRetriesAfterTwoMilliseconds)
{
    const std::string path = folder.File("missing.kvsdi");
    Play(path);
    for (int i = 0; i < 2000 && h->Sleeps().size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads.Stop();
    const auto sleeps = h->Sleeps();
    ASSERT_GE(sleeps.size(), 5u);
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](int ms) { return ms == 2; }));
    // A repeating error is logged at most once a second of (stepped) time.
    const int lines = h->CountLogs("KVSDI Frame was not queued");
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 1 + static_cast<int>(sleeps.size()) * 2 / 1000 + 1);
}

TEST_F(FileInput, FreezeReadsTheFrozenFrameAndANewPathReopens)
{
    const std::string first = folder.File("a.kvsdi");
    const std::string second = folder.File("b.kvsdi");
    ASSERT_TRUE(GenerateRecording(first, "--std 625I50 --bits 16 --frames 10"));
    ASSERT_TRUE(GenerateRecording(second, "--std 625I50 --bits 16 --frames 4"));
    {
        std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
        ASSERT_TRUE(LoadRecordingFrames(first, ExpectedFrames().frames, ExpectedFrames().info));
        ExpectedFrames().seen.clear();
    }
    h = std::make_unique<PipelineHarness>(0);
    h->LinkPane(0, 1, kCheckCode, 1000);
    AnalyserPipeline& P = *h->pipeline;
    P.file_path = std::u16string(first.begin(), first.end());
    P.scan_contexts = [] { return 1; };
    h->drain_on_sleep = true;
    // The frame-buffer position, while the freeze copy is set.
    h->prev->freeze_copy = 1;
    h->prev->frame_buffer_pos = 6;
    ASSERT_TRUE(P.StartGroups(1));
    ASSERT_TRUE(threads.Start(P, PipelineThreadSet::Source::File));
    for (int i = 0; i < 5000 && Published(h->cur->Stat().file_frame_index) != 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Published(h->cur->Stat().file_frame_index), 6);
    // m_FreezeFrame wins while the ANC log runs.
    h->cur->logging_mode = 1;
    h->cur->Stat().freeze_first = 3;
    P.freeze_frame = 3;
    for (int i = 0; i < 5000 && Published(h->cur->Stat().file_frame_index) != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Published(h->cur->Stat().file_frame_index), 3);
    // A new path closes the file and opens the other one.
    {
        std::lock_guard<std::mutex> lock(P.path_mutex);
        P.file_path = std::u16string(second.begin(), second.end());
    }
    for (int i = 0; i < 5000 && Published(h->cur->Stat().file_frame_count) != 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Published(h->cur->Stat().file_frame_count), 4);
    threads.Stop();
}

} // namespace
