#include "frame/MxRowConfig.h"

#include <cstdint>
#include <new>
#include <numeric>

#include <kvapi/KvVidStd.h>

#include "video/MxVidStdPropsSdi.h"

MxRowConfig* MxRowConfig::Create(const KvMxRowConfig& config)
{
    try
    {
        return new MxRowConfig(config);
    }
    catch (...)
    {
        return nullptr;
    }
}

int MxRowConfig::Release()
{
    const int count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

int64_t MxLcm(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const int64_t g = std::gcd(a, b);
    const int64_t r = (a / g) * b;
    return r < 0 ? -r : r;
}

namespace {

int ClampToInt(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

// Lines from `start` to the last of `total` lines, as a count.
int LinesFrom(int total, int start)
{
    return ClampToInt(static_cast<int64_t>(total) - start + 1);
}

// Alignments the application asks for are widened to the 32 bytes every transfer and SIMD kernel
// needs; -1 (none) stays.
int WidenAlignment(int alignment)
{
    return alignment > 0 ? ClampToInt(MxLcm(alignment, 32)) : alignment;
}

} // namespace

void MxRowConfig::Resolve(const MxVidStdPropsSdi& props)
{
    if (m_Resolved)
        return;
    KvMxRowConfig& c = m_Config;
    const MxFramePropsSdi& frame = props.GetFrameProps();

    if (c.m_VideoEnable)
    {
        // The picture's field lines do not depend on the pixel format; a 2160-line picture has twice
        // the lines of the link geometry it is described by.
        const int factor = props.Is4k() ? 2 : 1;
        if (c.m_NumLines1 == -1)
            c.m_NumLines1 = LinesFrom(frame.GetNumActiveLines(1) * factor, c.m_StartLine1);
        if (frame.HasTwoFields() && c.m_NumLines2 == -1)
            c.m_NumLines2 = LinesFrom(frame.GetNumActiveLines(2) * factor, c.m_StartLine2);
        c.m_LineAlignment = WidenAlignment(c.m_LineAlignment);
        c.m_BufAlignment = WidenAlignment(c.m_BufAlignment);
        if (c.m_BufAlignment < c.m_LineAlignment)
            c.m_BufAlignment = c.m_LineAlignment;
    }

    if (c.m_RawMode)
    {
        if (c.m_RawNumLines == -1)
            c.m_RawNumLines = LinesFrom(frame.GetNumLines(), c.m_RawStartLine);
        c.m_RawLineAlignment = WidenAlignment(c.m_RawLineAlignment);
    }

    if (c.m_AncEnable)
    {
        if (frame.IsSd())
        {
            const bool is525 = props.GetVidStd() == KVAPI_VIDSTD_525I59_94;
            if (c.m_Anc.m_SdLine1 == -1)
                c.m_Anc.m_SdLine1 = is525 ? 11 : 19;
            if (c.m_Anc.m_SdLine2 == -1)
                c.m_Anc.m_SdLine2 = is525 ? 274 : 332;
        }
        if (c.m_Anc.m_All)
        {
            for (int k = 1; k <= 5; ++k)
                c.m_Anc.Kind(k)->m_Enable = true;
        }
    }
    m_Resolved = true;
}
