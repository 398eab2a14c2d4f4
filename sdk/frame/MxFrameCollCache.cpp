/*
 * Keeps a fixed set of frame collections that are built once and then reused, so that a frame time
 * needs no new memory. Rows are added first, then Create builds the collections for them;
 * GetCollection takes a free one and activates it, and Return puts it back after the last release
 * of its frames. One lock guards the free list. Create holds it while it calls DeleteCollections
 * and releases frames, which take it again, so the lock has to allow re-entry by the same thread.
 */
#include "frame/MxFrameCollCache.h"

#include <new>

#include <kvapi/KvMxFrame.h>

#include "frame/MxRowConfig.h"
#include "frame/IMxFrame.h"
#include "frame/MxFrameData.h"
#include "frame/MxDataBuf.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

MxFrameCollCache::MxFrameCollCache()
{
    m_pLock = GetXp()->CreateCritSec();
    if (m_pLock != nullptr)
        m_pLock->Init();
}

MxFrameCollCache::~MxFrameCollCache()
{
    // Clear takes the lock, so it has to run before the lock is closed and deleted.
    Clear();
    if (m_pLock != nullptr)
        m_pLock->Close();
    delete m_pLock;
}

// The cache holds a reference on the configuration until Clear. A null configuration still adds a
// row, which keeps the positions of later rows.
void MxFrameCollCache::AddRow(MxRowConfig* config)
{
    if (config != nullptr)
        config->AddRef();
    m_Rows.push_back({config, 0});
}

int MxFrameCollCache::GetNumFree() const
{
    XpCritSecAutoLock lock(m_pLock);
    return static_cast<int>(m_Free.size());
}

void MxFrameCollCache::Return(MxFrameCollection* collection)
{
    XpCritSecAutoLock lock(m_pLock);
    m_Free.push_back(collection); // room reserved by Create
}

namespace {

// Black for an output row with nothing else to send: a whole black SDI frame where the encode part
// has a raw buffer, else black fields.
void PreFill(IMxFrame& frame)
{
    MxEncData* enc = frame.m_pEnc;
    if (enc == nullptr)
        return;
    // When filling the raw buffer fails, control falls through to the fields below.
    if (enc->m_pRaw != nullptr && enc->m_pRaw->GetRaw() != nullptr &&
        KvapiSucceeded(enc->m_pRaw->GetRaw()->FillBlack(0, frame.m_Props.GetVidStd(), frame.m_Props.GetLinkStd())))
        return;
    for (MxDataBufVideo* v : enc->m_pVideo)
        if (v != nullptr && v->GetVideo() != nullptr)
            v->GetVideo()->Fill(0);
}

} // namespace

KVAPI_RESULT MxFrameCollCache::Create(int normal, int preFilled)
{
    // The last test keeps normal + preFilled from overflowing an int.
    if (normal < 0 || preFilled < 0 || normal > INT32_MAX - preFilled)
        return KVAPI_E_INVALID_ARG;
    XpCritSecAutoLock lock(m_pLock);
    DeleteCollections();
    m_NumCollections = normal + preFilled;
    try
    {
        m_Free.reserve(static_cast<size_t>(m_NumCollections));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }

    std::vector<MxFrameCollection*> made;
    KVAPI_RESULT result = KVAPI_OK;
    try
    {
        made.reserve(static_cast<size_t>(m_NumCollections));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    for (int i = 0; i < m_NumCollections; ++i)
    {
        auto* c = new (std::nothrow) MxFrameCollection(this, m_Rows, m_Props);
        if (c == nullptr)
        {
            result = KVAPI_E_OUT_OF_MEM;
            break;
        }
        // A collection whose frames could not get their memory would hand out frames without it.
        if (KvapiFailed(c->GetBuildResult()))
        {
            result = c->GetBuildResult();
            delete c;
            break;
        }
        c->Activate(0, 0);
        // The pre-filled collections come last: with 3 normal and 2 pre-filled, indices 3 and 4
        // are marked.
        for (IMxFrame* f : c->GetFrames())
            static_cast<MxFrame*>(f)->m_PreFilled = i >= normal ? 1 : 0;
        made.push_back(c);
    }
    // A failure part way keeps what was built: if the third of four fails, the error is returned
    // but two collections remain in use and are counted here.
    m_NumCollections = static_cast<int>(made.size());

    // Every frame released once: the last release puts its collection into the free list.
    for (MxFrameCollection* c : made)
    {
        // Without frames there is no last release to bring the collection back, so it is put into
        // the list directly.
        if (c->GetFrames().empty())
        {
            m_Free.push_back(c);
            continue;
        }
        for (IMxFrame* f : c->GetFrames())
        {
            // Black is written before the release, while the frame is still held.
            if (static_cast<MxFrame*>(f)->m_PreFilled)
                PreFill(*f);
            f->Release();
        }
    }
    return result;
}

// Takes the first match. Return appends at the end and erase keeps the order, so the matching
// collection that has been free longest is reused first. The result is null when none matches.
IMxFrameCollection* MxFrameCollCache::GetCollection(int64_t frameNumber, int status, int preFilled)
{
    XpCritSecAutoLock lock(m_pLock);
    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        MxFrameCollection* c = *it;
        if (c->GetPreFilled() != preFilled)
            continue;
        m_Free.erase(it);
        c->Activate(frameNumber, status);
        return c;
    }
    return nullptr;
}

// Collections that are handed out are not in the free list and are left alone.
void MxFrameCollCache::DeleteCollections()
{
    XpCritSecAutoLock lock(m_pLock);
    for (MxFrameCollection* c : m_Free)
        delete c;
    m_Free.clear();
}

void MxFrameCollCache::Clear()
{
    for (MxFrameCollRow& r : m_Rows)
        if (r.m_pConfig != nullptr)
            r.m_pConfig->Release();
    m_Rows.clear();
    DeleteCollections();
    m_NumCollections = 0;
}
