/*
 * Holds the stock of ready-made frame collections and puts the control states back to their
 * initial values. A collection belongs to the pool while it occupies a place in m_Free; Take
 * passes it to the caller, and Return puts it back or deletes it. The pool's lock guards those
 * places, but not the lists of configurations and rows. The Reset methods forget frame pointers
 * without releasing them, so references must be given back beforehand.
 */
#include "matrix/MxControlState.h"

#include "frame/IMxFrameCollection.h"
#include "frame/MxRowConfig.h"
#include "matrix/MxFrameImpl.h"
#include "os/CritSecAutoLock.h"

namespace Hlm1_0 {

void MxFrameCollPool::AddConfig(MxRowConfig* config, int row)
{
    // Skipping null before either push keeps m_Configs and m_Rows parallel, entry for entry.
    if (config == nullptr)
        return;
    config->AddRef();
    m_Configs.push_back(config);
    m_Rows.push_back(row);
}

void MxFrameCollPool::Empty()
{
    XpCritSecAutoLock lock(m_pLock);
    for (auto& kind : m_Free)
        for (IMxFrameCollection*& c : kind)
        {
            delete c;
            c = nullptr;
        }
}

MxFrameCollection* MxFrameCollPool::Take(int kind)
{
    if (kind < 0 || kind >= kNumKinds)
        return nullptr;
    XpCritSecAutoLock lock(m_pLock);
    for (IMxFrameCollection*& c : m_Free[kind])
        if (c != nullptr)
        {
            // The cast requires that whoever fills m_Free stores nothing but MxFrameCollection
            // objects.
            auto* taken = static_cast<MxFrameCollection*>(c);
            c = nullptr;
            return taken;
        }
    return nullptr;
}

// The answer can be outdated once the lock is dropped, so a caller of Take still has to handle
// null.
bool MxFrameCollPool::IsEmpty(int kind)
{
    if (kind < 0 || kind >= kNumKinds)
        return true;
    XpCritSecAutoLock lock(m_pLock);
    for (IMxFrameCollection* c : m_Free[kind])
        if (c != nullptr)
            return false;
    return true;
}

int MxFrameCollPool::Count(int kind)
{
    if (kind < 0 || kind >= kNumKinds)
        return 0;
    XpCritSecAutoLock lock(m_pLock);
    int n = 0;
    for (IMxFrameCollection* c : m_Free[kind])
        n += c != nullptr ? 1 : 0;
    return n;
}

void MxFrameCollPool::Return(MxFrameCollection* collection)
{
    {
        XpCritSecAutoLock lock(m_pLock);
        const int kind = collection->GetKind();
        if (kind >= 0 && kind < kNumKinds && collection->GetVidStd() == m_VidStd)
            for (IMxFrameCollection*& c : m_Free[kind])
                if (c == nullptr)
                {
                    c = collection;
                    return;
                }
    }
    // Reached when the kind is out of range, the standard differs or all five places are taken;
    // the block above has ended, so the lock is no longer held.
    delete collection;
}

void MxFrameCollPool::Clear()
{
    Empty();
    for (MxRowConfig* c : m_Configs)
        c->Release();
    m_Configs.clear();
    m_Rows.clear();
    // With -1 here, a collection of a real standard that is returned late gets deleted instead of
    // pooled.
    m_VidStd = -1;
    m_LinkStd = -1;
}

void MxInputCtrlState::Reset()
{
    // Drops only this share of the array; an output that shares it keeps it alive until its own
    // Reset.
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
    m_DmaBuf = -1;
    m_DmaFrame = 0;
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
    m_LastStatus = 1;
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
    // Any field of KvMxData other than the three set below keeps its old value.
    PrepareStart();
    m_pCurFrame = nullptr;
    m_Queues.clear();
    m_Kept.clear();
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
