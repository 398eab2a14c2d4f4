/*
 * Turns frame waits on the first output channel into clock messages for the engine. Init refuses
 * to run without a first channel and forgets the last frame count. Each RunOnce then waits for one
 * frame, derives the frames passed from the saved count, compares end times across the ports and
 * posts one message. The channels have to be set before Init.
 */
#include "matrix/MxThreadOutpInt.h"

#include <cstdio>

#include "matrix/HdChannel.h"
#include "matrix/MxUtility.h"
#include "os/IXpEvent.h"
#include "os/XpTime.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxThread";
} // namespace

MxThreadOutpInt::MxThreadOutpInt(IMxControlSink* engine) : MxThread(engine, "MX Output interrupt") {}

MxThreadOutpInt::~MxThreadOutpInt()
{
    // Stops the thread while the channel list RunOnce reads still exists.
    Stop();
}

KVAPI_RESULT MxThreadOutpInt::Init()
{
    if (m_Channels.empty() || m_Channels[0] == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    m_LastCount = -1;
    return KVAPI_OK;
}

void MxThreadOutpInt::RunOnce()
{
    if (m_Channels.empty())
        return;
    // Asks for the frame after the last one seen: 42 after 41, or -1 when none is known.
    int64_t count = m_LastCount >= 0 ? m_LastCount + 1 : -1;
    int64_t buffer = -1, start = 0, end = 0;
    int field = 0;
    const KVAPI_RESULT r = m_Channels[0]->WaitForFrame(buffer, start, end, count, field);
    if (KvapiFailed(r))
    {
        if (r != KVAPI_E_TIMEOUT)
        {
            // A card that answers at once with a failure must not make the loop spin.
            if (m_pStopEvent != nullptr)
                m_pStopEvent->WaitTimeout(kFailurePauseMs);
            else
                XpSleepUs(static_cast<int>(kFailurePauseMs) * 1000);
        }
        return;
    }
    // The first frame counts as 1; later a jump from 41 to 44 gives 3.
    const int32_t delta = m_LastCount < 0 ? 1 : static_cast<int32_t>(count - m_LastCount);
    m_LastCount = count;
    if (buffer == -1)
        return;

    uint8_t good = 1;
    bool retried = false;
    for (size_t p = 1; p < m_Channels.size(); ++p)
    {
        int status = 0, rxMode = 0;
        int64_t s = 0, e = 0;
        if (KvapiFailed(m_Channels[p]->GetFrameInfo(buffer, status, rxMode, s, e)))
            return;
        int64_t offset = e - end;
        // A port this far behind is read once more after a short sleep; the ports of one pass
        // share that single retry.
        if (offset < kRetrySkew && !retried)
        {
            retried = true;
            XpSleepUs(kRetrySleepUs);
            if (KvapiFailed(m_Channels[p]->GetFrameInfo(buffer, status, rxMode, s, e)))
                return;
            offset = e - end;
        }
        // An offset of 20 either way still passes, 21 clears the flag.
        if (offset < -kMaxPortSkew || offset > kMaxPortSkew)
        {
            char text[128];
            std::snprintf(text, sizeof(text), "Diff output port %d = %lld", static_cast<int>(p) + 1,
                          static_cast<long long>(offset));
            if (m_pLogObserver != nullptr)
                m_pLogObserver(m_pLogContext, MX_LOG_RECOVERY, text);
            MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_RECOVERY, kSource, __LINE__, "%s", text);
            good = 0;
        }
    }
    MxControlMsg msg;
    msg.m_Code = MX_MSG_HLM_CLOCK;
    msg.m_BufIdx = static_cast<int32_t>(buffer);
    msg.m_Time = end;
    msg.m_Count = delta;
    msg.m_Field = field;
    msg.m_Status = good;
    Post(msg);
}

} // namespace Hlm1_0
