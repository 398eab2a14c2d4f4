#include "matrix/MxThreadInpInt.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "device/IDevice.h"
#include "matrix/HdChannel.h"
#include "matrix/MxUtility.h"
#include "os/IXpEvent.h"
#include "os/XpTime.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxThread";
} // namespace

MxThreadInpInt::MxThreadInpInt(IMxControlSink* engine, int inputIndex)
    : MxThread(engine, "MX Input interrupt"), m_InputIndex(inputIndex)
{
}

MxThreadInpInt::~MxThreadInpInt()
{
    Stop();
    // The task reads the first channel, which goes after this object.
    if (m_Detect.valid())
        m_Detect.wait();
}

void MxThreadInpInt::Log(int level, int line, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_pLogObserver != nullptr)
        m_pLogObserver(m_pLogContext, level, text);
    MxUtility::Instance().Log(MxGetLogLevel(), level, kSource, line, "%s", text);
}

KVAPI_RESULT MxThreadInpInt::Init()
{
    if (m_Channels.empty() || m_Channels[0] == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    HdChannel& first = *m_Channels[0];
    IDevice* device = first.GetDevice();
    if (device == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Every mean period is divided by it.
    m_RefClk = device->RefClkFreq();
    if (m_RefClk <= 0)
        return KVAPI_E_DEVICE;
    m_ReportedState = 0;
    m_LastCount = -1;
    int value = -1, subValue = -1, linkStd = -1;
    KVAPI_RESULT r = device->GetIoConfig(first.GetPort() - 1, KVAPI_IOCONFIG_IOSTD, value, subValue);
    if (KvapiFailed(r))
        return r;
    r = KvapiIoStd2VidStd(value, subValue, m_ExpectedVidStd, linkStd);
    if (KvapiFailed(r))
        return r;
    m_WindowCount = 0;
    m_WindowNext = 0;
    m_WindowSum = 0;
    KvVidStdInfo info{};
    r = KvapiGetVidStdInfo(m_ExpectedVidStd, linkStd, info);
    if (KvapiFailed(r))
        return r;
    if (!(info.m_Fps > 0.0))
        return KVAPI_E_INVALID_VIDSTD;
    m_NominalUs = static_cast<int64_t>(1000000.0 / info.m_Fps);
    if (m_NominalUs <= 0)
        return KVAPI_E_INVALID_VIDSTD;
    return KVAPI_OK;
}

KVAPI_RESULT MxThreadInpInt::Exit()
{
    if (m_Detect.valid())
        m_Detect.wait_for(std::chrono::milliseconds(kExitWaitMs));
    return KVAPI_OK;
}

void MxThreadInpInt::PauseAfterFailure()
{
    // A wait that fails at once (a card stopped or removed) must not make the loop spin; the stop
    // event still ends the pause.
    if (m_pStopEvent != nullptr)
        m_pStopEvent->WaitTimeout(kFailurePauseMs);
    else
        XpSleepUs(static_cast<int>(kFailurePauseMs) * 1000);
}

bool MxThreadInpInt::CheckPeriod(int64_t interval)
{
    if (m_WindowCount < kWindow)
    {
        m_Window[m_WindowCount++] = interval;
        m_WindowSum += interval;
        return false;
    }
    // The window is full: the eldest makes room, and the ten newest are judged.
    m_WindowSum -= m_Window[m_WindowNext];
    m_Window[m_WindowNext] = interval;
    m_WindowSum += interval;
    m_WindowNext = (m_WindowNext + 1) % kWindow;
    const int64_t meanUs = m_WindowSum * 1000000 / kWindow / m_RefClk;
    const int64_t tolerance = m_NominalUs * 200 / 1000000 + 1;
    return std::llabs(m_NominalUs - meanUs) > tolerance;
}

bool MxThreadInpInt::StartDetection()
{
    HdChannel* channel = m_Channels[0];
    try
    {
        m_Detect = std::async(std::launch::async, [channel]() {
            int vidStd = -1;
            const KVAPI_RESULT r = channel->DetectVidStd(vidStd);
            return std::make_pair(r, vidStd);
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    ++m_NumDetections;
    return true;
}

void MxThreadInpInt::Report(int state, int code)
{
    // Once per entry into the state.
    if (m_ReportedState == state)
        return;
    MxControlMsg msg;
    msg.m_Code = code;
    msg.m_Index = m_InputIndex;
    Post(msg);
    m_ReportedState = state;
}

bool MxThreadInpInt::PortOffset(size_t port, int64_t buffer, int64_t firstEnd, int64_t& offset)
{
    int status = 0, rxMode = 0;
    int64_t start = 0, end = 0;
    if (KvapiFailed(m_Channels[port]->GetFrameInfo(buffer, status, rxMode, start, end)))
        return false;
    offset = end - firstEnd;
    return true;
}

void MxThreadInpInt::RunOnce()
{
    if (m_Channels.empty())
        return;
    // 1. The next frame, or at once the newest when the card is ahead (its count then jumps).
    int64_t count = m_LastCount >= 0 ? m_LastCount + 1 : -1;
    int64_t buffer = -1, start = 0, end = 0;
    int field = 0;
    KVAPI_RESULT r = m_Channels[0]->WaitForFrame(buffer, start, end, count, field);
    const bool waited = KvapiSucceeded(r);
    if (!waited && r != KVAPI_E_TIMEOUT)
        PauseAfterFailure();

    // 2. The mean of the last ten intervals against the standard's period; values the card cannot
    // mean are kept out.
    bool mismatch = false;
    if (waited && buffer != -1)
    {
        const int64_t interval = end - start;
        if (interval > 0 && interval < m_RefClk / 4)
            mismatch = CheckPeriod(interval);
    }
    if (mismatch)
        ++m_NumMismatches;

    // 3. and 4. A lost interrupt or a drifting period asks the card what it receives.
    if (r == KVAPI_E_TIMEOUT || mismatch || m_Detect.valid())
    {
        if (m_ReportedState != 0)
            r = KVAPI_E_TIMEOUT;
        if (!m_Detect.valid())
        {
            // A task that cannot start now is tried again at the next time-out.
            if (!StartDetection())
                r = KVAPI_E_OUT_OF_RESOURCES;
        }
        else if (m_Detect.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        {
            const std::pair<KVAPI_RESULT, int> detected = m_Detect.get();
            if (KvapiFailed(detected.first) || detected.second == -1)
            {
                Report(5, MX_MSG_NO_SIGNAL);
                r = KVAPI_E_TIMEOUT;
            }
            else if (detected.second != m_ExpectedVidStd)
            {
                Report(6, MX_MSG_WRONG_VIDSTD);
                r = KVAPI_E_TIMEOUT;
            }
            else
            {
                r = detected.first;
            }
        }
    }

    // 5. Only a frame the card reported moves the count on: after a time-out the card's count was
    // not read.
    if (KvapiFailed(r))
        return;
    m_ReportedState = 0;
    if (!waited)
        return;
    const int32_t delta = m_LastCount < 0 ? 1 : static_cast<int32_t>(count - m_LastCount);
    m_LastCount = count;
    if (buffer == -1)
        return;

    // 6. Every port of the input must hold the same frame in that buffer.
    bool retried = false;
    for (size_t p = 1; p < m_Channels.size(); ++p)
    {
        int64_t offset = 0;
        if (!PortOffset(p, buffer, end, offset))
            return;
        if (offset < kRetrySkew && !retried)
        {
            retried = true;
            // The port may not have latched its stamps yet.
            XpSleepUs(kRetrySleepUs);
            if (!PortOffset(p, buffer, end, offset))
                return;
        }
        if (offset < -kMaxPortSkew || offset > kMaxPortSkew)
        {
            Log(MX_LOG_FLOW, __LINE__, "Ports out of sync. Port %d, offset = %lld", static_cast<int>(p) + 1,
                static_cast<long long>(offset));
            return;
        }
    }

    // 7.
    MxControlMsg msg;
    msg.m_Code = MX_MSG_INPUT_FRAME;
    msg.m_Index = m_InputIndex;
    msg.m_BufIdx = static_cast<int32_t>(buffer);
    msg.m_Time = end;
    msg.m_Count = delta;
    msg.m_Field = field;
    Post(msg);
}

} // namespace Hlm1_0
