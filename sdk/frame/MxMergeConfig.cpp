/*
 * Combines two requests by taking the smaller first line, the larger alignment and a line count
 * derived from both ranges. MergedCount needs the merged first line, so each start is settled
 * before its count. Each result is built in a local and assigned last, which lets out be the same
 * object as a or b.
 */
#include "frame/MxMergeConfig.h"

#include <algorithm>

namespace {

// The line count from `first` that reaches the later of two ranges' last lines; -1 (to the end) wins.
int MergedCount(int first, int firstA, int countA, int firstB, int countB)
{
    // Tested first because -1 is not a length: 10 + -1 - 1 would put the last line at 8.
    if (countA == -1 || countB == -1)
        return -1;
    const int last = std::max(firstA + countA - 1, firstB + countB - 1);
    return last - first + 1;
}

}  // namespace

void MxMergeDataConfig(KvMxRawConfig& out, const KvMxRawConfig& a, const KvMxRawConfig& b, int defaultSymbolFormat)
{
    KvMxRawConfig r;
    r.m_RawSymbolFormat = a.m_RawSymbolFormat == b.m_RawSymbolFormat ? a.m_RawSymbolFormat : defaultSymbolFormat;
    r.m_RawStartLine = std::min(a.m_RawStartLine, b.m_RawStartLine);
    r.m_RawNumLines =
        MergedCount(r.m_RawStartLine, a.m_RawStartLine, a.m_RawNumLines, b.m_RawStartLine, b.m_RawNumLines);
    r.m_RawLineAlignment = std::max(a.m_RawLineAlignment, b.m_RawLineAlignment);
    out = r;
}

void MxMergeVideoConfig(KvMxVideoConfig& out, const KvMxVideoConfig& a, const KvMxVideoConfig& b,
                        int defaultPixelFormat)
{
    KvMxVideoConfig r;
    r.m_StartLine1 = std::min(a.m_StartLine1, b.m_StartLine1);
    r.m_NumLines1 = MergedCount(r.m_StartLine1, a.m_StartLine1, a.m_NumLines1, b.m_StartLine1, b.m_NumLines1);
    r.m_StartLine2 = std::min(a.m_StartLine2, b.m_StartLine2);
    r.m_NumLines2 = MergedCount(r.m_StartLine2, a.m_StartLine2, a.m_NumLines2, b.m_StartLine2, b.m_NumLines2);
    // 1 wins over 2 and 2 over 3, so 3 with 2 gives 2.
    r.m_Scaling = (a.m_Scaling == 1 || b.m_Scaling == 1) ? 1 : (a.m_Scaling == 2 || b.m_Scaling == 2) ? 2 : 3;
    r.m_LineAlignment = std::max(a.m_LineAlignment, b.m_LineAlignment);
    r.m_BufAlignment = std::max(a.m_BufAlignment, b.m_BufAlignment);
    r.m_PixelFormat = a.m_PixelFormat == b.m_PixelFormat ? a.m_PixelFormat : defaultPixelFormat;
    r.m_VideoFlag = false;
    out = r;
}
