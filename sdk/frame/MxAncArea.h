#pragma once
// Small rules shared by the ANC parser and builder about an area's lines and streams.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFrame.h>

#include "frame/MxAncWords.h"
#include "video/MxFramePropsSdi.h"

struct MxAncArea
{
    // The line after `line` in an area of a kind: the next line of the frame, or for a VANC area the
    // next vertical-blanking line (a VANC area holds those lines only, one after the other).
    static int NextLine(const MxFramePropsSdi& props, int areaKind, int line)
    {
        ++line;
        if (areaKind == KV_ANC_VANC)
        {
            const int total = props.GetNumLines();
            while (line <= total && !props.IsVBlankLine(line))
                ++line;
        }
        return line;
    }

    // The checks that open every parse or build of an area: a standard, an initialised context with
    // an area; the context then takes the area's timing-reference flag.
    template <class Context>
    static KVAPI_RESULT Begin(const MxFramePropsSdi& props, Context& ctx)
    {
        if (!props.IsValid())
            return KVAPI_E_NO_VIDSTD;
        if (!ctx.IsInitialised())
            return KVAPI_E_NOT_INITIALIZED;
        if (ctx.m_pArea == nullptr)
            return KVAPI_E_INVALID_BUF;
        ctx.m_Trs = ctx.m_pArea->m_TimingRefs != 0;
        return KVAPI_OK;
    }

    // The streams of link B of a 3G level-B frame.
    static bool IsLinkB(int stream) { return stream == MX_ANC_STREAM_C_B || stream == MX_ANC_STREAM_Y_B; }

    // Whether `line` of a level-B frame numbered `frameNumber` belongs to link A: lines and frame
    // numbers of the same parity.
    static bool IsLinkALine(int line, int64_t frameNumber) { return ((line ^ frameNumber) & 1) == 0; }

    // v mod n in 0..n-1 for any sign of v (n > 0).
    static int64_t PositiveMod(int64_t v, int64_t n)
    {
        const int64_t m = v % n;
        return m < 0 ? m + n : m;
    }
};

// The line after each line of a VANC area, found once per standard: the walk from the first field's
// blanking to the second's otherwise tests every picture line between them, on every parse and build.
class MxAncLineSteps
{
public:
    explicit MxAncLineSteps(const MxFramePropsSdi& props)
    {
        const int total = props.GetNumLines();
        if (total <= 0)
            return;
        m_NextVanc.resize(static_cast<size_t>(total));
        int next = total + 1;
        for (int line = total - 1; line >= 0; --line)
        {
            if (props.IsVBlankLine(line + 1))
                next = line + 1;
            m_NextVanc[static_cast<size_t>(line)] = next;
        }
    }

    // As MxAncArea::NextLine.
    int Next(const MxFramePropsSdi& props, int areaKind, int line) const
    {
        if (areaKind == KV_ANC_VANC && line >= 0 && static_cast<size_t>(line) < m_NextVanc.size())
            return m_NextVanc[static_cast<size_t>(line)];
        return MxAncArea::NextLine(props, areaKind, line);
    }

private:
    std::vector<int> m_NextVanc; // by line 0 .. lines - 1
};
