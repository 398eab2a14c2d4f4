/*
 * Runs the picture helpers on small pictures whose bytes can be worked out by hand: colour
 * conversion, pane resizing, blending and scaling, clipped copies and background loading. Two
 * local helpers build the converted bytes and a fresh black picture for the cases. Where a call is
 * meant to do nothing, the picture is first given a known content, so that an unwanted change
 * shows up.
 */
#include "panes/PictureHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPlanes.h"
#include "engine/BufferPictures.h"
#include "panes/BitmapResources.h"

namespace
{
// The output is filled with 0xEE first, so a byte that the conversion leaves out shows up in the
// comparison.
std::vector<uint8_t> Uyvy(const std::vector<uint8_t>& bgr, int width, int height, bool grey = false)
{
    std::vector<uint8_t> out(static_cast<size_t>(width * height * 2), 0xEE);
    ConvertRgbToUyvy(bgr.data(), out.data(), width, height, grey);
    return out;
}

// The helper returns a value, so it needs EXPECT_TRUE: a googletest ASSERT works only in a
// function that returns void.
PanePicture Picture(int w, int h)
{
    PanePicture p;
    EXPECT_TRUE(ResizePanePicture(p, w, h));
    return p;
}
} // namespace

TEST(ConvertRgbToUyvy, WhiteBlackAndGrey)
{
    EXPECT_EQ(Uyvy(std::vector<uint8_t>(6, 255), 2, 1), (std::vector<uint8_t>{128, 254, 128, 254}));
    EXPECT_EQ(Uyvy(std::vector<uint8_t>(6, 0), 2, 1), (std::vector<uint8_t>{128, 0, 128, 0}));
    // Pure red (B, G, R = 0, 0, 255) then pure blue: chroma from the first pixel of the pair.
    const auto red = Uyvy({0, 0, 255, 255, 0, 0}, 2, 1);
    // Worked out, the red pixel has luma 75 and the blue one 28. The negative Cb product is
    // shifted with rounding towards minus infinity, -54.4 to -55, which makes Cb 73; a division in
    // place of the shift would give 74.
    EXPECT_EQ(red[1], (2498490 * 255) >> 23);
    EXPECT_EQ(red[3], (952680 * 255) >> 23);
    EXPECT_EQ(red[0], ((-1789000 * 255) >> 23) + 128);
    EXPECT_EQ(red[2], 254); // clipped
    const auto grey = Uyvy({0, 0, 255, 255, 0, 0}, 2, 1, true);
    EXPECT_EQ(grey[0], 128);
    EXPECT_EQ(grey[2], 128);
    EXPECT_EQ(grey[1], red[1]);
}

TEST(ResizePanePicture, BoundsAndBlackFill)
{
    AnalysisBuffer buffer;
    ResizePanePicture(buffer, 2, 64, 32);
    PanePicture& p = buffer.pane_pictures[2];
    // Each refused size must leave the 64 x 32 picture as it was. The widths straddle the limit:
    // 4001 is refused here, 4000 is accepted at the end of the test.
    for (const auto& [w, h] : {std::pair{4001, 100}, {0, 10}, {10, 0}, {-4, 10}, {100, 2701}})
    {
        ResizePanePicture(buffer, 2, w, h);
        EXPECT_EQ(p.width, 64) << w << " x " << h;
        EXPECT_EQ(p.height, 32);
    }
    EXPECT_EQ(p.stride, 128);
    EXPECT_EQ(p.pixel_format, AV_PIX_FMT_UYVY422);
    EXPECT_EQ(p.data[0], 128);
    EXPECT_EQ(p.data[1], 0);
    EXPECT_EQ(p.output.valid, 1);
    // Slots outside the buffer's table are ignored.
    ResizePanePicture(buffer, kPaneSlotCount, 8, 8);
    ResizePanePicture(buffer, 0, 4000, 1);
    EXPECT_EQ(buffer.pane_pictures[0].width, 4000);
}

TEST(BlendArgbIntoPane, AlphaZeroFullAndHalf)
{
    // One white pixel pair blended onto black at three alphas.
    const struct
    {
        uint8_t alpha;
        uint8_t y;
    } cases[] = {{0, 0}, {255, 254}, {128, 254 * 128 / 255}};
    for (const auto& c : cases)
    {
        PanePicture p = Picture(8, 2);
        const uint8_t image[8] = {c.alpha, 255, 255, 255, c.alpha, 255, 255, 255};
        BlendArgbIntoPane(image, 2, 1, p, {5, 1, 2, 1}); // x rounds down to 4
        const uint8_t* pair = p.data.get() + p.stride + 4 * 2;
        EXPECT_EQ(pair[1], c.y) << int(c.alpha);
        EXPECT_EQ(pair[3], c.y);
        // The two shares are divided separately and both truncate, so alpha 128 gives 63 + 64 =
        // 127 and not 128. At alpha 0 and 255 one share is zero and the chroma stays exactly 128.
        const int chroma = 128 * (255 - c.alpha) / 255 + 128 * c.alpha / 255;
        EXPECT_EQ(pair[0], chroma);
        EXPECT_EQ(pair[2], chroma);
        EXPECT_EQ(p.data[p.stride + 1], 0); // the rest untouched
    }
}

TEST(PictureHelpers, DrawsOnlyWhatFitsTheTarget)
{
    std::vector<uint8_t> image(64 * 40 * 4, 255);
    // The areas start left of and above the 32 x 16 picture, lie beyond it, or are larger than it.
    // The loop has no expectation of its own; an access outside the picture shows as a crash or in
    // a memory checker.
    for (const PaneArea& area : {PaneArea{-30, -20, 64, 40}, PaneArea{60, 30, 64, 40}, PaneArea{1000, 1000, 1, 1}, PaneArea{0, 0, 64, 40}})
    {
        PanePicture p = Picture(32, 16);
        BlendArgbIntoPane(image.data(), 64, 40, p, area);
        ScaleArgbIntoPane(image.data(), 64, 40, 64 * 4, p, area);
    }
    PanePicture p = Picture(32, 16);
    ScaleArgbIntoPane(image.data(), 3, 40, 12, p, {0, 0, 3, 40}); // narrower than 4: nothing
    EXPECT_EQ(p.data[1], 0);
    ScaleArgbIntoPane(image.data(), 64, 40, 256, p, {0, 0, 64, 40});
    EXPECT_GT(p.data[1], 200);

    // Output copies clipped to the output frame.
    PanePicture pane = Picture(40, 20);
    std::memset(pane.data.get(), 77, static_cast<size_t>(pane.stride) * 21);
    std::vector<uint8_t> frame(32 * 2 * 16, 0);
    OutputPicture out{frame.data(), 64, 32, 16, 0, true};
    for (const auto& [x, y] : {std::pair{-10, -5}, {20, 10}, {100, 100}, {0, 0}})
        CopyPaneToOutput(pane, nullptr, out, x, y);
    EXPECT_EQ(frame[0], 77);
    out.status = 1;
    CopyPaneToOutput(pane, nullptr, out, 0, 0);
    // Status 1 is neither 0 nor 3, so the frame is filled black in place of the copy. Output black
    // has luma 16, unlike the luma 0 of a new pane picture.
    EXPECT_EQ(frame[0], 128);
    EXPECT_EQ(frame[1], 16);
    EXPECT_EQ(OutputAreaFromLayout({500, 500, 500, 500}).x, 640);
    // One thousandth of 1,280 is 1.28 pixels; the expected 4 shows that it is brought up to a
    // multiple of 4 and not down to 0.
    EXPECT_EQ(OutputAreaFromLayout({1, 500, 500, 500}).x, 4);
    EXPECT_EQ(OutputAreaFromLayout({1, 500, 500, 500}).y, 360);

    // Main-window copies clipped to the window less two pixels, with the marked frame.
    std::vector<uint8_t> main(64 * 32 * 3 / 2, 9);
    // The three planes share one block: 64 x 32 = 2,048 bytes of Y, then U and V with 32 x 16 =
    // 512 bytes each.
    MainPicture m{main.data(), main.data() + 64 * 32, main.data() + 64 * 32 + 32 * 16, 64, 64, 32};
    for (const auto& [x, y] : {std::pair{-20, -20}, {50, 20}, {63, 31}, {2, 2}})
        CopyPaneIntoMainPicture(pane, m, x, y, true);
    EXPECT_EQ(main[2 * 64 + 2], 250);   // the frame's corner
    // The packed bytes of the pane were set to 77 above, so a 0 here shows that the copy takes the
    // separate 4:2:0 set, which is still black.
    EXPECT_EQ(main[5 * 64 + 5], 0);     // the pane's black inside
    EXPECT_EQ(main[31 * 64 + 63], 9);   // the last two columns and rows stay
    EXPECT_EQ(main[30 * 64 + 62], 9);
    // With the valid flag cleared the copy must leave the main picture exactly as it was.
    pane.output.valid = 0;
    std::vector<uint8_t> before = main;
    CopyPaneIntoMainPicture(pane, m, 0, 0, false);
    EXPECT_EQ(main, before);
}

TEST(CopyPanePicture, ReallocatesToTheSourceSize)
{
    AnalysisBuffer a, b;
    ResizePanePicture(a, 3, 20, 10);
    std::memset(a.pane_pictures[3].data.get(), 55, 20 * 10 * 2);
    CopyPanePicture(a, b, 3, nullptr);
    ASSERT_EQ(b.pane_pictures[3].width, 20);
    // The last of the 400 bytes is checked, as a copy that stops early would leave it different.
    EXPECT_EQ(b.pane_pictures[3].data[20 * 10 * 2 - 1], 55);
    CopyPanePicture(a, b, 11, nullptr);
}

TEST(LoadresourceBackgroundBMP, KindsSizesAndForms)
{
    AnalysisBuffer buffer;
    const struct
    {
        int kind, width, height;
    } kinds[] = {{0, 144, 240}, {3, 240, 408}, {4, 120, 297}, {5, 1280, 500}};
    for (const auto& k : kinds)
    {
        EXPECT_EQ(LoadresourceBackgroundBMP(buffer, k.kind), 0);
        const BackgroundPicture& bg = buffer.backgrounds[k.kind];
        ASSERT_NE(bg.data, nullptr);
        EXPECT_EQ(bg.width, k.width);
        EXPECT_EQ(bg.height, k.height);
        EXPECT_EQ(bg.stride, k.width * 2);
        EXPECT_EQ(bg.pixel_format, AV_PIX_FMT_UYVY422);
    }
    EXPECT_EQ(buffer.overlay, &buffer.backgrounds[5]);
    // The overlay is grey.
    const BackgroundPicture& overlay = buffer.backgrounds[5];
    // Cb and Cr are the even bytes of the packed format, so steps of 2 visit the chroma and skip
    // the luma.
    for (int i = 0; i < overlay.width * overlay.height * 2; i += 2)
        ASSERT_EQ(overlay.data[static_cast<size_t>(i)], 128);

    EXPECT_EQ(LoadresourceBackgroundBMP(buffer, 6), 0);
    const BackgroundPicture& cie = buffer.backgrounds[6];
    ASSERT_NE(cie.data, nullptr);
    EXPECT_EQ(cie.width, 800);
    EXPECT_EQ(cie.height, 900);
    EXPECT_EQ(cie.pixel_format, AV_PIX_FMT_YUV444P);
    // Black outside the locus: limited-range 16 less 16; U and V planes at 128.
    EXPECT_EQ(cie.data[0], 0);
    // Byte 720,000 is the first after 800 x 900 luma bytes, so the U plane must follow the Y plane
    // without padding.
    EXPECT_EQ(cie.data[800 * 900], 128);
    // Reloading replaces the old picture.
    EXPECT_EQ(LoadresourceBackgroundBMP(buffer, 0), 0);
    EXPECT_EQ(buffer.backgrounds[0].width, 144);
    // Kinds without a bitmap stay empty.
    EXPECT_EQ(LoadresourceBackgroundBMP(buffer, 1), 0);
    EXPECT_EQ(buffer.backgrounds[1].data, nullptr);
}

TEST(LoadresourceBackgroundBMP, MalformedImagesLeaveAnEmptyRecord)
{
    const BitmapResource res = FindBitmapResource(111);
    ASSERT_GT(res.size, 54u);
    const std::vector<uint8_t> good(res.data, res.data + res.size);
    // Overwrites bytes in a copy of the good image and keeps its length, so each patched case
    // differs from a loadable image in one header field. The offsets are those of the BMP headers,
    // with numbers stored low byte first.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<ptrdiff_t>(at));
        return v;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 30),   // header cut short
        std::vector<uint8_t>(good.begin(), good.end() - 1),      // pixels cut short
        patched(0, {'X'}),                                       // no signature
        patched(18, {0xFF, 0xFF, 0xFF, 0x7F}),                   // huge width
        patched(22, {0, 0, 0, 0}),                               // no rows
        patched(28, {8, 0}),                                     // 8-bit
        patched(30, {1, 0, 0, 0}),                               // compressed
        patched(10, {0xFF, 0xFF, 0xFF, 0xFF}),                   // pixels beyond the end
        patched(14, {0xFF, 0xFF, 0, 0}),                         // header beyond the end
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        BackgroundPicture bg;
        // A good picture is loaded before each bad image, so the test also shows that a failed
        // load clears the old picture. The answer is still 0, as a malformed bitmap does not count
        // as an error.
        ASSERT_EQ(LoadBackgroundFromBmp(bg, 0, good.data(), good.size()), 0);
        ASSERT_NE(bg.data, nullptr);
        EXPECT_EQ(LoadBackgroundFromBmp(bg, 0, bad[i].data(), bad[i].size()), 0) << i;
        EXPECT_EQ(bg.data, nullptr) << i;
        EXPECT_EQ(bg.width, 0) << i;
        EXPECT_EQ(bg.height, 0) << i;
    }
}
