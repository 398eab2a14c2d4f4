/*
 * Decodes line-21 and WSS data from a one-line luma buffer into the record given at construction.
 * Both actions get the line through LumaLine, which returns null for an unusable buffer, and leave
 * the outcome in m_Result while Execute itself returns KVAPI_OK.
 */
#include "matrix/MxActionLineData.h"

#include <algorithm>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "matrix/MxLineDataSlicer.h"

namespace Hlm1_0 {

namespace {

// The luma line of the action's buffer: its data and sample count; null when it has none.
const uint8_t* LumaLine(const MxDataBuf* buf, int& samples)
{
    samples = 0;
    if (buf == nullptr || buf->GetKind() != MX_DATABUF_VIDEO)
        return nullptr;
    const MxVideoBuf& v = *static_cast<const MxDataBufVideo*>(buf)->GetVideo();
    if (v.m_NumPlanes < 1 || v.m_Planes[0].m_pData == nullptr || v.m_Height < 1)
        return nullptr;
    // A wider picture is cut to the sample count the slicer works with; a narrower one passes its
    // own width.
    samples = std::min(v.m_Width, kMxLineDataSamples);
    return v.m_Planes[0].m_pData;
}

} // namespace

KVAPI_RESULT MxActionLine21Dec::Execute(IMxFrame*, bool ok)
{
    int samples = 0;
    const uint8_t* luma = LumaLine(m_pDataBuf, samples);
    if (!ok || luma == nullptr || m_pRecord == nullptr)
        m_Result = KVAPI_E_INVALID_BUF;
    else
        m_Result = DecodeLine21(*m_pRecord, luma, samples);
    SetDone();
    return KVAPI_OK;
}

KVAPI_RESULT MxActionWssDec::Execute(IMxFrame* frame, bool ok)
{
    int samples = 0;
    const uint8_t* luma = LumaLine(m_pDataBuf, samples);
    // The buffer and record are tested before the standard, so a missing line reports
    // KVAPI_E_INVALID_BUF whatever the frame's standard.
    if (!ok || luma == nullptr || m_pRecord == nullptr)
        m_Result = KVAPI_E_INVALID_BUF;
    else if (frame == nullptr || !frame->m_Props.IsVidStd(KVAPI_VIDSTD_625I50))
        m_Result = KVAPI_E_NOT_SUPPORTED;
    else
        m_Result = DecodeWss(*m_pRecord, luma, samples);
    SetDone();
    return KVAPI_OK;
}

} // namespace Hlm1_0
