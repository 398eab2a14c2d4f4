/*
 * Checks the sample ranges, the idle accounting, the time formats and the exact report text. The
 * fixture installs a clock that moves only when a test changes g_NowUs, so durations are exact and
 * no test has to wait. The format test runs without the fixture because it reads no clock.
 */
#include "matrix/MxProfile.h"

#include <gtest/gtest.h>

namespace {

uint64_t g_NowUs = 0;
uint64_t TestClock() { return g_NowUs; }

struct ProfileTest : ::testing::Test
{
    void SetUp() override
    {
        // The variable outlives each test, so every test sets it back to the same start.
        g_NowUs = 1000000;
        MxProfile::SetClock(&TestClock);
    }
    // Null brings back the steady clock; otherwise code run after the test would keep reading the
    // stepped one.
    void TearDown() override { MxProfile::SetClock(nullptr); }
};

TEST_F(ProfileTest, FirstHundredSamplesAreKeptApart)
{
    MxProfile p;
    EXPECT_EQ(p.Elapsed(false).Smallest(), 0u);
    EXPECT_EQ(p.Elapsed(false).Average(), 0u);
    // Values 2000..2099 make the smallest and largest show that both the first and the last of the
    // 100 landed in the first range.
    for (int i = 0; i < 100; ++i)
        p.AddSample(2000 + static_cast<uint64_t>(i), 0);
    EXPECT_EQ(p.Elapsed(true).m_Count, 0u);
    EXPECT_EQ(p.AddSample(500, 100), 400u);
    EXPECT_EQ(p.AddSample(700, 900), 0u); // more idle than elapsed: all idle
    EXPECT_EQ(p.Elapsed(false).m_Count, 100u);
    EXPECT_EQ(p.Elapsed(false).m_Min, 2000u);
    EXPECT_EQ(p.Elapsed(false).m_Max, 2099u);
    EXPECT_EQ(p.Elapsed(true).m_Count, 2u);
    // Busy times are 400 and 0, while the elapsed average below is (500 + 700) / 2 = 600.
    EXPECT_EQ(p.Busy(true).m_Sum, 400u);
    EXPECT_EQ(p.Elapsed(true).Average(), 600u);
    p.Reset();
    EXPECT_EQ(p.Elapsed(false).m_Count, 0u);
    EXPECT_FALSE(p.HadIdle());
}

TEST_F(ProfileTest, StartStopAndPauses)
{
    MxProfile p;
    p.Start();
    g_NowUs += 5000;
    p.Stop();
    EXPECT_FALSE(p.HadIdle());
    EXPECT_EQ(p.Elapsed(false).m_Sum, 5000u);

    p.Start();
    g_NowUs += 1000;
    p.Pause();
    g_NowUs += 3000;
    p.Resume();
    g_NowUs += 1000;
    p.Pause();
    g_NowUs += 500; // still paused at the stop
    p.Stop();
    EXPECT_TRUE(p.HadIdle());
    // Elapsed is 1000 + 3000 + 1000 + 500 = 5500; idle is 3000 + 500, which leaves 2000 busy.
    EXPECT_EQ(p.Elapsed(false).m_Max, 5500u);
    EXPECT_EQ(p.Busy(false).m_Min, 2000u);

    p.Start();
    g_NowUs += 800;
    p.Stop(300); // a given idle time wins
    // One busy time per frame: 5000 without a pause, 2000 with two pauses, and 800 - 300 = 500.
    EXPECT_EQ(p.Busy(false).m_Sum, 5000u + 2000u + 500u);
}

TEST(MxProfileReport, TimesAndCentring)
{
    struct Case { double ms; bool sec; const char* text; };
    const Case cases[] = {
        {400000, false, "6.7min"}, {90000, false, "90s"}, {2500, false, "2.5s"},
        {600, false, "0.60s"},     {12.345, false, "12.35"}, {12.345, true, "0.01s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MxFormatProfileTime(c.ms, c.sec), c.text) << c.ms;
    EXPECT_EQ(MxCentre("row", 5), " row ");
    EXPECT_EQ(MxCentre("avg", 9), "   avg   ");
    EXPECT_EQ(MxCentre("ab", 5), "  ab ");
    EXPECT_EQ(MxCentre("toolongtext", 5), "toolongtext");
}

TEST_F(ProfileTest, ReportTable)
{
    MxProfile dma, decode, phase;
    // One sample more than the first range holds, to get the second line: the totals are 300 ms
    // (0.30s) and 3 ms (0.00s).
    for (int i = 0; i < 101; ++i)
        decode.AddSample(3000, 0);
    dma.Start();
    g_NowUs += 1000;
    // Busy is 1000 - 250 = 750 us, printed as 0.75 with the elapsed 1.00 in brackets.
    dma.Stop(250); // with idle time: busy figures, elapsed in brackets
    phase.AddSample(16000, 0);
    MxProfileRow row;
    row.m_Row = 0;
    // The same profile serves as the stage and as its own DMA entry, so the two lines must show
    // equal figures.
    row.m_Stages.push_back({"IN-DMA", &dma, {&dma}});
    row.m_Stages.push_back({"DECODE", &decode, {}});
    const std::string r = MxFormatProfilingReport(1, 1, 4, {row}, {&phase});
    const std::string rule(99, '=');
    const std::string expect =
        "\n" + rule + "\n" +
        "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n"
        "==\n"
        "== Config: #rows=1, #phases=1, delay=4\n"
        "\n"
        " row    phase     avg     (+idle)     max     (+idle)     min     (+idle)     tot       #frames    \n"
        "  1    IN-DMA     0.75     (1.00)     0.75     (1.00)     0.75     (1.00)    0.00s        1..1     \n"
        "       - DMA      0.75     (1.00)     0.75     (1.00)     0.75     (1.00)    0.00s        1..1     \n"
        "       DECODE     3.00                3.00                3.00               0.30s       1..100    \n"
        "                  3.00                3.00                3.00               0.00s      101..101   \n"
        "\n"
        "  -    PHASE-0   16.00               16.00               16.00               0.02s        1..1     \n"
        "\n" +
        rule + "\n";
    EXPECT_EQ(r, expect);
}

} // namespace
