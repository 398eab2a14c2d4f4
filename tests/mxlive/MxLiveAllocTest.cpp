// Once the engine runs, the threads that decode frames and call the application allocate nothing
// per frame and make no driver requests: a live input runs for hours, and a request can block on the
// driver for as long as the card takes. This program's global operator new counts the allocations
// made on those threads while counting is on; the simulated driver counts requests by thread.

#include <gtest/gtest.h>

#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "MxLiveTestSupport.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "os/posix/XpThreadPosix.h"

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<int> g_Decode{0};
std::atomic<int> g_Callback{0};
// The system names of the threads counted, set before counting starts.
char g_DecodeName[16] = {};
char g_CallbackName[16] = {};
// The stack of the first counted allocation, printed when the test fails: an allocation seen only on
// a loaded machine then says where it came from.
void* g_FirstStack[32] = {};
std::atomic<int> g_FirstStackDepth{0};

void KeepFirstStack() noexcept
{
    int expected = 0;
    // -1 marks the slot as taken while the stack is written.
    if (!g_FirstStackDepth.compare_exchange_strong(expected, -1))
        return;
    g_FirstStackDepth.store(backtrace(g_FirstStack, 32));
}

void OnAllocation() noexcept
{
    if (!g_Counting.load(std::memory_order_relaxed))
        return;
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
        return;
    if (std::strcmp(name, g_DecodeName) == 0) {
        g_Decode.fetch_add(1, std::memory_order_relaxed);
        KeepFirstStack();
    } else if (std::strcmp(name, g_CallbackName) == 0) {
        g_Callback.fetch_add(1, std::memory_order_relaxed);
        KeepFirstStack();
    }
}
} // namespace

#include "core/CountingNewTestSupport.h"

namespace {

void CopyName(const std::string& full, char (&out)[16])
{
    const std::string shown = XpThreadPosix::SystemThreadName(full);
    std::strncpy(out, shown.c_str(), sizeof(out) - 1);
}

TEST(MxLiveAlloc, DecodeAndCallbackThreadsAllocateNothingAndMakeNoDriverRequestsPerFrame)
{
    // backtrace() loads its unwinder on its first call, which allocates: that happens here.
    void* warm[4];
    backtrace(warm, 4);
    CopyName("MX Input Decode", g_DecodeName);
    CopyName("MX CbThread 0.0", g_CallbackName);
    LiveEngine live;
    // The analyser's row, every section, and a callback that only records what it saw.
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1), KVAPI_OK);
    live.Reserve(1000);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    // Warm-up: every frame of the engine's pools has been through the path once (a pooled frame's
    // packet table and channel list grow on its first use), the parse contexts are made. The pools
    // are warm after about ten frames; under a sanitizer 24 keep a margin.
    ASSERT_TRUE(live.Run(kLiveSanitized ? 24 : 100));
    SimKvaDriver& driver = *SimHardware::Card(0);
    g_Decode = 0;
    g_Callback = 0;
    driver.ResetRequestsByThread();
    g_Counting = true;
    // Under a sanitizer 16 counted frames: once around the card's buffer ring.
    const bool ran = live.Run(kLiveSanitized ? 16 : 100);
    g_Counting = false;
    const std::map<std::string, int64_t> requests = driver.RequestsByThread();
    ASSERT_TRUE(ran);
    ASSERT_EQ(live.Stop(), KVAPI_OK);
    EXPECT_EQ(g_Decode.load(), 0);
    EXPECT_EQ(g_Callback.load(), 0);
    if (g_FirstStackDepth.load() > 0) {
        std::fputs("The first counted allocation came from:\n", stderr);
        backtrace_symbols_fd(g_FirstStack, g_FirstStackDepth.load(), 2);
    }
    auto count = [&](const char* name) {
        const auto it = requests.find(name);
        return it != requests.end() ? it->second : 0;
    };
    std::string seen;
    for (const auto& [name, n] : requests)
        seen += " [" + name + ": " + std::to_string(n) + "]";
    RecordProperty("driver_requests_by_thread", seen);
    EXPECT_EQ(count(g_DecodeName), 0) << seen;
    EXPECT_EQ(count(g_CallbackName), 0) << seen;
    // The count sees the engine: the interrupt thread waits for every frame through the driver.
    EXPECT_GT(count(XpThreadPosix::SystemThreadName("MX Input interrupt").c_str()), 0) << seen;
    live.ExpectConsecutive(true, true, true, false);
}

} // namespace
