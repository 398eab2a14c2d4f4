#include "engine/FrameIntake.h"

#include "engine/MxAvRecorderDemo.h"

// Until the frame intake lands, a frame is only counted.
int OnNewRawFrame2Buffer(MxAvRecorderDemo& instance, KvMxFrame* frame, int context, int64_t frameNumber)
{
    if (!frame || context < 0 || context >= kUsedInputContexts)
        return 0;
    instance.m_IntakeFrames.fetch_add(1);
    instance.m_LastIntakeFrame.store(frameNumber);
    return 0;
}
