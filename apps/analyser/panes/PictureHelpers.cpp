/*
 * Loads the bitmaps behind the graph panes and moves pictures between the formats in use: RGB
 * bitmaps and ARGB images into packed 4:2:2, and finished panes into the output picture or the
 * planar main picture. RgbToYCbCr is the shared colour formula of the bitmap converter and the
 * blending. Clip turns a position and a length into the part that fits the target, and the copying
 * functions index both sides from its result, so their loops need no further bounds tests.
 * Horizontal positions are rounded to even pixels or coarser so that chroma pairs stay together.
 */
#include "panes/PictureHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

#include "os/CritSecAutoLock.h"
#include "panes/BitmapResources.h"
#include "panes/FontTables.h"

namespace
{
uint8_t Clip254(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 254)); }

int ResourceOfKind(int kind)
{
    switch (kind)
    {
    case 0: return kResWaveform;
    case 3: return kResVectorscope;
    case 4: return kResAudioMeter;
    case 5: return kResPictureOverlay;
    case 6: return kResCie;
    default: return 0;
    }
}

// A clipped copy range: [first, first + count) of a source that starts at `pos` in a target of `size`.
struct Span
{
    // Clip(-5, 20, 10) skips 5 units, starts at 0 and copies 10; Clip(8, 20, 10) skips none,
    // starts at 8 and copies 2.
    int skip = 0;  // source units skipped at the start
    int at = 0;    // first target unit
    int count = 0;
};
Span Clip(int pos, int length, int size)
{
    Span s;
    s.skip = pos < 0 ? -pos : 0;
    s.at = pos < 0 ? 0 : pos;
    // A block wholly outside the target gives a negative number here; the 0 keeps the loops of the
    // callers from running.
    s.count = std::max(0, std::min(length - s.skip, size - s.at));
    return s;
}
} // namespace

void RgbToYCbCr(int r, int g, int b, int& y, int& cb, int& cr)
{
    const int64_t R = r, G = g, B = b;
    // Fixed-point factors scaled by 2^23. Luma uses the full range: white sums to 8356095 * 255,
    // which shifts down to 254, and black gives 0.
    y = Clip254((4904925 * G + 2498490 * R + 952680 * B) >> 23);
    // The chroma factors nearly cancel for equal r, g and b, so greys give 128. Pure blue reaches
    // 161 + 128 = 289 and is clipped to 254.
    cb = Clip254(((5303500 * B - 1789000 * R - 3514000 * G) >> 23) + 128);
    cr = Clip254(((5292500 * R - 862500 * B - 4430000 * G) >> 23) + 128);
}

void ConvertRgbToUyvy(const uint8_t* rgb, uint8_t* dst, int width, int height, bool grey)
{
    if (!rgb || !dst || width <= 0 || height <= 0)
        return;
    // With an odd width the last pixel of each row is not converted and keeps what dst held;
    // LoadBackgroundFromBmp fills the buffer with 128 beforehand.
    const size_t pairs = static_cast<size_t>(width / 2);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* s = rgb + static_cast<size_t>(row) * static_cast<size_t>(width) * 3;
        uint8_t* d = dst + static_cast<size_t>(row) * static_cast<size_t>(width) * 2;
        for (size_t p = 0; p < pairs; ++p, s += 6, d += 4)
        {
            int y0, cb, cr, y1, unusedCb, unusedCr;
            // Bitmap pixels are stored as B, G, R, hence the reversed indices. The pair takes its
            // chroma from the first pixel alone; the second adds only its luma.
            RgbToYCbCr(s[2], s[1], s[0], y0, cb, cr);
            RgbToYCbCr(s[5], s[4], s[3], y1, unusedCb, unusedCr);
            d[0] = grey ? 128 : static_cast<uint8_t>(cb);
            d[1] = static_cast<uint8_t>(y0);
            d[2] = grey ? 128 : static_cast<uint8_t>(cr);
            d[3] = static_cast<uint8_t>(y1);
        }
    }
}

int32_t LoadBackgroundFromBmp(BackgroundPicture& background, int kind, const uint8_t* bmp, size_t size)
{
    BmpInfo info;
    // Cleared before anything can fail, so an old picture never survives a failed load. An
    // unreadable bitmap or a wrong depth also answers 0, so whether data is set tells if a picture
    // was loaded.
    background.Clear();
    if (!ReadBmp(bmp, size, info))
        return 0;
    const bool cie = kind == 6;
    if ((cie && info.bits != 32) || (!cie && info.bits != 24))
        return 0;
    const size_t w = static_cast<size_t>(info.width);
    const size_t h = static_cast<size_t>(info.height);
    // Three bytes per pixel fit both forms: three full planes for kind 6, while packed 4:2:2 uses
    // only the first two thirds.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[w * h * 3]);
    if (!data)
        return kOutOfMemory;

    if (!cie)
    {
        // Rows are converted in their stored order; the converter wants unpadded rows.
        std::unique_ptr<uint8_t[]> packed;
        const uint8_t* rows = info.pixels;
        // Stored rows can be longer than their pixels: BMP pads them to four bytes, so 5 pixels
        // take 16 bytes instead of 15. The converter steps by width * 3 and would drift further
        // with every row.
        if (info.row_bytes != w * 3)
        {
            packed.reset(new (std::nothrow) uint8_t[w * h * 3]);
            if (!packed)
                return kOutOfMemory;
            for (size_t r = 0; r < h; ++r)
                std::memcpy(packed.get() + r * w * 3, info.pixels + r * info.row_bytes, w * 3);
            rows = packed.get();
        }
        std::memset(data.get(), 128, w * h * 3);
        // Kind 5 keeps only its luma; its chroma is set to neutral.
        ConvertRgbToUyvy(rows, data.get(), info.width, info.height, kind == 5);
        background.data = std::move(data);
        background.height = info.height;
        background.width = info.width;
        background.stride = info.width * 2;
        background.pixel_format = AV_PIX_FMT_UYVY422;
        return 0;
    }

    // This is what remains in the planes if no scaler context can be had: neutral chroma, and luma
    // 112 after the subtraction below.
    std::memset(data.get(), 128, w * h * 3);
    uint8_t* planes[4] = {data.get(), data.get() + w * h, data.get() + 2 * w * h, nullptr};
    int strides[4] = {info.width, info.width, info.width, 0};
    // A bottom-up image is read from its last stored row with a negative stride.
    const uint8_t* src = info.top_down ? info.pixels : info.pixels + (h - 1) * info.row_bytes;
    // Walking backwards from the last stored row makes the planes top-down, whichever way the
    // bitmap was stored.
    const int srcStride = static_cast<int>(info.row_bytes) * (info.top_down ? 1 : -1);
    SwsContext* ctx = sws_getCachedContext(nullptr, info.width, info.height, AV_PIX_FMT_BGRA, info.width, info.height,
                                           AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ctx)
    {
        std::printf("LoadresourceBackgroundBMP::img_convert_ctx:%x  %d x %d => %d x %d\n", 0u, info.width, info.height,
                    info.width, info.height);
    }
    else
    {
        const uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
        const int srcStrides[4] = {srcStride, 0, 0, 0};
        sws_scale(ctx, srcPlanes, srcStrides, 0, info.height, planes, strides);
        sws_freeContext(ctx);
    }
    // Only the first plane, luma, is shifted: the scaler puts black at 16, and this moves it to 0,
    // the black of the pane pictures.
    for (size_t i = 0; i < w * h; ++i)
        data[i] = static_cast<uint8_t>(data[i] - 16);
    background.data = std::move(data);
    background.height = info.height;
    background.width = info.width;
    // The stride of one plane, one byte per pixel, unlike the two bytes of the packed form.
    background.stride = info.width;
    background.pixel_format = AV_PIX_FMT_YUV444P;
    return 0;
}

int32_t LoadresourceBackgroundBMP(BackgroundPicture& background, int kind)
{
    const BitmapResource res = FindBitmapResource(ResourceOfKind(kind));
    return LoadBackgroundFromBmp(background, kind, res.data, res.size);
}

void BlendArgbIntoPane(const uint8_t* image, int width, int height, PanePicture& picture, const PaneArea& area)
{
    if (!image || !picture.data || width <= 0 || height <= 0)
        return;
    // Rounded down to a multiple of 4, negative values too: 7 becomes 4 and -5 becomes -8. Even
    // image columns thus fall on even picture columns. Only the position of the area is used; the
    // image keeps its own size.
    const int x0 = area.x & ~3;
    const Span cols = Clip(x0, width, picture.width);
    const Span rows = Clip(area.y, height, picture.height);
    for (int r = 0; r < rows.count; ++r)
    {
        const uint8_t* s = image + (static_cast<size_t>(rows.skip + r) * static_cast<size_t>(width) + static_cast<size_t>(cols.skip)) * 4;
        uint8_t* line = picture.data.get() + static_cast<size_t>(rows.at + r) * static_cast<size_t>(picture.stride);
        for (int c = 0; c < cols.count; ++c, s += 4)
        {
            const int px = cols.at + c;
            // Image pixels are stored as A, R, G, B.
            const int a = s[0];
            int y, cb, cr;
            RgbToYCbCr(s[1], s[2], s[3], y, cb, cr);
            uint8_t* pair = line + static_cast<size_t>(px / 2) * 4;
            uint8_t& py = pair[(px & 1) ? 3 : 1];
            // With alpha 128, luma 100 under 200 becomes 49 + 100 = 149, as each part is truncated
            // on its own. Alpha 0 keeps the old value, apart from the limit of 254.
            py = Clip254(py * (255 - a) / 255 + y * a / 255);
            // The chroma of a pair is blended once, at its odd pixel, with that pixel's colour and
            // alpha. Doing it at both pixels would apply the image twice.
            if (px & 1)
            {
                pair[0] = Clip254(pair[0] * (255 - a) / 255 + cb * a / 255);
                pair[2] = Clip254(pair[2] * (255 - a) / 255 + cr * a / 255);
            }
        }
    }
}

void ScaleArgbIntoPane(const uint8_t* image, int width, int height, int stride, PanePicture& picture, const PaneArea& area)
{
    if (!image || !picture.data || width < 4 || height <= 0 || stride < width * 4)
        return;
    const int x0 = area.x & ~3;
    const Span cols = Clip(x0, width, picture.width);
    const Span rows = Clip(area.y, height, picture.height);
    const int w = cols.count & ~1; // whole pixel pairs
    if (w < 2 || rows.count <= 0)
        return;
    // Source and target have the same size, so this only converts the colour format. The alpha
    // byte does not blend here: the image replaces what was in the picture.
    SwsContext* ctx = sws_getCachedContext(nullptr, w, rows.count, AV_PIX_FMT_ARGB, w, rows.count, AV_PIX_FMT_UYVY422,
                                           SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx)
        return;
    // The scaler gets only the visible part: the start moves past the skipped rows and columns,
    // while the full stride still leads to the next image row.
    const uint8_t* src[4] = {image + static_cast<size_t>(rows.skip) * static_cast<size_t>(stride) + static_cast<size_t>(cols.skip) * 4,
                             nullptr, nullptr, nullptr};
    const int srcStride[4] = {stride, 0, 0, 0};
    uint8_t* dst[4] = {picture.data.get() + static_cast<size_t>(rows.at) * static_cast<size_t>(picture.stride) + static_cast<size_t>(cols.at) * 2,
                       nullptr, nullptr, nullptr};
    const int dstStride[4] = {picture.stride, 0, 0, 0};
    sws_scale(ctx, src, srcStride, 0, rows.count, dst, dstStride);
    sws_freeContext(ctx);
}

PaneArea OutputAreaFromLayout(const PaneArea& permille)
{
    PaneArea a;
    // Layout values are thousandths of a 1280 x 720 picture. x is rounded up to a multiple of 4:
    // 333 gives 426 and then 428. The other values are just truncated, so y = 333 gives 239.
    a.x = (permille.x * 1280 / 1000 + 3) & ~3;
    a.y = permille.y * 720 / 1000;
    a.width = permille.width * 1280 / 1000;
    a.height = permille.height * 720 / 1000;
    return a;
}

void FillOutputBlack(OutputPicture& out)
{
    if (!out.data || out.width <= 0 || out.height <= 0 || out.stride < out.width * 2)
        return;
    for (int r = 0; r < out.height; ++r)
    {
        uint8_t* d = out.data + static_cast<size_t>(r) * static_cast<size_t>(out.stride);
        for (int p = 0; p + 1 < out.width; p += 2, d += 4)
        {
            d[0] = 128;
            // Output black is luma 16, whereas a fresh pane picture uses 0.
            d[1] = 16;
            d[2] = 128;
            d[3] = 16;
        }
    }
}

void CopyPaneToOutput(const PanePicture& picture, const PanePicture* alternative, OutputPicture& out, int x, int y)
{
    // Any status but 0 and 3 blanks the whole output picture, even when has_video is not set,
    // since that is tested only afterwards.
    if (out.status != 0 && out.status != 3)
    {
        FillOutputBlack(out);
        return;
    }
    if (!out.has_video || !out.data || out.stride < out.width * 2)
        return;
    const PanePicture& src = alternative ? *alternative : picture;
    if (!src.data || src.height < 2)
        return;
    // Position and widths are made even so that whole pairs are copied; an odd shift would swap Cb
    // and Cr.
    const Span cols = Clip(x & ~1, src.width & ~1, out.width & ~1);
    // The top row of the pane is left out: row 1 lands on y, which is why one row fewer is
    // available and a height below 2 is refused above.
    const Span rows = Clip(y, src.height - 1, out.height);
    for (int r = 0; r < rows.count; ++r)
        std::memcpy(out.data + static_cast<size_t>(rows.at + r) * static_cast<size_t>(out.stride) + static_cast<size_t>(cols.at) * 2,
                    src.data.get() + static_cast<size_t>(rows.skip + r + 1) * static_cast<size_t>(src.stride) + static_cast<size_t>(cols.skip) * 2,
                    static_cast<size_t>(cols.count) * 2);
}

void CopyPaneIntoMainPicture(PanePicture& pane, MainPicture& main, int x, int y, bool marked)
{
    PaneYuvOutput& o = pane.output;
    if (o.valid != 1 || !o.y || !main.y || main.width <= 0 || main.height <= 0 || main.pitch < main.width)
        return;
    // One chroma sample covers 2 x 2 pixels, so luma and chroma can only stay in step at even
    // positions.
    y &= ~1;
    x &= ~1;
    // The mark, a border two pixels wide, is drawn into the pane's own luma plane and stays there
    // until that plane is written again.
    if (marked && o.width >= 2 && o.height >= 2)
    {
        for (int r = 0; r < o.height; ++r)
        {
            uint8_t* row = o.y.get() + static_cast<size_t>(r) * static_cast<size_t>(o.stride);
            if (r < 2 || r >= o.height - 2)
                std::memset(row, 250, static_cast<size_t>(o.width));
            else
            {
                row[0] = row[1] = 250;
                row[o.width - 1] = row[o.width - 2] = 250;
            }
        }
    }
    // The last two columns and rows of the main picture are never written. Chroma below keeps the
    // matching limit: a width of 100 allows 98 luma columns and 49 chroma columns.
    const Span cols = Clip(x, o.width, main.width - 2);
    const Span rows = Clip(y, o.height, main.height - 2);
    for (int r = 0; r < rows.count; ++r)
        std::memcpy(main.y + static_cast<size_t>(rows.at + r) * static_cast<size_t>(main.pitch) + static_cast<size_t>(cols.at),
                    o.y.get() + static_cast<size_t>(rows.skip + r) * static_cast<size_t>(o.stride) + static_cast<size_t>(cols.skip),
                    static_cast<size_t>(cols.count));
    // Luma has been copied by now, so without chroma planes the pane appears with the colours
    // already in the main picture.
    if (!o.u || !o.v || !main.u || !main.v)
        return;
    // The chroma planes of the pane are (width / 2) wide and height / 2 high.
    const int cw = o.width / 2, ch = o.height / 2, mainPitch = main.pitch / 2;
    const Span ccols = Clip(x / 2, cw, (main.width - 2) / 2);
    const Span crows = Clip(y / 2, ch, (main.height - 2) / 2);
    for (int r = 0; r < crows.count; ++r)
    {
        const size_t d = static_cast<size_t>(crows.at + r) * static_cast<size_t>(mainPitch) + static_cast<size_t>(ccols.at);
        // The pane's chroma rows follow each other without padding, so cw is also their stride.
        const size_t s = static_cast<size_t>(crows.skip + r) * static_cast<size_t>(cw) + static_cast<size_t>(ccols.skip);
        std::memcpy(main.u + d, o.u.get() + s, static_cast<size_t>(ccols.count));
        std::memcpy(main.v + d, o.v.get() + s, static_cast<size_t>(ccols.count));
    }
}

void CopyPanePicture(const PanePicture& source, PanePicture& target, IXpCritSec* frameLock)
{
    if (!source.data)
        return;
    if (target.width != source.width || target.height != source.height || !target.data)
    {
        // The lock spans the reallocation, during which the old buffer is freed and the size is
        // briefly 0. With equal sizes it is not taken.
        CritSecAutoLock lock(frameLock);
        ResizePanePicture(target, source.width, source.height);
    }
    // Catches a failed allocation, and a source size outside the limits, which leaves the target
    // as it was.
    if (!target.data || target.width != source.width || target.height != source.height)
        return;
    // Both pictures have a stride of width * 2, so one copy takes all rows. The spare line and the
    // planar set of the target are not updated.
    std::memcpy(target.data.get(), source.data.get(), static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 2);
}
