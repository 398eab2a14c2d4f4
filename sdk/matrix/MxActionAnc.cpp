/*
 * Runs the ANC parser or builder for one link of a frame. Each Execute finds the link from the
 * data buffer, gets that link's context through the frame's IMxAncContexts interface, attaches the
 * buffer and the frame's shared tables to it, and then parses or builds. Each path stores m_Result
 * before SetDone, so dependants that wake up see the final result.
 */
#include "matrix/MxActionAnc.h"

#include "frame/IMxFrame.h"
#include "frame/MxAncBuilder.h"
#include "frame/MxAncParser.h"
#include "frame/MxFrameData.h"
#include "matrix/IMxAncContexts.h"
#include "matrix/MxUtility.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxAction";

void MarkAudioAndAncAbsent(IMxFrame* frame)
{
    // Execute may pass its frame on before having checked it for null.
    if (frame == nullptr)
        return;
    frame->m_AudioValid = false;
    frame->m_AncValid = false;
}
} // namespace

// Gives link 0 for a null buffer, another kind of buffer or a negative index. There is no upper
// limit here: index 4 comes back as 4 and is refused by the callers' link > 3 test.
int MxActionLinkOf(const MxDataBuf* buffer)
{
    if (buffer == nullptr || buffer->GetKind() != MX_DATABUF_ANC)
        return 0;
    const int link = static_cast<const MxDataBufAnc*>(buffer)->m_Index;
    return link < 0 ? 0 : link;
}

MxActionAncDec::MxActionAncDec(IMxFrame* frame) : MxAction(MX_ACTION_ANC_DEC), m_pFrame(frame)
{
    if (frame != nullptr)
        m_pParser.reset(MxAncParser::Create(frame->m_Props.GetFrameProps()));
}

MxActionAncDec::~MxActionAncDec() = default;

// Returns KVAPI_OK on every path; a failure is passed on through m_Result and the frame's cleared
// audio and ANC flags.
KVAPI_RESULT MxActionAncDec::Execute(IMxFrame* frame, bool ok)
{
    if (!ok) {
        MarkAudioAndAncAbsent(frame);
        m_Result = KVAPI_E_INVALID_BUF;
        SetDone();
        return KVAPI_OK;
    }
    const int link = MxActionLinkOf(m_pDataBuf);
    // A null frame gives a null interface here, so it falls through to the combined check below.
    auto* contexts = dynamic_cast<IMxAncContexts*>(frame);
    MxAncParseContext* ctx = contexts != nullptr ? contexts->GetParseContext(link) : nullptr;
    // The link has to be checked before it indexes m_AncToc.
    if (frame == nullptr || ctx == nullptr || m_pParser == nullptr || frame->m_pCommon == nullptr ||
        frame->Config() == nullptr || m_pDataBuf == nullptr || m_pDataBuf->GetKind() != MX_DATABUF_ANC || link > 3) {
        m_Result = KVAPI_E_INTERNAL;
    } else {
        MxCommonData& common = *frame->m_pCommon;
        m_Result = ctx->Attach(frame, static_cast<MxDataBufAnc*>(m_pDataBuf), &common.m_AncToc[link],
                               &common.m_AudioBufs, &common.m_AncWords);
        if (KvapiSucceeded(m_Result))
            m_Result = m_pParser->PrepareContext(*ctx, *frame->Config(), link);
        if (KvapiSucceeded(m_Result))
            m_Result = m_pParser->Parse(*ctx);
    }
    if (KvapiFailed(m_Result)) {
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "Parsing of ANC failed (ERROR=%s)", KvapiResult2Str(m_Result));
        // Parsing may have stopped halfway, so both flags are cleared before SetDone lets
        // dependants look at the frame.
        MarkAudioAndAncAbsent(frame);
    }
    SetDone();
    return KVAPI_OK;
}

MxActionAncEnc::MxActionAncEnc(IMxFrame* frame) : MxAction(MX_ACTION_ANC_ENC), m_pFrame(frame)
{
    if (frame != nullptr)
        m_pBuilder.reset(MxAncBuilder::Create(frame->m_Props.GetFrameProps()));
}

MxActionAncEnc::~MxActionAncEnc() = default;

// Unlike the decoder, this returns m_Result when the prerequisites succeeded, and KVAPI_OK only
// reports a skipped build when they did not.
KVAPI_RESULT MxActionAncEnc::Execute(IMxFrame* frame, bool ok)
{
    if (!ok) {
        m_Result = KVAPI_E_INTERNAL;
        SetDone();
        return KVAPI_OK;
    }
    const int link = MxActionLinkOf(m_pDataBuf);
    auto* contexts = dynamic_cast<IMxAncContexts*>(frame);
    MxAncBuildContext* ctx = contexts != nullptr ? contexts->GetBuildContext(link) : nullptr;
    if (frame == nullptr || ctx == nullptr || m_pBuilder == nullptr || frame->m_pCommon == nullptr ||
        m_pDataBuf == nullptr || m_pDataBuf->GetKind() != MX_DATABUF_ANC || link > 3) {
        m_Result = KVAPI_E_INTERNAL;
    } else {
        MxCommonData& common = *frame->m_pCommon;
        // The link's table is put in order before it is handed to the context that Build works
        // from.
        common.m_AncToc[link].Sort();
        m_Result = ctx->Attach(frame, static_cast<MxDataBufAnc*>(m_pDataBuf), &common.m_AncToc[link],
                               &common.m_AudioBufs, &frame->m_AudioServices, &frame->m_Teletext);
        if (KvapiSucceeded(m_Result))
            m_Result = m_pBuilder->Build(*ctx);
    }
    SetDone();
    return m_Result;
}

} // namespace Hlm1_0
