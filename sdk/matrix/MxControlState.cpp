#include "matrix/MxControlState.h"

#include "frame/IMxFrameCollection.h"
#include "frame/MxRowConfig.h"

namespace Hlm1_0 {

void MxFrameCollPool::AddConfig(MxRowConfig* config)
{
    if (config == nullptr)
        return;
    config->AddRef();
    m_Configs.push_back(config);
}

void MxFrameCollPool::Empty()
{
    for (auto& kind : m_Free)
        for (IMxFrameCollection*& c : kind)
        {
            delete c;
            c = nullptr;
        }
}

void MxFrameCollPool::Clear()
{
    Empty();
    for (MxRowConfig* c : m_Configs)
        c->Release();
    m_Configs.clear();
    m_VidStd = -1;
    m_LinkStd = -1;
}

void MxInputCtrlState::Reset()
{
    m_BufStates.reset();
    m_NumBufs = 0;
    m_NextBuf = -1;
    m_PrevBuf = -1;
    m_LastIntTime = 0;
    m_ClockOffset = 0;
    m_NextFrame = 0;
    m_SignalState = 4;
    m_Records.clear();
    m_DmaFrames.clear();
    m_DmaInFlight = false;
    m_DecodeQueue.clear();
    m_DecodeFrames.clear();
    m_DecodeInFlight = false;
    m_Recovery = false;
    m_DuplicateMark = false;
    m_FillerMark = false;
    m_LevelB = false;
    m_DmaIsDuplicate = false;
    m_DmaBufNotKept = false;
    m_CapturedKind = 0;
    m_Pool.Clear();
    m_DmaProfile.Reset();
    m_DecodeProfile.Reset();
}

void MxOutputCtrlState::Reset()
{
    m_SharesInputBufs = false;
    m_BufStates.reset();
    m_NumBufs = 0;
    m_CurBuf = -1;
    m_PendingBuf = -1;
    m_Frames.clear();
    m_DmaBuf = -1;
    m_pDmaFrame = nullptr;
    m_DmaInFlight = false;
    m_Ready.clear();
    m_Delay = 0;
    m_Profile.Reset();
}

void MxEncoderCtrlState::Reset()
{
    m_Frames.clear();
    m_pEncodeFrame = nullptr;
    m_EncodeInFlight = false;
    m_NextFrame = 0;
    m_Outputs.clear();
    m_Profile.Reset();
}

void MxCallbackBlock::PrepareStart()
{
    m_NextPhase = 0;
    for (bool& b : m_Busy)
        b = false;
    m_LastFrame = -1;
}

void MxCallbackBlock::Reset()
{
    PrepareStart();
    m_pCurFrame = nullptr;
    m_Queues.clear();
    for (KvMxData& d : m_Data)
    {
        d.m_Frame = 0;
        d.m_Phase = 0;
        d.m_NumSkipped = 0;
    }
    for (MxProfile& p : m_Profiles)
        p.Reset();
}

} // namespace Hlm1_0
