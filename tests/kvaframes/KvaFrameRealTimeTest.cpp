// The default card in real time: a thread playing the engine waits for every frame of port 1 and
// transfers it; nothing is missed and the stamps keep the period.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"

namespace {

TEST(KvaFrameRealTime, TenSecondsOfTheDefaultCardWithoutAMissedFrame)
{
    if (kTestSanitized)
        GTEST_SKIP() << "a sanitizer's build cannot keep the pace of real time";
    ASSERT_TRUE(SimHardware::InstallDefault());
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
    ASSERT_EQ(hal.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    // The analyser's video row of field 1 and the HANC of the frame.
    const TestRegion video{2, 21, 540, 10, false, false, false, 1, false, 4800};
    const TestRegion hanc{1, 1, 1125, 16, false, false, false, 1, true, -1};
    auto* mem = static_cast<uint8_t*>(std::aligned_alloc(32, 3240000));
    // Ten seconds after a second of warm-up (the first frames made, the memory touched).
    constexpr int kWarmUp = 25, kFrames = 250;
    std::vector<int64_t> frames, starts, ends;
    int64_t next = -1;
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (static_cast<int>(frames.size()) < kWarmUp + kFrames && std::chrono::steady_clock::now() < give) {
        int64_t buffer = -1, start = 0, end = 0, value = next;
        int field = 0;
        const KVAPI_RESULT r = hal.WaitFrameInterrupt(0, buffer, 200, start, end, value, field);
        ASSERT_EQ(r, KVAPI_OK);
        ASSERT_EQ(hal.FrameCmd20(static_cast<int>((frames.size() + 2) % 16), 1), KVAPI_OK);
        for (const TestRegion* region : {&video, &hanc}) {
            int size = 3240000;
            ASSERT_EQ(hal.DmaReadFrame(mem, size, TestPars(buffer, *region)), KVAPI_OK);
        }
        frames.push_back(value);
        starts.push_back(start);
        ends.push_back(end);
        next = value + 1;
    }
    std::free(mem);
    ASSERT_EQ(static_cast<int>(frames.size()), kWarmUp + kFrames);
    frames.erase(frames.begin(), frames.begin() + kWarmUp);
    starts.erase(starts.begin(), starts.begin() + kWarmUp);
    ends.erase(ends.begin(), ends.begin() + kWarmUp);
    const double allowed = 2160000.0 * 200e-6 + 54.0;  // 200 ppm of a period and 1 us
    for (size_t k = 1; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k], frames[k - 1] + 1) << k;
        EXPECT_NEAR(static_cast<double>(starts[k] - starts[k - 1]), 2160000.0, allowed) << k;
        EXPECT_NEAR(static_cast<double>(ends[k] - starts[k]), 2160000.0, allowed) << k;
    }
    hal.Close();
    SimHardware::RemoveAll();
}

}  // namespace
