#pragma once
// One piece of the work on a frame of the frame-memory engine: a DMA, an initialisation, an ANC
// decode or encode, the audio post-processing or a pixel transform. Actions form a graph: a worker
// thread waits until every prerequisite is done and then executes the action with "the
// prerequisites succeeded"; the action stores its result and sets its done event on every path, so
// a failure early in the graph reaches every dependant and nothing ever blocks.

#include <cstdint>
#include <vector>

#include <kvapi/KvapiResult.h>

#include "frame/MxDataBuf.h"
#include "frame/MxRefCountObject.h"

class IMxFrame;
class IXpEvent;

namespace Hlm1_0 {

// Action kinds.
inline constexpr int MX_ACTION_ANC_DEC = 0;
inline constexpr int MX_ACTION_AUDIO_POST = 1;
inline constexpr int MX_ACTION_ANC_ENC = 2;
inline constexpr int MX_ACTION_DMA = 3;
inline constexpr int MX_ACTION_TF = 4;
inline constexpr int MX_ACTION_INIT = 5;
inline constexpr int MX_ACTION_WSS_DEC = 10;
inline constexpr int MX_ACTION_WSS_ENC = 11;
inline constexpr int MX_ACTION_LINE21_DEC = 12;
inline constexpr int MX_ACTION_LINE21_ENC = 13;

class MxAction : public MxRefCountObject
{
public:
    ~MxAction() override;

    virtual void ResetDone();
    virtual KVAPI_RESULT Execute(IMxFrame* frame, bool ok) = 0;

    // Releases the old buffer and holds the new one (may be null).
    void SetDataBuf(MxDataBuf* buffer);
    // The same, registering the action first as a reader of the whole buffer.
    void SetDataBufAsReader(MxDataBuf* buffer);
    // Storage from the frame for a buffer that has none yet.
    KVAPI_RESULT AllocateOutput(IMxFrame* frame);
    // Waits for every prerequisite in order; the first failed result, or KVAPI_OK. A prerequisite
    // that takes seconds is logged, and waited for still: every action sets its done event.
    KVAPI_RESULT WaitForPrerequisites();
    void AddPrerequisite(MxAction* action) { m_Prerequisites.push_back(action); }

    bool IsDone() const;
    void SetDone();
    int GetKind() const { return m_Kind; }
    KVAPI_RESULT GetResult() const { return m_Result; }
    MxDataBuf* GetDataBuf() const { return m_pDataBuf; }
    const std::vector<MxAction*>& GetPrerequisites() const { return m_Prerequisites; }

    // The step a prerequisite wait takes before it logs that a stage is stuck.
    static constexpr uint32_t kStuckLogMs = 2000;

protected:
    explicit MxAction(int kind);

    MxDataBuf* m_pDataBuf = nullptr;
    std::vector<MxAction*> m_Prerequisites;
    IXpEvent* m_pDone = nullptr;
    KVAPI_RESULT m_Result = KVAPI_OK;
    const int m_Kind;
};

} // namespace Hlm1_0
