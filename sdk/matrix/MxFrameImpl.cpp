/*
 * Builds collections of frames, one frame per row, and lets them be reused through a pool without
 * rebuilding their buffers and action lists. MxEngineCollectionMaker pairs a pool's rows with
 * their configurations; the collection's constructor then builds common data, input transfers,
 * decode data and output data in that order, since later parts use earlier ones. Activate hands
 * out one reference per frame and clears the per-frame state, and the last Release returns the
 * collection to its pool. A build failure is kept as a result, on which the maker discards the
 * collection.
 */
#include "matrix/MxFrameImpl.h"

#include <new>

#include <kvapi/KvVidStd.h>

#include "frame/MxDataBuf.h"
#include "frame/MxRowConfig.h"
#include "matrix/MxAction.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxStages.h"
#include "matrix/MxUtility.h"

namespace Hlm1_0 {

namespace {

constexpr const char* kSource = "MxFrameImpl";

// The lists own one reference to each action; clearing them afterwards leaves no pointer to a
// released one.
void ReleaseLists(MxActionLists& lists)
{
    for (std::vector<MxAction*>& list : lists)
        for (MxAction* a : list)
            a->Release();
    lists.clear();
}

void ResetLists(MxActionLists& lists)
{
    for (std::vector<MxAction*>& list : lists)
        for (MxAction* a : list)
            a->ResetDone();
}

} // namespace

MxFrameDecData::~MxFrameDecData() { ReleaseLists(m_Lists); }

void MxFrameDecData::Reset() { ResetLists(m_Lists); }

KVAPI_RESULT MxFrameDecData::BuildBuffers(IMxFrame& frame, const KvMxRowConfig& config, int numLists)
{
    try
    {
        // There is at least one list, whatever thread count the caller reports: 0 gives one list,
        // 4 gives four.
        m_Lists.resize(static_cast<size_t>(numLists < 1 ? 1 : numLists));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    KVAPI_RESULT r = KVAPI_OK;
    if (config.m_VideoEnable)
    {
        // A field set to zero lines gets no buffer, and field 2 also needs a standard with two
        // fields.
        if (config.m_NumLines1 > 0 && KvapiFailed(r = BuildVideoField(frame, config, 1, false)))
            return r;
        if (frame.m_Props.GetFrameProps().HasTwoFields() && config.m_NumLines2 > 0 &&
            KvapiFailed(r = BuildVideoField(frame, config, 2, false)))
            return r;
    }
    if (config.m_RawMode && KvapiFailed(r = BuildRaw(frame, config, false)))
        return r;
    // The one-line luma buffers the line-data decoders read: WSS on the first active line of SD
    // fields, line 21 (active line 2) of 525-line fields.
    if (config.m_AncEnable)
    {
        const KvMxRowConfigAnc& anc = config.m_Anc;
        const bool sd = frame.m_Props.GetFrameProps().IsSd();
        const bool is525 = frame.m_Props.IsVidStd(KVAPI_VIDSTD_525I59_94);
        // With m_All set, a 525-line frame passes both tests and gets two buffers, while a
        // 625-line frame gets only the first.
        const bool firstLine = sd && (anc.m_All || anc.m_LineData625.m_Enable);
        const bool line21 = is525 && (anc.m_All || anc.m_LineData525.m_Enable);
        if (firstLine && KvapiFailed(r = BuildLineData(frame, 7, false)))
            return r;
        if (line21 && KvapiFailed(r = BuildLineData(frame, 7, true)))
            return r;
    }
    return KVAPI_OK;
}

MxFrameEncData::~MxFrameEncData() { ReleaseLists(m_Lists); }

void MxFrameEncData::Reset() { ResetLists(m_Lists); }

// Kind 2 gets video buffers of its own. Other kinds encode straight from the decoder's buffers, so
// the decode data must be built before this runs; a frame without decoded video is left without a
// buffer here and that is no error.
KVAPI_RESULT MxFrameEncData::BuildEncodeVideo(IMxFrame& frame, const KvMxRowConfig& config, int kind)
{
    if (!config.m_VideoEnable)
        return KVAPI_OK;
    const bool twoFields = frame.m_Props.GetFrameProps().HasTwoFields();
    for (int field = 1; field <= (twoFields ? 2 : 1); ++field)
    {
        if ((field == 1 ? config.m_NumLines1 : config.m_NumLines2) <= 0)
            continue;
        if (kind == 2)
        {
            const KVAPI_RESULT r = BuildVideoField(frame, config, field, true);
            if (KvapiFailed(r))
                return r;
        }
        else if (frame.m_pDec != nullptr && frame.m_pDec->m_pVideo[field - 1] != nullptr)
        {
            m_pVideo[field - 1] = frame.m_pDec->m_pVideo[field - 1];
            // Decode and encode data now both point at this buffer, so the encode side needs its
            // own reference.
            m_pVideo[field - 1]->AddRef();
        }
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxFrameEncData::BuildEncodeRaw(IMxFrame& frame, const KvMxRowConfig& config)
{
    return config.m_RawMode ? BuildRaw(frame, config, true) : KVAPI_OK;
}

// Only these two exact standards, each with its mode at 0, need a line buffer; everything else
// succeeds without one.
KVAPI_RESULT MxFrameEncData::BuildEncodeVbiBuffers(IMxFrame& frame, const KvMxRowConfig& config)
{
    const KvMxRowConfigAnc& anc = config.m_Anc;
    if (frame.m_Props.IsVidStd(KVAPI_VIDSTD_625I50) && anc.m_LineData625.m_Mode == 0)
        return BuildLineData(frame, 11, false);
    if (frame.m_Props.IsVidStd(KVAPI_VIDSTD_525I59_94) && anc.m_LineData525.m_Mode == 0)
        return BuildLineData(frame, 11, true);
    return KVAPI_OK;
}

KVAPI_RESULT MxFrameEncData::BuildBuffers(IMxFrame& frame, const KvMxRowConfig& config, int kind, int numLists)
{
    try
    {
        m_Lists.resize(static_cast<size_t>(numLists < 1 ? 1 : numLists));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    KVAPI_RESULT r = BuildEncodeVideo(frame, config, kind);
    // Raw buffers are built for kind 2 alone, whereas the ancillary line buffers below depend on
    // the configuration and not on the kind.
    if (KvapiSucceeded(r) && kind == 2)
        r = BuildEncodeRaw(frame, config);
    if (KvapiSucceeded(r) && config.m_AncEnable)
        r = BuildEncodeVbiBuffers(frame, config);
    return r;
}

MxFrameImpl::MxFrameImpl(MxFrameCollection* owner, int row, int vidStd, int linkStd)
    : IMxFrame(owner, row, vidStd, linkStd)
{
}

MxFrameImpl::~MxFrameImpl()
{
    // Frames of one collection share this list, so it is destroyed only when the last of them lets
    // go.
    if (m_pInDma != nullptr)
        m_pInDma->Release();
    m_pInDma = nullptr;
    for (MxDmaData* d : m_OutDma)
        d->Release();
    m_OutDma.clear();
    HoldFrame(nullptr);
}

// Null without an engine. BuildFrames takes a null here as a collection without input and skips
// transfers and decoding.
IMxPreProcess* MxFrameImpl::GetPreProcess() const
{
    return m_pEngine != nullptr ? m_pEngine->GetRowPreProcess(m_Row) : nullptr;
}

IMxOutpEncoder* MxFrameImpl::GetOutputEncoder() const
{
    return m_pEngine != nullptr ? m_pEngine->GetRowEncoder(m_Row) : nullptr;
}

MxAncParseContext* MxFrameImpl::GetParseContext(int link)
{
    IMxPreProcess* pre = GetPreProcess();
    return pre != nullptr ? pre->GetParseContext(link) : nullptr;
}

MxAncBuildContext* MxFrameImpl::GetBuildContext(int link)
{
    IMxOutpEncoder* enc = GetOutputEncoder();
    return enc != nullptr ? enc->GetBuildContext(link) : nullptr;
}

void MxFrameImpl::GetOutputPorts(std::vector<IMxOutpDma*>& ports) const
{
    ports.clear();
    if (m_pEngine != nullptr)
        ports = m_pEngine->GetRowOutputs(m_Row);
}

// Takes over the caller's reference, as nothing is added here; null just lets go of the held
// frame. The member is replaced before the old frame is released, so whatever that release sets
// off no longer finds the old pointer.
void MxFrameImpl::HoldFrame(MxFrameImpl* frame)
{
    MxFrameImpl* old = m_pHeld;
    m_pHeld = frame;
    if (old != nullptr)
        old->Release();
}

void MxFrameImpl::Reset()
{
    // The parts stay built for the next frame time; only their per-frame state goes.
    if (m_pCommon != nullptr)
        m_pCommon->Reset();
    // The list is shared, so activating a collection with three enabled rows resets it three
    // times.
    if (m_pInDma != nullptr)
        m_pInDma->Reset();
    if (m_pDec != nullptr)
        m_pDec->Reset();
    if (m_pEnc != nullptr)
        m_pEnc->Reset();
    for (MxDmaData* d : m_OutDma)
        d->Reset();
    HoldFrame(nullptr);
    ResetSections();
    m_IntTime = 0;
    m_TimingKnown = false;
    m_Phase = 0.0;
    m_Skip = false;
    m_BufIdx = -1;
    m_Copied = false;
    m_OutputStatus = 1;
}

// Creates frames with their configurations but builds no buffers or actions. Rows and
// configurations are matched by index, so the pool must hold a configuration for each row. A null
// pool leaves the collection empty.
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

// A constructor cannot return a result, so the outcome goes into m_BuildResult, which the maker
// must check before using the collection.
MxFrameCollection::MxFrameCollection(IMxFrameEngine* engine, int kind, const std::vector<MxFrameRow>& rows,
                                     MxFrameCollPool* cache, intptr_t cacheValue, int vidStd, int linkStd,
                                     MxFrameBlocks::AllocFn alloc)
    : m_Blocks(alloc), m_CacheValue(cacheValue), m_pPool(cache), m_Kind(kind), m_VidStd(vidStd)
{
    try
    {
        // Reserving first means push_back cannot throw and lose a frame just created; if a later
        // frame fails, the destructor frees those already listed.
        m_Frames.reserve(rows.size());
        for (const MxFrameRow& row : rows)
        {
            auto* f = new MxFrameImpl(this, row.m_Row, vidStd, linkStd);
            m_Frames.push_back(f);
            // Must be set before BuildFrames, which finds the pre-process, encoder and output
            // ports through the engine.
            f->m_pEngine = engine;
            f->SetRowConfig(row.m_pConfig);
        }
    }
    catch (const std::bad_alloc&)
    {
        m_BuildResult = KVAPI_E_OUT_OF_MEM;
        return;
    }
    m_BuildResult = BuildFrames(kind);
}

MxFrameCollection::~MxFrameCollection()
{
    // The frames' parts point into the blocks, which go with the members after this.
    for (MxFrameImpl* f : m_Frames)
        delete f;
    m_Frames.clear();
}

namespace {

// A new part attached to the frame (which holds its one reference); null when memory runs out.
template <typename Part>
Part* AttachPart(IMxFrame& frame)
{
    Part* part = new (std::nothrow) Part(&frame);
    if (part != nullptr)
        frame.AddDataPart(part);
    return part;
}

} // namespace

// Stops at the first failure and returns it. Parts built so far stay attached to their frames, so
// the destructor frees them, and m_Built is set only when every step has succeeded.
KVAPI_RESULT MxFrameCollection::BuildFrames(int kind)
{
    std::vector<MxRowConfig*> configs;
    configs.reserve(m_Frames.size());
    for (MxFrameImpl* f : m_Frames)
    {
        if (f->m_pRowConfig != nullptr)
            f->m_pRowConfig->Resolve(f->m_Props);
        // Null entries are kept, so index i here still matches m_Frames[i].
        configs.push_back(f->m_pRowConfig);
    }

    KVAPI_RESULT result = KVAPI_OK;
    // Keeps the first error: a later success does not clear it, and a later error does not replace
    // it.
    auto fail = [&result](KVAPI_RESULT r) {
        if (KvapiFailed(r) && KvapiSucceeded(result))
            result = r;
        return KvapiFailed(result);
    };

    // Common data goes to every row that has a configuration, enabled or not; the steps after this
    // one skip disabled rows.
    for (MxFrameImpl* f : m_Frames)
    {
        const KvMxRowConfig* c = f->Config();
        if (c == nullptr)
            continue;
        f->m_pCommon = AttachPart<MxCommonData>(*f);
        if (fail(f->m_pCommon != nullptr ? f->m_pCommon->Build(*f, *c) : KVAPI_E_OUT_OF_MEM))
            return result;
    }

    // The first frame's pre-process serves the whole collection.
    IMxPreProcess* pre = m_Frames.empty() ? nullptr : m_Frames[0]->GetPreProcess();
    if (pre != nullptr && kind != 2)
    {
        // The first enabled row creates the input list and keeps the reference it was born with;
        // each later one adds its own. With row 0 disabled and rows 1 and 2 enabled, row 1 builds
        // the list, row 2 shares it and the count is two.
        MxDmaData* shared = nullptr;
        for (MxFrameImpl* f : m_Frames)
        {
            const KvMxRowConfig* c = f->Config();
            if (c == nullptr || !c->m_Enable)
                continue;
            if (shared == nullptr)
            {
                shared = new (std::nothrow) MxDmaData(f);
                if (fail(shared != nullptr ? KVAPI_OK : KVAPI_E_OUT_OF_MEM))
                    return result;
                // Given to the frame before anything is built into it, so an early return leaves
                // the list with an owner.
                f->m_pInDma = shared;
                // All rows' configurations go in at once, because this single set of transfers has
                // to serve every one of them.
                pre->BuildDmaActions(*f, configs, *shared, kind == 1);
                if (fail(shared->Allocate()))
                    return result;
            }
            else
            {
                shared->AddRef();
                f->m_pInDma = shared;
            }
        }
        // A separate pass, as the decode actions read from the input list, which by now is
        // complete and has its storage.
        for (MxFrameImpl* f : m_Frames)
        {
            const KvMxRowConfig* c = f->Config();
            if (c != nullptr && c->m_Enable && fail(BuildDecodeData(*f, *c, *pre)))
                return result;
        }
    }
    // Outputs come last: encoding may share the decoded video, and the ports compare their
    // transfers with the input's.
    for (MxFrameImpl* f : m_Frames)
    {
        const KvMxRowConfig* c = f->Config();
        IMxOutpEncoder* encoder = f->GetOutputEncoder();
        if (c != nullptr && c->m_Enable && encoder != nullptr && fail(BuildOutputData(*f, *c, *encoder, kind)))
            return result;
    }

    for (MxFrameImpl* f : m_Frames)
        f->m_Built = true;
    return result;
}

KVAPI_RESULT MxFrameCollection::BuildDecodeData(MxFrameImpl& frame, const KvMxRowConfig& config, IMxPreProcess& pre)
{
    MxFrameDecData* dec = AttachPart<MxFrameDecData>(frame);
    if (dec == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // Both members point to the same part, whose one reference the frame already holds through
    // AttachPart.
    frame.m_pDec = dec;
    frame.m_pDecData = dec;
    const KVAPI_RESULT r = dec->BuildBuffers(frame, config, pre.GetNumDecodeThreads());
    if (KvapiFailed(r))
        return r;
    if (frame.m_pInDma == nullptr)
        return KVAPI_E_INTERNAL;
    return pre.BuildDecodeActions(frame, config, *frame.m_pInDma, dec->m_Lists);
}

// Builds one transfer list per output port, then the encode buffers and actions, and finally gives
// the transfers their storage.
KVAPI_RESULT MxFrameCollection::BuildOutputData(MxFrameImpl& frame, const KvMxRowConfig& config,
                                                IMxOutpEncoder& encoder, int kind)
{
    std::vector<IMxOutpDma*> ports;
    try
    {
        frame.GetOutputPorts(ports);
        frame.m_OutDma.reserve(ports.size());
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    for (IMxOutpDma* port : ports)
    {
        auto* dma = new (std::nothrow) MxDmaData(&frame);
        if (dma == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        // A null port still gets an empty list, which keeps m_OutDma in step with the port order.
        frame.m_OutDma.push_back(dma); // reserved above
        if (port != nullptr)
            dma->BuildOutput(config, *port, kind == 1 || kind == 2, frame.m_pInDma);
    }
    MxFrameEncData* enc = AttachPart<MxFrameEncData>(frame);
    if (enc == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    frame.m_pEnc = enc;
    frame.m_pEncData = enc;
    KVAPI_RESULT r = enc->BuildBuffers(frame, config, kind, encoder.GetNumEncodeThreads());
    if (KvapiSucceeded(r))
        r = encoder.BuildOutputActions(frame, config, enc->m_Lists, frame.m_OutDma, kind);
    // Storage waits until the encoder has seen the lists. Once r holds an error, the remaining
    // lists are passed over.
    for (MxDmaData* dma : frame.m_OutDma)
        if (KvapiSucceeded(r))
            r = dma->Allocate();
    return r;
}

// Starts a new use of the collection. The count equals the number of frames, so with three frames
// the third Release ends the use; the return value is the number of references handed out.
int MxFrameCollection::Activate(int64_t frameNumber, int status)
{
    m_RefCount.store(static_cast<int>(m_Frames.size()), std::memory_order_release);
    m_Active.store(true, std::memory_order_release);
    for (MxFrameImpl* f : m_Frames)
    {
        f->SetStatusNoData(status);
        f->m_FrameNumber = frameNumber;
        f->Reset();
    }
    return static_cast<int>(m_Frames.size());
}

// fetch_sub returns the count before the decrement, so exactly one caller sees 1 and recycles,
// even when threads release together. After true the collection may already be deleted or in use
// again, so the caller must not touch it.
bool MxFrameCollection::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    m_Active.store(false, std::memory_order_release);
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
    // Fills the pool with frames that have configurations but no buffers or actions.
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

// Returns a fully built collection or null. The pool is passed on as the cache, which is where the
// last Release will return it.
MxFrameCollection* MxEngineCollectionMaker::Make(MxFrameCollPool& pool, int kind)
{
    std::vector<MxFrameRow> rows;
    try
    {
        rows.reserve(pool.GetConfigs().size());
        for (size_t i = 0; i < pool.GetConfigs().size(); ++i)
            rows.push_back({pool.GetConfigs()[i], pool.GetRows()[i]});
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    auto* c = new (std::nothrow)
        MxFrameCollection(&m_Engine, kind, rows, &pool, 0, pool.m_VidStd, pool.m_LinkStd, m_Alloc);
    if (c == nullptr)
        return nullptr;
    const KVAPI_RESULT r = c->GetBuildResult();
    if (KvapiFailed(r))
    {
        // Frames without their memory would fail every transfer and decode while counting as good.
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "Collection of kind %d for standard %d not built (0x%x): discarded", kind,
                                  pool.m_VidStd, static_cast<unsigned>(r));
        // Deleted directly and not released: it was never activated, and Release would put a
        // half-built collection into the pool.
        delete c;
        return nullptr;
    }
    return c;
}

} // namespace Hlm1_0
