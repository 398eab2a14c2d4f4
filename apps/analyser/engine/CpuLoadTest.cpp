#include "engine/CpuLoad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
class CpuLoadFile : public ::testing::Test
{
protected:
    std::string path = ::testing::TempDir() + "cpuload_" + std::to_string(getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    void Write(const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }
    void TearDown() override { std::remove(path.c_str()); }
};

// user nice system idle iowait irq softirq steal: total 1000, idle 600 + 100.
constexpr const char* kBoot = "cpu  100 50 150 600 100 0 0 0 0 0\ncpu0 1 2 3 4\nintr 5\n";
} // namespace

TEST(CpuLoadParse, AggregateLineOnly)
{
    CpuTimes t;
    ASSERT_TRUE(ParseProcStat(kBoot, t));
    EXPECT_EQ(t.total, 1000u);
    EXPECT_EQ(t.idle, 700u);
    // An older kernel with four fields has no iowait.
    ASSERT_TRUE(ParseProcStat("cpu 1 2 3 4\n", t));
    EXPECT_EQ(t.total, 10u);
    EXPECT_EQ(t.idle, 4u);
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 x 3 4\n", "cpu 1 2 3 -4\n", "intr 1 2 3 4\n"})
        EXPECT_FALSE(ParseProcStat(bad, t)) << bad;
}

TEST_F(CpuLoadFile, FirstCallSinceBootThenDeltas)
{
    CpuLoadMeter meter(path);
    Write(kBoot);
    EXPECT_FLOAT_EQ(meter.Sample(), 0.3f);
    // +200 total of which +50 idle: 75 % load.
    Write("cpu  200 50 200 650 100 0 0 0 0 0\n");
    EXPECT_FLOAT_EQ(meter.Sample(), 0.75f);
    // Nothing moved: the ratio is 0, so the load reads full.
    EXPECT_FLOAT_EQ(meter.Sample(), 1.0f);
    EXPECT_EQ(CpuLoadPercent(0.75f), 75);
}

TEST_F(CpuLoadFile, BackwardsCountersStayInRange)
{
    CpuLoadMeter meter(path);
    Write("cpu  100 0 100 800 0 0 0 0 0 0\n");
    meter.Sample();
    // Idle went backwards while the total grew.
    Write("cpu  300 0 100 700 0 0 0 0 0 0\n");
    float load = meter.Sample();
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 1.0f);
    // Idle grew by more than the total (the total went backwards).
    Write("cpu  100 0 100 900 0 0 0 0 0 0\n");
    load = meter.Sample();
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 1.0f);
}

TEST_F(CpuLoadFile, UnreadableOrMalformedGivesMinus100)
{
    CpuLoadMeter missing(path + ".none");
    EXPECT_EQ(CpuLoadPercent(missing.Sample()), -100);
    Write("garbage\n");
    CpuLoadMeter malformed(path);
    EXPECT_EQ(CpuLoadPercent(malformed.Sample()), -100);
}

TEST(CpuLoadSystem, ReadsProcStat)
{
    const float load = GetSystemCpuLoad();
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 1.0f);
}
