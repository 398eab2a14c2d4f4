// Every kind of row on the standards the analyser sees most: the card's frames reach the callback in
// order, with the sections the row asks for, and their content is the generator's (the frame-number
// burn-in read from the picture or the raw words, the timecode from the ancillary data, the tones
// from the audio).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <kvapi/KvMxFrame.h>
#include <kvapi/MxPixelFormat.h>

#include "MxLiveTestSupport.h"
#include "frame/MxRawSdiBuf.h"
#include "signal/FrameSource.h"

namespace {

enum class Kind
{
    Video,
    Raw,
    Anc,
    Audio
};

struct RowCase
{
    const char* m_Name;
    Kind m_Kind;
    MxPixelFormat m_Format = MxPixelFormat::Uyvy10;  // video; raw: Uyvy10 or Uyvy16 as the raw width
    int m_Scaling = 1;                               // 1 full, 2 half, 3 quarter
};

struct FormatCase
{
    int m_VidStd;
    RowCase m_Row;
};

std::string StdName(int vidStd)
{
    switch (vidStd)
    {
    case KVAPI_VIDSTD_1080I50: return "1080i50";
    case KVAPI_VIDSTD_1080P50: return "1080p50";
    case KVAPI_VIDSTD_720P50: return "720p50";
    case KVAPI_VIDSTD_625I50: return "625i50";
    default: return std::to_string(vidStd);
    }
}

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << StdName(c.m_VidStd) << " " << c.m_Row.m_Name;
}

KvMxRowConfig RowFor(const RowCase& r)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    switch (r.m_Kind)
    {
    case Kind::Video:
        c.m_VideoEnable = true;
        c.m_PixelFormat = static_cast<int>(r.m_Format);
        c.m_Scaling = r.m_Scaling;
        c.m_LineAlignment = 8;
        break;
    case Kind::Raw:
        c.m_RawMode = true;
        c.m_RawSymbolFormat = r.m_Format == MxPixelFormat::Uyvy16 ? 2 : 1;
        break;
    case Kind::Anc:
        c.m_AncEnable = true;
        c.m_Anc.m_Packets = {true, 1};
        break;
    case Kind::Audio:
        c.m_AudioEnable = true;
        c.m_AudioFlag = true;
        c.m_AudioPar2 = 1;
        break;
    }
    return c;
}

// Symbol i of a plane's line 0, as a 10-bit value.
uint16_t Symbol(const MxVideoPlane& p, int i)
{
    switch (p.m_BitsPerSymbol)
    {
    case 8:
        return static_cast<uint16_t>(p.m_pData[i] << 2);
    case 16:
    {
        uint16_t v;
        std::memcpy(&v, p.m_pData + 2 * static_cast<size_t>(i), 2);
        return v;  // normalised by the caller
    }
    default:
    {
        const size_t bit = static_cast<size_t>(i) * 10;
        const uint32_t w = static_cast<uint32_t>(p.m_pData[bit / 8]) | static_cast<uint32_t>(p.m_pData[bit / 8 + 1]) << 8;
        return static_cast<uint16_t>((w >> (bit % 8)) & 0x3FF);
    }
    }
}

// The first picture line of field 1 as the wire's Cb Y Cr Y words at full width (a scaled line's
// pixel pair j stands for source pairs j·f .. j·f + f - 1), then its burn-in.
int64_t VideoBurnIn(const KvMxFrame& frame, const KvVidStdInfo& info, MxPixelFormat format, int scaling)
{
    const MxVideoBuf& v = frame.m_Video[0];
    const MxVideoPlane& p0 = v.m_Planes[0];
    if (p0.m_pData == nullptr || p0.m_Width <= 0)
        return -1;
    const int f = scaling == 3 ? 4 : scaling == 2 ? 2 : 1;
    std::vector<uint16_t> line;  // delivered, in Cb Y Cr Y order
    const bool planar = format == MxPixelFormat::Yuv422P8 || format == MxPixelFormat::Yuv422P16;
    if (planar)
    {
        const MxVideoPlane& cb = v.m_Planes[1];
        const MxVideoPlane& cr = v.m_Planes[2];
        if (cb.m_pData == nullptr || cr.m_pData == nullptr)
            return -1;
        for (int j = 0; j < p0.m_Width / 2; ++j)
        {
            line.push_back(Symbol(cb, j));
            line.push_back(Symbol(p0, 2 * j));
            line.push_back(Symbol(cr, j));
            line.push_back(Symbol(p0, 2 * j + 1));
        }
    }
    else
    {
        for (int i = 0; i < p0.m_Width; ++i)
            line.push_back(Symbol(p0, i));
        if (format == MxPixelFormat::Yuyv8 || format == MxPixelFormat::Yuyv10 || format == MxPixelFormat::Yuyv16)
            for (size_t i = 0; i + 1 < line.size(); i += 2)
                std::swap(line[i], line[i + 1]);
    }
    if (p0.m_BitsPerSymbol == 16 && *std::max_element(line.begin(), line.end()) > 0x3FF)
        for (uint16_t& w : line)
            w = static_cast<uint16_t>(w >> 6);
    std::vector<uint16_t> full(static_cast<size_t>(info.m_NumSymsActive));
    for (size_t i = 0; i < full.size(); ++i)
    {
        const size_t pair = i / 4 / static_cast<size_t>(f);
        const size_t at = pair * 4 + i % 4;
        if (at >= line.size())
            return -1;
        full[i] = line[at];
    }
    return PatternSource::ReadBurnInActive(info, full.data());
}

// The raw section: a whole frame with its timing references where the standard puts them, and the
// burn-in of its picture.
int64_t RawBurnIn(const KvMxFrame& frame, const KvVidStdInfo& info, int vidStd)
{
    const MxRawSdiBuf& r = frame.m_Raw;
    if (r.m_pData == nullptr)
        return -1;
    const bool wide = r.m_SymbolFormat == 2;
    if (CheckSdiFrameSync(r.m_pData, r.m_Size, vidStd, wide ? 0x80 : 0x40) != KVAPI_OK)
        return -1;
    const size_t words = static_cast<size_t>(info.m_NumSymsPerLine) * static_cast<size_t>(info.m_NumLines);
    std::vector<uint16_t> w(words);
    for (size_t i = 0; i < words; ++i)
    {
        if (wide)
        {
            std::memcpy(&w[i], r.m_pData + 2 * i, 2);
        }
        else
        {
            const size_t bit = i * 10;
            const uint32_t v = static_cast<uint32_t>(r.m_pData[bit / 8]) | static_cast<uint32_t>(r.m_pData[bit / 8 + 1]) << 8;
            w[i] = static_cast<uint16_t>((v >> (bit % 8)) & 0x3FF);
        }
    }
    return PatternSource::ReadBurnIn(info, w.data());
}

class MxLiveFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(MxLiveFormats, RowDeliversEveryCardFrameWithItsContent)
{
    const FormatCase& c = GetParam();
    const RowCase& r = c.m_Row;
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(c.m_VidStd, info), KVAPI_OK);
    const int vidStd = c.m_VidStd;
    // Audio carries no frame number of its own: the first frame is found among the generator's, and
    // each one after must be the next.
    auto audioFrame = std::make_shared<int64_t>(-1);
    LiveEngine::Check check = [vidStd, info, r, audioFrame](KvMxFrame& frame, LiveFrame& seen) {
        switch (r.m_Kind)
        {
        case Kind::Video:
            if (r.m_Scaling == 1)
            {
                seen.m_CardFrame = VideoBurnIn(frame, info, r.m_Format, r.m_Scaling);
            }
            else
            {
                // A scaled picture is filtered across lines, which blurs the burn-in into the bars
                // below it: only its size is checked.
                const int f = r.m_Scaling == 3 ? 4 : 2;
                const MxVideoPlane& p = frame.m_Video[0].m_Planes[0];
                seen.m_ContentErrors += p.m_pData == nullptr || p.m_Width != info.m_NumSymsActive / f ||
                                        p.m_NumLines != (info.m_Field1[3] - info.m_Field1[2] + 1) / f;
                return;
            }
            break;
        case Kind::Raw:
            seen.m_CardFrame = RawBurnIn(frame, info, vidStd);
            break;
        case Kind::Anc:
            seen.m_CardFrame = LiveTimecodeFrames(frame, vidStd);
            break;
        case Kind::Audio:
        {
            int64_t n = *audioFrame >= 0 ? *audioFrame + 1 : 0;
            const int64_t last = *audioFrame >= 0 ? n : 400;
            while (n <= last && LiveAudioErrors(frame, vidStd, n) != 0)
                ++n;
            seen.m_CardFrame = n <= last ? n : -1;
            *audioFrame = seen.m_CardFrame;
            break;
        }
        }
        seen.m_ContentErrors += seen.m_CardFrame < 0;
    };

    LiveEngine live(vidStd);
    ASSERT_EQ(live.Setup(RowFor(r), 1, check), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    ASSERT_TRUE(live.Run(kLiveSanitized ? 20 : 100));
    ASSERT_EQ(live.Stop(), KVAPI_OK);
    live.ExpectConsecutive(r.m_Kind == Kind::Video, r.m_Kind == Kind::Audio, r.m_Kind == Kind::Anc,
                           r.m_Kind == Kind::Raw);
}

std::vector<FormatCase> Cases()
{
    const RowCase rows[] = {
        {"Uyvy8", Kind::Video, MxPixelFormat::Uyvy8},
        {"Uyvy10", Kind::Video, MxPixelFormat::Uyvy10},
        {"Uyvy16", Kind::Video, MxPixelFormat::Uyvy16},
        {"Yuyv10", Kind::Video, MxPixelFormat::Yuyv10},
        {"Yuv422P8", Kind::Video, MxPixelFormat::Yuv422P8},
        {"Uyvy10Half", Kind::Video, MxPixelFormat::Uyvy10, 2},
        {"Uyvy10Quarter", Kind::Video, MxPixelFormat::Uyvy10, 3},
        {"Raw10", Kind::Raw, MxPixelFormat::Uyvy10},
        {"Raw16", Kind::Raw, MxPixelFormat::Uyvy16},
        {"AncOnly", Kind::Anc},
        {"AudioOnly", Kind::Audio},
    };
    std::vector<FormatCase> out;
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_1080P50, KVAPI_VIDSTD_720P50, KVAPI_VIDSTD_625I50})
        for (const RowCase& r : rows)
            out.push_back({vidStd, r});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Card, MxLiveFormats, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return StdName(info.param.m_VidStd) + "_" + info.param.m_Row.m_Name;
                         });

} // namespace
