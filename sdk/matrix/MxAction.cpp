/*
 * Carries completion and results from one action to those that depend on it, and holds the
 * action's data buffer by reference. Derived Execute methods store m_Result and then call SetDone;
 * WaitForPrerequisites waits for that event before it reads the result.
 */
#include "matrix/MxAction.h"

#include "frame/IMxFrame.h"
#include "matrix/MxUtility.h"
#include "os/IXpEvent.h"
#include "os/Xp.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxAction";
} // namespace

MxAction::MxAction(int kind) : m_Kind(kind)
{
    m_pDone = GetXp()->CreateEvent();
    // Without an event the pointer stays null: IsDone then answers false, and a dependant gets
    // KVAPI_E_INTERNAL instead of waiting forever.
    if (m_pDone != nullptr && KvapiFailed(m_pDone->Create(true))) {
        delete m_pDone;
        m_pDone = nullptr;
    }
}

MxAction::~MxAction()
{
    MxReleaseRef(m_pDataBuf);
    if (m_pDone != nullptr) {
        m_pDone->Close();
        delete m_pDone;
    }
}

void MxAction::ResetDone()
{
    if (m_pDone != nullptr)
        m_pDone->Reset();
}

void MxAction::SetDone()
{
    if (m_pDone != nullptr)
        m_pDone->Set();
}

bool MxAction::IsDone() const
{
    return m_pDone != nullptr && m_pDone->WaitTimeout(0) == KVAPI_OK;
}

void MxAction::SetDataBuf(MxDataBuf* buffer)
{
    // Taken before the old reference is dropped, so setting the same buffer again can't free it in
    // between.
    if (buffer != nullptr)
        buffer->AddRef();
    MxReleaseRef(m_pDataBuf);
    m_pDataBuf = buffer;
}

void MxAction::SetDataBufAsReader(MxDataBuf* buffer)
{
    if (buffer != nullptr)
        (void)buffer->AddUser(1, 1, -1);
    SetDataBuf(buffer);
}

KVAPI_RESULT MxAction::AllocateOutput(IMxFrame* frame)
{
    if (m_pDataBuf == nullptr || m_pDataBuf->GetState() == MX_DATABUF_ATTACHED)
        return KVAPI_OK;
    return m_pDataBuf->Allocate(frame);
}

KVAPI_RESULT MxAction::WaitForPrerequisites()
{
    for (MxAction* p : m_Prerequisites) {
        if (p->m_pDone == nullptr)
            return KVAPI_E_INTERNAL;
        int waitedMs = 0;
        for (;;) {
            const KVAPI_RESULT r = p->m_pDone->WaitTimeout(kStuckLogMs);
            if (r == KVAPI_OK)
                break;
            if (r != KVAPI_E_TIMEOUT)
                return r;
            // Counts full timeouts only: the third one logs 6000 ms.
            waitedMs += static_cast<int>(kStuckLogMs);
            MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                      "Action of kind %d still waits for a prerequisite of kind %d (%d ms)",
                                      m_Kind, p->m_Kind, waitedMs);
        }
        // The result is read only after the event, because the action writes it before SetDone.
        if (KvapiFailed(p->m_Result))
            return p->m_Result;
    }
    return KVAPI_OK;
}

} // namespace Hlm1_0
