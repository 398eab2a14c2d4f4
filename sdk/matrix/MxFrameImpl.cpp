#include "matrix/MxFrameImpl.h"

#include <new>

#include "matrix/MxControlState.h"

namespace Hlm1_0 {

MxFrameImpl::MxFrameImpl(MxFrameCollection* owner, int row, int vidStd, int linkStd)
    : IMxFrame(owner, row, vidStd, linkStd)
{
}

MxFrameImpl::~MxFrameImpl()
{
    HoldFrame(nullptr);
}

void MxFrameImpl::HoldFrame(MxFrameImpl* frame)
{
    MxFrameImpl* old = m_pHeld;
    m_pHeld = frame;
    if (old != nullptr)
        old->Release();
}

void MxFrameImpl::Reset()
{
    HoldFrame(nullptr);
    m_Flag = 0;
    m_IntTime = 0;
    m_TimingKnown = false;
    m_Phase = 0.0;
    m_Skip = false;
    m_BufIdx = -1;
    m_Copied = false;
    m_OutputStatus = 1;
}

MxFrameCollection::MxFrameCollection(MxFrameCollPool* pool, int kind)
    : m_pPool(pool), m_Kind(kind), m_VidStd(pool != nullptr ? pool->m_VidStd : -1)
{
    if (pool == nullptr)
        return;
    const std::vector<int>& rows = pool->GetRows();
    m_Frames.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto* f = new MxFrameImpl(this, rows[i], pool->m_VidStd, pool->m_LinkStd);
        f->SetRowConfig(pool->GetConfigs()[i]);
        m_Frames.push_back(f);
    }
}

MxFrameCollection::~MxFrameCollection()
{
    for (MxFrameImpl* f : m_Frames)
        delete f;
}

int MxFrameCollection::Activate(int64_t frameNumber, int status)
{
    for (MxFrameImpl* f : m_Frames)
    {
        f->Reset();
        f->m_FrameNumber = frameNumber;
        f->SetStatusNoData(status);
    }
    m_RefCount.store(static_cast<int>(m_Frames.size()), std::memory_order_release);
    return static_cast<int>(m_Frames.size());
}

bool MxFrameCollection::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    for (MxFrameImpl* f : m_Frames)
        f->HoldFrame(nullptr); // before the pool may hand the collection out again
    if (m_pPool != nullptr)
        m_pPool->Return(this);
    else
        delete this;
    return true;
}

namespace {
class DefaultMaker : public IMxCollectionMaker
{
public:
    MxFrameCollection* Make(MxFrameCollPool& pool, int kind) override
    {
        return new (std::nothrow) MxFrameCollection(&pool, kind);
    }
};
} // namespace

IMxCollectionMaker& MxDefaultCollectionMaker()
{
    static DefaultMaker maker;
    return maker;
}

} // namespace Hlm1_0
