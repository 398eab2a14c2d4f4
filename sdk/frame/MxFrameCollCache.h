#pragma once
// The pool of frame collections of the memoryless engine. All frame memory is allocated when the
// pool is created; per frame time the engine takes a free collection, activates it and hands its
// frames out, and the last release puts it back. Normal collections carry what the engine fills in;
// pre-filled ones hold a black picture (or a whole black SDI frame) for output rows with nothing else
// to send.

#include <cstdint>
#include <vector>

#include <kvapi/KvapiResult.h>

#include "frame/MxFrameCollection.h"
#include "video/MxVidStdPropsSdi.h"

class IMxFrameCollection;
class IXpCritSec;
class MxRowConfig;

class MxFrameCollCache : private IMxFrameCollectionOwner
{
public:
    MxFrameCollCache();
    virtual ~MxFrameCollCache();
    MxFrameCollCache(const MxFrameCollCache&) = delete;
    MxFrameCollCache& operator=(const MxFrameCollCache&) = delete;

    // The rows, in row order, before Create: each takes one reference on its configuration.
    void AddRow(MxRowConfig* config);
    void SetProps(const MxVidStdPropsSdi& props) { m_Props = props; }

    // Replaces the free collections by normal + preFilled new ones, all free afterwards. Stops at the
    // first collection that cannot be made or whose frames cannot all be built, with that failure
    // (KVAPI_E_OUT_OF_MEM when the collection itself could not be made); the collections made until
    // then stay in the pool. KVAPI_E_INVALID_ARG for a negative count.
    KVAPI_RESULT Create(int normal, int preFilled);
    // The first free collection of the kind, activated with the frame number and status; null when
    // there is none (the engine then counts the frame as skipped).
    IMxFrameCollection* GetCollection(int64_t frameNumber, int status, int preFilled);
    // Deletes the free collections (the engine must have all collections back).
    void DeleteCollections();
    // Releases the rows' configurations and deletes the free collections.
    void Clear();

    int GetNumCollections() const { return m_NumCollections; }
    int GetNumFree() const;

private:
    // The last release of a collection.
    void Return(MxFrameCollection* collection) override;

    std::vector<MxFrameCollRow> m_Rows;
    MxVidStdPropsSdi m_Props;
    IXpCritSec* m_pLock;
    std::vector<MxFrameCollection*> m_Free;
    int m_NumCollections = 0;
};
