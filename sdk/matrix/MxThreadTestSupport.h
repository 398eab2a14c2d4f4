/*
 * Lets worker threads run without a card. A test fills the public fields of the channel and the
 * device, runs the thread under test, and reads the outcome from the channel's counters and from
 * the sink. The channel's fields carry no lock, so they are best set before the thread starts,
 * whereas the sink may be read while a thread is still posting.
 */
#pragma once
// Doubles for the engine's worker threads: a frame channel whose frame waits, stamps and detection a
// test scripts, the device behind it, and a sink that keeps the messages the threads post.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "device/DeviceStubTestSupport.h"
#include "matrix/HdChannel.h"
#include "matrix/MxControlState.h"

// Answers the clock and the I/O standard from plain fields, so a test changes the signal by
// assigning to them; what is not overridden here falls to DeviceStub.
class ThreadTestDevice : public DeviceStub
{
public:
    int RefClkFreq() override { return m_RefClk; }
    KVAPI_RESULT GetIoConfig(int, int group, int& value, int& subValue) override
    {
        // Other groups are refused and leave both outputs as the caller had them.
        if (group != KVAPI_IOCONFIG_IOSTD)
            return KVAPI_E_NOT_SUPPORTED;
        value = m_IoValue;
        subValue = m_IoSubValue;
        return KVAPI_OK;
    }

    int m_RefClk = 54000000;
    int m_IoValue = KVAPI_IOCONFIG_HDSDI;
    int m_IoSubValue = KVAPI_IOCONFIG_1080I50;
};

// One frame wait's answer.
struct ScriptedWait
{
    // A failing result is returned alone; the four numbers are then not copied out.
    KVAPI_RESULT m_Result = KVAPI_OK;
    int64_t m_Buffer = 0, m_Start = 0, m_End = 0, m_Count = 0;
};

// Frame waits, frame stamps and detection follow the script. The remaining overrides give fixed
// answers: steps that merely change state succeed, while transfers and most queries report that
// they are not supported.
class ThreadTestChannel : public HdChannel
{
public:
    explicit ThreadTestChannel(ThreadTestDevice* device, int port = 1);

    // Frame waits answer from the queue, then time out.
    std::deque<ScriptedWait> m_Waits;
    // Stamps per buffer index (end time; start = end - period), and how many queries fail.
    std::function<int64_t(int64_t buffer, int query)> m_EndOf;
    // Runs across all buffers, and its value before a call is the query number m_EndOf receives. A
    // script can thus give a late stamp for query 0 and a good one for query 1, which exercises a
    // retry.
    int m_FrameInfoQueries = 0;
    // When this is a failure, DetectVidStd leaves the caller's standard unchanged but still counts
    // the call.
    KVAPI_RESULT m_DetectResult = KVAPI_OK;
    int m_Detected = KVAPI_VIDSTD_1080I50;
    int m_Detections = 0;

    KVAPI_RESULT WaitForFrame(int64_t& buffer, int64_t& startTime, int64_t& endTime, int64_t& frameCount,
                              int& field) override;
    KVAPI_RESULT GetFrameInfo(int64_t frame, int& status, int& rxMode, int64_t& startTime, int64_t& endTime) override;
    KVAPI_RESULT DetectVidStd(int& vidStd) override;

    KVAPI_RESULT ReadAnc(KvFrameBufTrParsAnc2&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteAnc(KvFrameBufTrParsAnc2&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Attach(IDevice*, int, int, int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ClearFlags(int) override { return KVAPI_OK; }
    KVAPI_RESULT ApplyFrameMode() override { return KVAPI_OK; }
    KVAPI_RESULT Detach() override { return KVAPI_OK; }
    int GetNumFrameBuffers() override { return 16; }
    KVAPI_RESULT GetCurrentFrame(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFlags(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortStatus(KvaPortStatus&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRawSize(const KvFrameBufTrParsRaw&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetAncSize(const KvFrameBufTrParsAnc2&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetVideoSize(const KvFrameBufTrParsVideo&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadRaw(KvFrameBufTrParsRaw&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadByMode(KvFrameBufTrParsMode&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadVideo(KvFrameBufTrParsVideo&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SkipFrame() override { return KVAPI_OK; }
    KVAPI_RESULT ResetReceiver() override { return KVAPI_OK; }
    KVAPI_RESULT SetIoConfig(IoConfigItem&) override { return KVAPI_OK; }
    KVAPI_RESULT SetRxMode(int, int64_t&) override { return KVAPI_OK; }
    KVAPI_RESULT Start(int, int, bool, bool, int, int, int, bool) override { return KVAPI_OK; }
    KVAPI_RESULT SetNextFrame(int, int) override { return KVAPI_OK; }
    KVAPI_RESULT Stop() override { return KVAPI_OK; }
    KVAPI_RESULT GetLastFrame(int64_t&, int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteByMode(KvFrameBufTrParsMode&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteRaw(KvFrameBufTrParsRaw&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteVideo(KvFrameBufTrParsVideo&, int) override { return KVAPI_E_NOT_SUPPORTED; }
};

// The lock lets worker threads post while the test thread reads.
class MessageSink : public Hlm1_0::IMxControlSink
{
public:
    void PostControlMessage(const Hlm1_0::MxControlMsg& msg) override;
    // Hands over the messages and empties the sink, so a second call returns just what came since;
    // Codes leaves them in place.
    std::vector<Hlm1_0::MxControlMsg> Take();
    // Codes of the messages so far, in order.
    std::vector<int> Codes();

private:
    std::mutex m_Lock;
    std::vector<Hlm1_0::MxControlMsg> m_Messages;
};
