#include "matrix/MxProcessImpl.h"

#include "matrix/MxUtility.h"
#include "os/Xp.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxControlThread";

// The loop looks at its queue at least this often, even without a wake-up.
constexpr uint32_t kIdleWaitMs = 10;
} // namespace

void MxProcessImpl::ControlThreadEntry(void* engine)
{
    static_cast<MxProcessImpl*>(engine)->ControlThreadMain();
}

// The loop takes the stages' messages until it is told to stop; the stages of the frame road act on
// them. Whatever ends the loop, the stages are stopped here, on the control thread.
void MxProcessImpl::ControlThreadMain()
{
    bool running = true;
    std::deque<MxControlMsg> batch;
    while (running)
    {
        if (!TakeMessages(batch))
        {
            m_pWakeEvent->WaitTimeout(kIdleWaitMs);
            continue;
        }
        for (const MxControlMsg& msg : batch)
        {
            if (msg.m_Code == MX_MSG_STOP)
            {
                running = false;
                break;
            }
            if (msg.m_Code < MX_MSG_INPUT_FRAME || msg.m_Code > MX_MSG_STOP)
            {
                MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                          "Unknown message type: %d", msg.m_Code);
                running = false;
                break;
            }
        }
        batch.clear();
    }
    StopStages();
}

} // namespace Hlm1_0
