/*
 * Checks the log object through sinks that collect its output in vectors, so nothing reaches
 * standard error or syslog. The fixture passes itself as the sink context, and the static capture
 * functions cast it back to find the vectors. Covered are the threshold, the cutting of long
 * lines, the debug switch, event sources and priorities, and whole lines from two threads at once.
 * A last test without the fixture checks the object factories.
 */
#include "os/posix/XpLogPosix.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/Xp.h"
#include "os/posix/XpCritSecPosix.h"

namespace {

class XpLogTest : public ::testing::Test {
protected:
    XpLogTest()
    {
        auto* cs = new XpCritSecPosix;
        // The log takes over the lock and expects it initialised, so this comes before the
        // constructor call.
        cs->Init();
        log = std::make_unique<XpLogPosix>(cs);
        log->SetSinks(&CaptureText, &CaptureEvent, this);
        // Set explicitly, so the result does not depend on KVAPI_DEBUG_OUTPUT in the environment
        // of the test run.
        log->SetDebugOutput(true);
    }

    static void CaptureText(void* self, const char* text)
    {
        auto* t = static_cast<XpLogTest*>(self);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->lines.emplace_back(text);
    }
    static void CaptureEvent(void* self, int priority, const char* text)
    {
        auto* t = static_cast<XpLogTest*>(self);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->events.emplace_back(priority, text);
    }

    // Log takes a va_list, which only a variadic function can build. The fixed file and line give
    // every message the 18-character prefix "KvDevice.cpp(42): ".
    KVAPI_RESULT LogLine(int level, int threshold, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const KVAPI_RESULT r = log->Log(level, threshold, "KvDevice.cpp", 42, format, args);
        va_end(args);
        return r;
    }

    std::unique_ptr<XpLogPosix> log;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::pair<int, std::string>> events;
};

TEST_F(XpLogTest, WritesLinesAtOrAboveTheThreshold)
{
    // A level below the threshold is dropped but still counts as success; a level equal to it, as
    // in the next call, is written.
    EXPECT_EQ(LogLine(2, 3, "dropped %d", 1), KVAPI_OK);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(LogLine(3, 3, "attach %s: %d", "KVA-1", 7), KVAPI_OK);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "KvDevice.cpp(42): attach KVA-1: 7\n");
}

TEST_F(XpLogTest, LongMessagesAreCutButKeepTheirNewline)
{
    const std::string big(3000, 'x');
    EXPECT_EQ(LogLine(1, 0, "%s", big.c_str()), KVAPI_OK);
    ASSERT_EQ(lines.size(), 1u);
    // The buffer holds 1000 bytes and the terminator is not counted: 998 characters of prefix and
    // message plus the newline.
    EXPECT_EQ(lines[0].size(), 999u);
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(lines[0].rfind("KvDevice.cpp(42): xxx", 0), 0u);
}

TEST_F(XpLogTest, NothingIsWrittenWhileTheDebugOutputIsOff)
{
    log->SetDebugOutput(false);
    LogLine(5, 0, "quiet");
    // Output is called directly here because it tests the switch itself, not only on the way from
    // Log.
    log->Output("quiet too\n");
    EXPECT_TRUE(lines.empty());
}

TEST_F(XpLogTest, EventSourceNameMustFit)
{
    // The longest name that fits, 99 characters and the terminator in a buffer of 100.
    EXPECT_EQ(log->SetEventSource(std::string(99, 's').c_str(), 0), KVAPI_OK);
    EXPECT_EQ(log->SetEventSource(std::string(100, 's').c_str(), 0), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(log->SetEventSource("Zivra", 1), KVAPI_E_INVALID_ARG);
}

TEST_F(XpLogTest, EventTypeFollowsTheTopBitsOfTheIdentifier)
{
    // The null in the middle must be skipped without leaving a second space, as the expected text
    // further down shows.
    const char* strings[] = {"port 2", nullptr, "lost"};
    EXPECT_EQ(log->ReportEvent(0xC0000001u, 3, strings), 0);  // no source yet
    ASSERT_EQ(log->SetEventSource("Zivra", 0), KVAPI_OK);
    struct Case {
        // The top two bits select the type: 11 is an error, 10 a warning, 01 information and 00
        // success.
        uint32_t id;
        int priority;
    } cases[] = {{0xC0000001u, LOG_ERR}, {0x80000002u, LOG_WARNING}, {0x40000003u, LOG_INFO},
                 {0x00000004u, LOG_NOTICE}};
    for (const auto& c : cases)
        EXPECT_NE(log->ReportEvent(c.id, 3, strings), 0);
    ASSERT_EQ(events.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(events[i].first, cases[i].priority) << i;
    EXPECT_EQ(events[0].second, "Zivra: [event 0xC0000001] port 2 lost");
    // A negative count with no strings is still a valid event and is reported with its header
    // alone.
    EXPECT_NE(log->ReportEvent(1, -5, nullptr), 0);
}

void LogAt(XpLogPosix* log, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log->Log(1, 0, "Worker.cpp", line, format, args);
    va_end(args);
}

void LogFromThread(void* p)
{
    for (int i = 0; i < 300; ++i)
        LogAt(static_cast<XpLogPosix*>(p), i, "one whole line from a %s", "worker");
}

TEST_F(XpLogTest, LinesOfDifferentThreadsDoNotInterleave)
{
    std::unique_ptr<IXpThread> a(GetXp()->CreateThread()), b(GetXp()->CreateThread());
    ASSERT_EQ(a->Start(&LogFromThread, log.get()), KVAPI_OK);
    ASSERT_EQ(b->Start(&LogFromThread, log.get()), KVAPI_OK);
    a->Close();
    b->Close();
    // Two threads write 300 lines each. The vector is read without the fixture's mutex, so both
    // threads must have ended by now.
    ASSERT_EQ(lines.size(), 600u);
    for (const auto& l : lines) {
        ASSERT_EQ(l.rfind("Worker.cpp(", 0), 0u) << l;
        // The match includes the newline, so a line broken up by the other thread would fail here.
        ASSERT_NE(l.find("): one whole line from a worker\n"), std::string::npos) << l;
    }
}

TEST(Xp, FactoriesMakeDistinctObjectsDeletedInAnyOrder)
{
    Xp* xp = GetXp();
    ASSERT_NE(xp, nullptr);
    EXPECT_EQ(GetXp(), xp);
    IXpEvent* e1 = xp->CreateEvent();
    IXpEvent* e2 = xp->CreateEvent();
    IXpThread* t1 = xp->CreateThread();
    IXpThread* t2 = xp->CreateThread();
    ASSERT_TRUE(e1 && e2 && t1 && t2);
    EXPECT_NE(e1, e2);
    EXPECT_NE(t1, t2);
    // Events and threads are deleted alternately and not in the order of creation, to show that
    // none depends on another.
    delete e1;
    delete t2;
    delete e2;
    delete t1;
}

}  // namespace
