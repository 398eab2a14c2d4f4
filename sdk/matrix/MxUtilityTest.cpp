/*
 * Tests the table and the logger on the one process-wide instance. Since its state outlives each
 * test, the fixture requires a use count of zero at the start and returns to it at the end. The
 * fixture's sink is called on the log thread and wakes the test thread waiting in WaitFor.
 */
#include "matrix/MxUtility.h"

#include <gtest/gtest.h>

#include <climits>

#include <kvapi/KvVidStd.h>

namespace {

TEST(MxUtility, EccTable)
{
    const MxUtility& u = MxUtility::Instance();
    EXPECT_EQ(u.GetEcc(0), 0);
    EXPECT_EQ(u.GetEcc(1), 0x1D); // x^8 = x^4 + x^3 + x^2 + 1
    // Twice the entry for 1, as 0x1D doubled stays below 0x100 and needs no reduction.
    EXPECT_EQ(u.GetEcc(2), 0x3A);
    EXPECT_EQ(u.GetEcc(0x40), 0x13); // x^14 mod the field polynomial
    EXPECT_EQ(u.GetEcc(0x80), 0x26);
}

} // namespace

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Collects the logger's output lines.
struct Sink
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;

    void operator()(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
        cv.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested under the mutex before waiting, so lines that arrived earlier
        // count; false after ten seconds.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() >= n; });
    }
};

struct LoggerTest : ::testing::Test
{
    MxUtility& u = MxUtility::Instance();
    Sink sink;

    void SetUp() override
    {
        ASSERT_EQ(u.GetUseCount(), 0);
        u.GetLogger().SetOutput([this](const char* t) { sink(t); });
    }
    void TearDown() override
    {
        // The last release ends the log thread, so the sink is out of use before the output is
        // replaced and the fixture destroyed.
        while (u.GetUseCount() > 0)
            u.Release();
        u.GetLogger().SetOutput([](const char*) {});
    }
};

TEST_F(LoggerTest, UseCountStartsAndStopsTheThread)
{
    EXPECT_FALSE(u.GetLogger().IsRunning());
    u.AddRef();
    u.AddRef();
    EXPECT_TRUE(u.GetLogger().IsRunning());
    EXPECT_EQ(u.GetLogger().GetName(), "Mx Log Thread");
    u.Release();
    EXPECT_TRUE(u.GetLogger().IsRunning());
    u.Release();
    EXPECT_FALSE(u.GetLogger().IsRunning());
    u.Release(); // unmatched: nothing happens
    EXPECT_EQ(u.GetUseCount(), 0);
    u.AddRef();
    EXPECT_TRUE(u.GetLogger().IsRunning()); // restartable
}

TEST_F(LoggerTest, LinesReachTheOutputInOrder)
{
    u.AddRef();
    EXPECT_EQ(u.Log(0, 1, "Source\\MxThread2", 42, "frame %d late", 7), 0); // level 1 above 0
    EXPECT_GT(u.Log(2, 2, "Source\\MxControlThread", 120, "recovered %s", "input 1"), 0);
    EXPECT_GT(u.Log(0, 0, "Source\\MxThread", 9, "%s", std::string(2000, 'x').c_str()), 0);
    // Two lines, not three: the first call was filtered by its level.
    ASSERT_TRUE(sink.WaitFor(2));
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_EQ(sink.lines.size(), 2u);
    const std::string& first = sink.lines[0];
    EXPECT_EQ(first.rfind("Source\\MxControlThread(120): [", 0), 0u);
    EXPECT_NE(first.find(" ms] recovered input 1\n"), std::string::npos);
    EXPECT_EQ(sink.lines[1].size(), 1023u); // cut to 1,024 bytes with the NUL, newline kept
    EXPECT_EQ(sink.lines[1].back(), '\n');
}

TEST_F(LoggerTest, LinesWithoutARunningThreadAreDropped)
{
    // Log returns the length it formatted even when the logger then drops the line.
    EXPECT_GT(u.Log(0, 0, "Source\\MxThread", 1, "nobody listens"), 0);
    u.AddRef();
    u.Log(0, 0, "Source\\MxThread", 2, "heard");
    ASSERT_TRUE(sink.WaitFor(1));
    // Released before the sink's mutex is taken: the stop waits for the log thread, which may need
    // that mutex to deliver a line.
    u.Release();
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("heard"), std::string::npos);
}

} // namespace
