// The input interrupt thread, one step at a time over channel doubles: the period window, the
// detection and its messages, and the port-skew check.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "matrix/MxThreadInpInt.h"
#include "matrix/MxThreadOutpInt.h"
#include "matrix/MxThreadTestSupport.h"

using namespace Hlm1_0;

namespace {

constexpr int64_t kPeriod = 2160000; // 1080i50 at 54 MHz

struct Logged
{
    std::vector<std::string> m_Lines;
    static void Observe(void* context, int, const char* text)
    {
        static_cast<Logged*>(context)->m_Lines.push_back(text);
    }
};

class InpIntTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Channels = {&m_First};
        m_Thread.SetChannels(m_Channels);
        m_Thread.SetLogObserver(&Logged::Observe, &m_Log);
    }
    // A frame whose interval is `interval` ticks, counted on from the last one.
    void Frame(int64_t interval, int64_t countStep = 1)
    {
        m_Count += countStep;
        m_End += interval;
        m_First.m_Waits.push_back({KVAPI_OK, m_Count % 16, m_End - interval, m_End, m_Count});
        m_Thread.RunOnce();
    }
    // Steps that time out until the pending detection has been taken (bounded).
    void FinishDetection()
    {
        for (int i = 0; i < 2000 && m_Thread.IsDetectionPending(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_Thread.RunOnce();
        }
        ASSERT_FALSE(m_Thread.IsDetectionPending());
    }

    ThreadTestDevice m_Device;
    ThreadTestChannel m_First{&m_Device, 1};
    std::vector<HdChannel*> m_Channels;
    MessageSink m_Sink;
    MxThreadInpInt m_Thread{&m_Sink, 3};
    Logged m_Log;
    int64_t m_Count = -1;
    int64_t m_End = 1000000;
};

TEST_F(InpIntTest, FirstInterruptAndMessageFields)
{
    ASSERT_EQ(m_Thread.Init(), KVAPI_OK);
    EXPECT_EQ(m_Thread.GetNominalPeriodUs(), 40000);
    Frame(kPeriod, 5); // the card's count at the first frame does not matter
    Frame(kPeriod, 3); // two missed interrupts
    const std::vector<MxControlMsg> m = m_Sink.Take();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].m_Code, MX_MSG_INPUT_FRAME);
    EXPECT_EQ(m[0].m_Index, 3);
    EXPECT_EQ(m[0].m_Count, 1);
    EXPECT_EQ(m[0].m_Time, m_End - kPeriod);
    EXPECT_EQ(m[1].m_Count, 3);
    EXPECT_EQ(m[1].m_BufIdx, m_Count % 16);
    EXPECT_EQ(m[1].m_Field, 1);
}

TEST_F(InpIntTest, MeanPeriodIsJudgedFromTheEleventhIntervalWithinTheTolerance)
{
    // Nominal 40,000 us: 200 ppm is 8 us, so 9 us off passes and 10 us off starts a detection.
    struct Case
    {
        int64_t m_OffUs;
        int m_Frames;
        int m_Detections;
    };
    for (const Case c : {Case{9, 30, 0}, Case{10, 10, 0}, Case{10, 11, 1}, Case{-10, 11, 1}})
    {
        SCOPED_TRACE(c.m_OffUs);
        SCOPED_TRACE(c.m_Frames);
        ThreadTestChannel channel(&m_Device);
        MxThreadInpInt thread(&m_Sink, 0);
        thread.SetChannels({&channel});
        ASSERT_EQ(thread.Init(), KVAPI_OK);
        int64_t end = 0;
        for (int i = 0; i < c.m_Frames; ++i)
        {
            end += kPeriod + c.m_OffUs * 54;
            channel.m_Waits.push_back({KVAPI_OK, i % 16, end - kPeriod - c.m_OffUs * 54, end, i});
            thread.RunOnce();
        }
        EXPECT_EQ(thread.GetNumDetections(), c.m_Detections);
        // Frames flow while the detection runs.
        const std::vector<MxControlMsg> m = m_Sink.Take();
        EXPECT_EQ(static_cast<int>(m.size()), c.m_Frames);
    }
}

TEST_F(InpIntTest, IntervalsTheCardCannotMeanStayOutOfTheWindow)
{
    ASSERT_EQ(m_Thread.Init(), KVAPI_OK);
    for (int i = 0; i < 10; ++i)
        Frame(kPeriod);
    // Each of these would have made the eleventh entry and a far-off mean.
    for (int64_t bad : {int64_t{0}, int64_t{-kPeriod}, int64_t{54000000 / 4}, int64_t{54000000}})
    {
        m_Count += 1;
        m_First.m_Waits.push_back({KVAPI_OK, m_Count % 16, m_End, m_End + bad, m_Count});
        m_Thread.RunOnce();
    }
    EXPECT_EQ(m_Thread.GetNumDetections(), 0);
    EXPECT_EQ(m_Thread.GetNumPeriodMismatches(), 0);
}

TEST_F(InpIntTest, OneDetectionPerTimeOutSeriesAndOneMessagePerLoss)
{
    ASSERT_EQ(m_Thread.Init(), KVAPI_OK);
    Frame(kPeriod);
    m_Sink.Take();
    m_First.m_DetectResult = KVAPI_OK;
    m_First.m_Detected = -1; // no signal
    m_Thread.RunOnce();      // a time-out starts one detection
    EXPECT_EQ(m_Thread.GetNumDetections(), 1);
    FinishDetection();
    m_Thread.RunOnce(); // the next time-out starts the next
    FinishDetection();
    EXPECT_EQ(m_Thread.GetNumDetections(), 2);
    EXPECT_EQ(m_Sink.Codes(), std::vector<int>{MX_MSG_NO_SIGNAL});
    EXPECT_EQ(m_Thread.GetReportedState(), 5);

    // The signal comes back: a frame, state 0; the next loss is reported again.
    Frame(kPeriod);
    EXPECT_EQ(m_Thread.GetReportedState(), 0);
    m_Thread.RunOnce();
    FinishDetection();
    EXPECT_EQ(m_Sink.Codes(), (std::vector<int>{MX_MSG_NO_SIGNAL, MX_MSG_INPUT_FRAME, MX_MSG_NO_SIGNAL}));

    // A failing detection is no signal too; another standard is message 2, once.
    m_Sink.Take();
    Frame(kPeriod);
    m_Sink.Take();
    m_First.m_Detected = KVAPI_VIDSTD_1080P25;
    for (int k = 0; k < 2; ++k)
    {
        m_Thread.RunOnce();
        FinishDetection();
    }
    m_First.m_DetectResult = KVAPI_E_DEVICE;
    m_Thread.RunOnce();
    FinishDetection();
    EXPECT_EQ(m_Sink.Codes(), (std::vector<int>{MX_MSG_WRONG_VIDSTD, MX_MSG_NO_SIGNAL}));
}

TEST_F(InpIntTest, PortsOutOfStepDropTheInterrupt)
{
    ThreadTestChannel second(&m_Device, 2);
    struct Case
    {
        int64_t m_First;  // offset of the first query
        int64_t m_Second; // of the retry
        bool m_Message;
        int m_Queries;
    };
    for (const Case c : {Case{100, 100, true, 1}, Case{101, 101, false, 1}, Case{-100, -100, true, 1},
                         Case{-101, -101, false, 1}, Case{-880001, 0, true, 2}, Case{-880001, -880001, false, 2},
                         Case{-880000, -880000, false, 1}})
    {
        SCOPED_TRACE(c.m_First);
        MxThreadInpInt thread(&m_Sink, 0);
        thread.SetChannels({&m_First, &second});
        thread.SetLogObserver(&Logged::Observe, &m_Log);
        ASSERT_EQ(thread.Init(), KVAPI_OK);
        m_Log.m_Lines.clear();
        second.m_FrameInfoQueries = 0;
        const int64_t end = 50000000;
        second.m_EndOf = [&](int64_t, int query) { return end + (query == 0 ? c.m_First : c.m_Second); };
        m_First.m_Waits.push_back({KVAPI_OK, 4, end - kPeriod, end, 0});
        thread.RunOnce();
        EXPECT_EQ(second.m_FrameInfoQueries, c.m_Queries);
        EXPECT_EQ(m_Sink.Take().size(), c.m_Message ? 1u : 0u);
        if (!c.m_Message)
        {
            ASSERT_EQ(m_Log.m_Lines.size(), 1u);
            EXPECT_EQ(m_Log.m_Lines[0], "Ports out of sync. Port 2, offset = " + std::to_string(c.m_Second));
        }
    }
}

TEST_F(InpIntTest, InitRefusesWhatWouldDivideByZero)
{
    m_Device.m_RefClk = 0;
    EXPECT_EQ(m_Thread.Init(), KVAPI_E_DEVICE);
    m_Device.m_RefClk = 54000000;
    m_Device.m_IoValue = KVAPI_IOCONFIG_ASI; // no video standard
    EXPECT_TRUE(KvapiFailed(m_Thread.Init()));
    MxThreadInpInt none(&m_Sink, 0);
    EXPECT_EQ(none.Init(), KVAPI_E_NOT_ATTACHED);
    // A thread whose Init fails does not start.
    m_Device.m_RefClk = 0;
    EXPECT_EQ(m_Thread.Start(MxThreadConfig()), KVAPI_E_DEVICE);
    EXPECT_FALSE(m_Thread.IsRunning());
}

TEST(OutpIntTest, OutputPortsMoreThanTwentyTicksApartClearFrameGood)
{
    ThreadTestDevice device;
    ThreadTestChannel first(&device, 5), second(&device, 6);
    MessageSink sink;
    for (const int64_t off : {int64_t{20}, int64_t{21}, int64_t{-20}, int64_t{-21}})
    {
        SCOPED_TRACE(off);
        MxThreadOutpInt thread(&sink);
        thread.SetChannels({&first, &second});
        Logged log;
        thread.SetLogObserver(&Logged::Observe, &log);
        ASSERT_EQ(thread.Init(), KVAPI_OK);
        second.m_EndOf = [off](int64_t, int) { return 7000000 + off; };
        first.m_Waits.push_back({KVAPI_OK, 3, 7000000 - kPeriod, 7000000, 9});
        thread.RunOnce();
        const std::vector<MxControlMsg> m = sink.Take();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].m_Code, MX_MSG_HLM_CLOCK);
        const bool good = off >= -20 && off <= 20;
        EXPECT_EQ(m[0].m_Status, good ? 1 : 0);
        EXPECT_EQ(log.m_Lines.size(), good ? 0u : 1u);
        if (!good && !log.m_Lines.empty())
        {
            EXPECT_EQ(log.m_Lines[0], "Diff output port 2 = " + std::to_string(off));
        }
    }
}

} // namespace
