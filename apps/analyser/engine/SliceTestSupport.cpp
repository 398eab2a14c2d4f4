/*
 * Makes one-frame test material and the analysis buffers over it. A frame is read from a
 * ready-made recording or from a temporary one, and can be cut to fewer lines, reduced to its
 * active picture or doubled to 3840 wide. SliceTestFrame then takes the words over, and its
 * constructor sets the geometry, pane pictures, accumulation planes and colour tables. Only after
 * Decode do Pixel and Count have results to read, which tests can compare with the levels from
 * ExpectedBar.
 */
#include "engine/SliceTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "engine/AnalysisGeometry.h"
#include "engine/AnalysisPlanes.h"
#include "engine/CReadKvsdi.h"
#include "engine/PipelineTestSupport.h"
#include "engine/SliceDecoding.h"

namespace {

// A result of Open above kOpenInvalid is also the video standard, so the same value goes on to
// KvapiGetVidStdInfo. On failure words keeps its old content and error gets the reader's reason.
bool ReadFirstFrame(const std::string& path, KvVidStdInfo& info, std::vector<uint16_t>& words, std::string& error)
{
    MxExamples::CReadKvsdi reader;
    reader.SetPath(std::u16string(path.begin(), path.end()));
    const int vidStd = reader.Open();
    int bytes = 0, delivered = 0;
    const uint8_t* frame = vidStd > MxExamples::CReadKvsdi::kOpenInvalid ? reader.ReadFrame(bytes, delivered, 0) : nullptr;
    // The order counts: the middle test fills info, and only then is its frame size, at two bytes
    // per symbol, fit to compare with bytes.
    const bool ok =
        frame != nullptr && KvapiSucceeded(KvapiGetVidStdInfo(vidStd, info)) && bytes >= info.m_NumSymsPerFrame * 2;
    if (ok)
    {
        words.resize(static_cast<size_t>(info.m_NumSymsPerFrame));
        // Copied before Close, so that words does not depend on the pointer ReadFrame handed out.
        std::memcpy(words.data(), frame, words.size() * 2);
    }
    else
        error = "the recording could not be read: " + reader.LastError();
    reader.Close();
    return ok;
}

} // namespace

bool GenerateRawFrame(const std::string& standard, KvVidStdInfo& info, std::vector<uint16_t>& words, std::string& error)
{
#ifdef KV_BARS_DIR
    // The build made the frames of the standards most tests take.
    const std::string made = std::string(KV_BARS_DIR) + "/" + standard + ".kvsdi";
    if (access(made.c_str(), R_OK) == 0)
        return ReadFirstFrame(made, info, words, error);
#endif
    char dir[] = "/tmp/zivra-slice-XXXXXX";
    if (!mkdtemp(dir))
    {
        error = "no temporary folder";
        return false;
    }
    const std::string path = std::string(dir) + "/frame.kvsdi";
    bool ok = GenerateRecording(path, "--std " + standard + " --frames 1 --bits 16");
    if (ok)
        ok = ReadFirstFrame(path, info, words, error);
    else
        error = "kvsdigen failed for " + standard;
    // rmdir takes only an empty folder, so the file goes first. Both run after a failure too.
    std::remove(path.c_str());
    rmdir(dir);
    return ok;
}

KvVidStdInfo FirstActiveLines(const KvVidStdInfo& info, int lines)
{
    KvVidStdInfo cut = info;
    // These pointers lead into cut, so the writes below leave the caller's info alone.
    int32_t* fields[2] = {cut.m_Field1, cut.m_Field2};
    const int count = info.m_IsInterlaced ? 2 : 1;
    bool whole = true;
    // Entries 2 and 3 are a field's first and last active line, both included, hence the + 1. When
    // no field has more than the wanted lines, info goes back unchanged.
    for (int f = 0; f < count; ++f)
        whole = whole && fields[f][3] - fields[f][2] + 1 <= lines;
    if (whole)
        return info;
    int height = 0;
    for (int f = 0; f < count; ++f)
    {
        // With lines = 24, a field from 21 to 560 now ends at 44 and adds 24 to the height; a
        // shorter field keeps its end.
        fields[f][3] = std::min(fields[f][3], fields[f][2] + lines - 1);
        height += fields[f][3] - fields[f][2] + 1;
    }
    cut.m_Height = height;
    return cut;
}

std::vector<uint16_t> VideoLayoutOf(const KvVidStdInfo& info, const std::vector<uint16_t>& raw)
{
    const int lineWords = info.m_NumSymsPerLine;
    const int offset = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int activeWords = info.m_Width * 2;
    std::vector<uint16_t> out;
    out.reserve(static_cast<size_t>(activeWords) * info.m_Height);
    const int32_t* fields[2] = {info.m_Field1, info.m_Field2};
    for (int f = 0; f < (info.m_IsInterlaced ? 2 : 1); ++f)
        for (int line = fields[f][2]; line <= fields[f][3]; ++line)
        {
            const uint16_t* src = raw.data() + static_cast<size_t>(line - 1) * lineWords + offset;
            out.insert(out.end(), src, src + activeWords);
        }
    return out;
}

std::vector<uint16_t> Doubled2160(const std::vector<uint16_t>& video1080)
{
    const int lines = static_cast<int>(video1080.size() / 3840);
    std::vector<uint16_t> out(static_cast<size_t>(3840) * 2 * 2 * lines);
    for (int y = 0; y < 2 * lines; ++y)
    {
        const uint16_t* src = video1080.data() + static_cast<size_t>(y / 2) * 3840;
        uint16_t* dst = out.data() + static_cast<size_t>(y) * 7680;
        // p counts output pairs of four words, 8 bytes. Pairs 0 and 1 both copy source pair 0,
        // pairs 2 and 3 copy pair 1, and 1920 pairs fill the 7680 words of a line.
        for (int p = 0; p < 1920; ++p)
            std::memcpy(dst + 4 * p, src + 4 * (p / 2), 8);
    }
    return out;
}

BarExpect ExpectedBar(bool hd, int bar)
{
    static constexpr bool kRgb[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114;
    const bool* c = kRgb[bar];
    const double r = 0.75 * c[0], g = 0.75 * c[1], b = 0.75 * c[2];
    // bar must be 0 to 7. For bar 1 in HD, r = g = 0.75 and b = 0 give y = 0.69585, so Y is about
    // 168.4, Cb 44 and Cr about 135.7.
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    return {16 + 219 * y, 128 + 224 * (b - y) / (2 * (1 - kb)), 128 + 224 * (r - y) / (2 * (1 - kr)), c[0], c[1], c[2]};
}

SliceTestFrame::SliceTestFrame(const KvVidStdInfo& vinfo, std::vector<uint16_t> words, bool raw, int setting, int scope1024)
    : info(vinfo), samples(std::move(words)), buffer(std::make_unique<AnalysisBuffer>())
{
    AnalysisBuffer& b = *buffer;
    b.video_info = info;
    b.width = info.m_Width;
    b.height = info.m_Height;
    b.interlaced = info.m_IsInterlaced;
    b.frame_rate = info.m_Fps;
    b.picture_mode = setting;
    b.scope_1024 = scope1024;
    // The buffer points into the samples member, so that vector must not be resized while the
    // buffer is in use.
    b.samples = samples.data();
    b.sample_bytes = static_cast<int32_t>(samples.size() * 2);
    b.component_mask = kComponentsAll;
    b.graph[0] = 1 | 2 | 4 | 8 | 16 | 32;
    b.graph[3] = 2048;
    b.graph[4] = 4096;
    b.cie_standard = 709;
    if (info.m_Is4k)
    {
        // The video layout of a 2160-line frame: one field of 3840 x 2160.
        KvVidStdInfo v = info;
        v.m_IsInterlaced = false;
        SetAnalysisGeometry(b, v, 0);
    }
    else
        SetAnalysisGeometry(b, info, raw ? 1 : 0);
    int w = 0, h = 0;
    GetPanePictureSize(b, w, h);
    AllocPaneGraphics(b, w, h);
    AllocWaveform(b, info.m_Width, scope1024);
    AllocVectorscope(b, scope1024);
    AllocCie(b, scope1024);
    SelectAccumulationPlanes(sets, b, info.m_IsHd ? 1 : 0, scope1024);
}

void SliceTestFrame::Decode()
{
    for (int s = 0; s < kSliceCount; ++s)
        Slice_decoding(*buffer, s);
}

uint8_t SliceTestFrame::Pixel(int x, int y, int byte) const
{
    // A pixel takes two bytes and a pair four, so byte runs from 0 to 3 within the pair. For x = 5
    // the pair starts at pixel 4, byte 8 of the row, and Luma reads byte 11.
    return buffer->picture_plane[(static_cast<size_t>(y) * buffer->pane_graphics_width + (x & ~1)) * 2 + byte];
}

int SliceTestFrame::Count(int record, int column, int level) const
{
    const AnalysisPlane& p = buffer->planes[record];
    // Planes hold the highest level in their first row: with a height of 256, level 0 is row 255
    // and level 255 is row 0.
    return p.data[static_cast<size_t>(p.height - 1 - level) * p.width + column];
}

void SliceTestFrame::AddPane(int pane, int code, int width, int height)
{
    ResizePanePicture(*buffer, pane, width, height);
    buffer->pane_slots[pane].code = code;
}
