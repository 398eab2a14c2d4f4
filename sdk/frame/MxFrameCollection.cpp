/*
 * Builds the frames of one frame time with their memory and runs the reference count they share.
 * The constructor makes one frame per row and then builds the parts; afterwards Activate and
 * Release alternate, and neither of them builds a part. Activate grants one reference per frame,
 * and the release that takes the count to zero hands the collection to its owner.
 */
#include "frame/MxFrameCollection.h"

#include <cstdint>
#include <new>

#include "frame/MxRowConfig.h"
#include "frame/IMxFrame.h"
#include "frame/MxFrameData.h"

MxFrameCollection::MxFrameCollection(IMxFrameCollectionOwner* owner, const std::vector<MxFrameCollRow>& rows,
                                     const MxVidStdPropsSdi& props)
    : m_pOwner(owner)
{
    try
    {
        // Reserved first so that push_back cannot throw and lose a frame that was just created.
        m_Frames.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto* frame = new MxFrame(this, static_cast<int>(i), props);
            m_Frames.push_back(frame);
            frame->SetRowConfig(rows[i].m_pConfig);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The constructor still completes, so the destructor deletes the frames made so far.
        m_BuildResult = KVAPI_E_OUT_OF_MEM;
        return;
    }
    m_BuildResult = BuildFrames();
}

MxFrameCollection::~MxFrameCollection()
{
    // The frames' data parts point into the blocks: frames first.
    for (IMxFrame* f : m_Frames)
        delete f;
    m_Frames.clear();
    m_Blocks.FreeAll();
}

namespace {

template <typename Part>
KVAPI_RESULT AddPart(IMxFrame& frame, Part*& slot, const KvMxRowConfig& config)
{
    Part* part = new (std::nothrow) Part(&frame);
    if (part == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // The slot is set before Build and the part is listed whatever Build returns, so a partly
    // built part stays reachable through the frame.
    slot = part;
    const KVAPI_RESULT r = part->Build(frame, config);
    frame.AddDataPart(part);
    return r;
}

} // namespace

KVAPI_RESULT MxFrameCollection::BuildFrames()
{
    for (IMxFrame* f : m_Frames)
        if (f->m_pRowConfig != nullptr)
            f->m_pRowConfig->Resolve(f->m_Props);

    KVAPI_RESULT result = KVAPI_OK;
    for (IMxFrame* f : m_Frames)
    {
        const KvMxRowConfig* c = f->Config();
        if (c == nullptr || !c->m_Enable || f->m_Built)
            continue;
        f->m_TimeValid = false;
        KVAPI_RESULT r = AddPart(*f, f->m_pCommon, *c);
        if (KvapiSucceeded(r))
            r = AddPart(*f, f->m_pDec, *c);
        // The encode part comes last because its Build takes over buffers from m_pDec.
        if (KvapiSucceeded(r))
            r = AddPart(*f, f->m_pEnc, *c);
        if (KvapiFailed(r))
        {
            result = r;
            break;
        }
    }
    for (IMxFrame* f : m_Frames)
        f->m_Built = true;
    return result;
}

uint8_t* MxFrameCollection::AllocBuffer(int size, int alignment) { return m_Blocks.Alloc(size, alignment); }

int MxFrameCollection::AddRef()
{
    return m_RefCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int MxFrameCollection::Activate(int64_t frameNumber, int status)
{
    const int n = static_cast<int>(m_Frames.size());
    // Sets the count instead of adding to it: three frames give 3 whatever it was before.
    m_RefCount.exchange(n, std::memory_order_acq_rel);
    m_Active.store(true, std::memory_order_release);
    for (IMxFrame* f : m_Frames)
    {
        if (status != 0)
            f->SetStatusNoData(status);
        else
            f->SetStatusWithData(0);
        f->m_FrameNumber = frameNumber;
        f->Reset();
    }
    return n;
}

bool MxFrameCollection::Release()
{
    // A release without a reference (a caller's extra release) changes nothing.
    int32_t count = m_RefCount.load(std::memory_order_acquire);
    do
    {
        if (count <= 0)
            return false;
    } while (!m_RefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count - 1 > 0)
        return false;
    // Cleared before Return, since the pool may hand the collection out again at once and a later
    // store would wipe out the new activation.
    m_Active.store(false, std::memory_order_release);
    if (m_pOwner != nullptr)
        m_pOwner->Return(this);
    return true;
}

int MxFrameCollection::GetPreFilled() const
{
    if (m_Frames.empty())
        return 0;
    const auto* f = static_cast<const MxFrame*>(m_Frames[0]);
    return f->m_PreFilled;
}
