/*
 * Converts one slice, a strip of columns, of a frame's Cb Y Cr Y words into 8-bit picture rows,
 * and in the same walk counts waveform, vectorscope and CIE images and paints highlighted pixels.
 * Slice_decoding resets the shared region, chooses the lines of each field pass and hands them to
 * DecodeSliceLines, which maps rows and columns and does the work. Slices write separate columns
 * of the picture and waveforms, so those use plain stores. The region words, vectorscope and CIE
 * image are shared between slices and go through relaxed atomics.
 */
#include "engine/SliceDecoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/AnalysisBuffer.h"
#include "engine/ColourTables.h"
#include "engine/HighlightSettings.h"

namespace {

// The store is atomic so that another slice reading the word gets a whole value. Relaxed order
// gives no guarantee about other data written before it.
void SetRegion(int32_t& word, int32_t value)
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

int32_t GetRegion(int32_t& word)
{
    return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}

// Stops at kCountLimit, so a busy cell stays at the top and does not wrap to 0. The plain
// increment relies on each waveform column belonging to one slice.
inline void Count(uint8_t& cell)
{
    if (cell < kCountLimit)
        ++cell;
}

// Several slices count the shared images at once.
inline void CountShared(uint8_t& cell)
{
    std::atomic_ref<uint8_t> c(cell);
    uint8_t v = c.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into v, so the limit is tested again before the
    // next try. A plain atomic add could pass the limit when two slices count together.
    while (v < kCountLimit && !c.compare_exchange_weak(v, static_cast<uint8_t>(v + 1), std::memory_order_relaxed))
    {
    }
}

// A waveform image usable at `levels` levels and at least `columns` wide, or null.
uint8_t* WaveformCounts(AnalysisPlane& plane, int levels)
{
    // The height must equal the number of levels because a sample's value selects the row. The
    // width is free, so the counting code checks its column against it.
    if (!plane.data || plane.height != levels || plane.width <= 0 ||
        plane.bytes < static_cast<size_t>(plane.width) * static_cast<size_t>(levels))
        return nullptr;
    return plane.data.get();
}

// Holds the images this call counts into. A null pointer means not asked for, skipped or of the
// wrong size, and the pixel loop tests just that.
struct Accumulation
{
    uint8_t* wave[7] = {};    // Y, Cb, Cr, -, R, G, B counts (null: not gathered)
    int waveWidth[7] = {};
    uint8_t* vector = nullptr;
    int vectorSize = 0;
    uint8_t* cie = nullptr;
    bool rgb = false;         // R, G, B needed
};

inline int Clamp(int v, int hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

} // namespace

// Rows and columns are settled first, then the images to gather, and then the lines are walked.
// The result is 0 on every path, so it does not tell whether anything was decoded. The region is
// updated before the slice turns out to be too narrow.
int DecodeSliceLines(AnalysisBuffer& b, const SliceLines& a)
{
    if (!a.samples || !a.picture || a.width <= 0 || a.height <= 0 || a.lineLength <= 0 || a.lineStep <= 0 ||
        a.slice < 0 || a.slice >= kSliceCount || a.lineOffset < 0 || a.lineOffset > a.lineLength)
        return 0;
    // For a 4K source, every second line and every second group of four words is taken, halving
    // the picture both ways.
    const int k = b.video_info.m_Is4k ? 2 : 1;
    const int levels = b.scope_1024 ? 1024 : 256;
    const int mid = levels / 2;
    const int pass = a.pass;

    // Rows.
    int64_t span, top, bottom;
    // This field is centred as if it had one line more, and that line is then taken off the
    // bottom. With 287 lines at step 2 in 576 rows, span is 576, top 0 and bottom 574.
    if (pass == 1 && a.secondFieldFlag == 1)
    {
        span = (static_cast<int64_t>(a.lastLine) - a.firstLine + 1) * a.lineStep;
        top = a.rowOffset + (a.heightUsed - span) / 2;
        bottom = top - a.lineStep + span;
    }
    else
    {
        // The last line is exclusive. 2160 lines of a 4K source at step 1 span 1080 rows, and what
        // is left of the height is shared above and below.
        span = (static_cast<int64_t>(a.lastLine) - a.firstLine) * a.lineStep / k;
        top = a.rowOffset + (a.heightUsed - span) / 2;
        bottom = top + span;
    }
    // Interleaved fields: field 1 on the even rows, field 2 on the odd ones.
    if (a.lineStep == 2)
    {
        // An odd top is first raised to an even row and then the pass is added: 5 becomes 6 for
        // the first field and 7 for the second. Without this the two fields could land on the same
        // rows.
        top += (top & 1) + pass;
        bottom += (bottom & 1) + pass;
    }
    // A picture taller than the pane gives a negative top. It then starts at the first row of its
    // field, and the excess is cut off at the bottom.
    if (top < 0 || top > a.height)
        top = pass;
    if (bottom < 0 || bottom > a.height)
        bottom = a.height;

    // Columns.
    const int64_t active = (static_cast<int64_t>(a.lineLength) - a.lineOffset) / 2;
    int64_t left = (static_cast<int64_t>(k) * a.width - active) / 2;
    // Rounding up to a multiple of four, 150 to 152 for example, keeps the start on a Cb Y Cr Y
    // pair and makes the half-width chroma columns come out whole.
    left = (left + 3) / 4 * 4;
    if (left < 0 || left > a.width)
        left = 0;
    // A line wider than the pane is cut at the right edge, having started at column 0.
    const int64_t right = std::min<int64_t>(left + active, a.width);
    ActiveRegion& region = b.region;
    // The region counts two samples per column, hence the doubling.
    SetRegion(region.first_sample, static_cast<int32_t>(2 * left));
    SetRegion(region.last_sample, static_cast<int32_t>(2 * right));
    // The first pass to get here sets the row and a later one leaves it. Slice_decoding puts
    // last_row back to -1 before a second field where the end must follow that field.
    if (GetRegion(region.first_row) == -1)
        SetRegion(region.first_row, static_cast<int32_t>(top));
    if (GetRegion(region.last_row) == -1)
        SetRegion(region.last_row, static_cast<int32_t>(bottom));
    if (a.selectedLine >= a.firstLine && a.selectedLine < a.lastLine)
        SetRegion(region.selected_row,
                  static_cast<int32_t>(top + (static_cast<int64_t>(a.selectedLine) - a.firstLine) * a.lineStep / k));
    // Counts pixel pairs per strip, so a strip cannot split a pair. 1920 columns give q = 240, and
    // slice 1 covers columns 480 to 959. Up to three pairs left over at the right edge fall
    // outside the four strips.
    const int64_t q = (right - left) / 2 / 4;
    const int x0 = static_cast<int>(left + 2 * a.slice * q);
    const int x1 = static_cast<int>(x0 + 2 * q);
    // Fewer than eight columns leave no pair for each strip.
    if (q <= 0)
        return 0;

    // What is gathered.
    const int codes = b.graph[0] | b.graph[1] | b.graph[2];
    Accumulation acc;
    // Each plane has a bit of its own and one shared by its group: 0x40 for Y, Cb and Cr, 0x80 for
    // R, G and B. A code with the shared bit therefore asks for all three.
    const struct
    {
        int plane, bits;
        int32_t skip;
    } waves[] = {{kPlaneY, 0x41, b.skip_ycbcr}, {kPlaneCb, 0x42, b.skip_ycbcr}, {kPlaneCr, 0x44, b.skip_ycbcr},
                 {kPlaneR, 0x88, b.skip_rgb},   {kPlaneG, 0x90, b.skip_rgb},    {kPlaneB, 0xA0, b.skip_rgb}};
    for (const auto& w : waves)
        if ((codes & w.bits) && !w.skip)
        {
            acc.wave[w.plane] = WaveformCounts(b.planes[w.plane], levels);
            acc.waveWidth[w.plane] = b.planes[w.plane].width;
        }
    const bool chroma = !b.skip_vectorscope;
    AnalysisPlane& vs = b.planes[kPlaneVectorscope];
    // The image must be a square of levels by levels, since Cr selects the row and Cb the column
    // without a further range check.
    if (chroma && b.graph[3] && vs.data && vs.width == levels && vs.height == levels &&
        vs.bytes >= static_cast<size_t>(levels) * levels)
    {
        acc.vector = vs.data.get();
        acc.vectorSize = levels;
    }
    AnalysisPlane& cie = b.planes[kPlaneCie];
    // All nine tables are needed, because the pixel loop reads them without testing each one.
    const bool cieTables = b.cie_tables != nullptr && [&] {
        for (int t = 0; t < 9; ++t)
            if (!b.cie_tables[t])
                return false;
        return true;
    }();
    // The size is fixed at 400 by 450 because the index below is computed with these numbers.
    if (chroma && b.graph[4] && cieTables && cie.data && cie.width == 400 && cie.height == 450 && cie.bytes >= 400u * 450u)
        acc.cie = cie.data.get();
    const bool rgbMode = b.rgb != 0;
    const bool partial = a.componentMode != kComponentsAll;
    const int16_t* offR = nullptr;
    const int16_t* offG = nullptr;
    const int16_t* offB = nullptr;
    // The offset tables are indexed by Cb times levels plus Cr, so tables built for the other
    // depth would be read at wrong places.
    if (b.colour_tables && b.colour_table_size == levels)
    {
        offR = static_cast<const int16_t*>(b.colour_tables[kColourTableR]);
        offG = static_cast<const int16_t*>(b.colour_tables[kColourTableG]);
        offB = static_cast<const int16_t*>(b.colour_tables[kColourTableB]);
    }
    const bool haveOffsets = offR && offG && offB;
    // R, G and B are worked out just when a picture rebuild, an RGB waveform or the CIE image will
    // use them.
    acc.rgb = haveOffsets && ((rgbMode && partial) || acc.wave[kPlaneR] || acc.wave[kPlaneG] || acc.wave[kPlaneB] || acc.cie);
    const uint8_t* luma[3] = {};
    const uint8_t* uTable = nullptr;
    const uint8_t* vTable = nullptr;
    if (b.colour_tables)
    {
        // These tables are indexed with byte values at both depths, so they do not depend on the
        // table size test above.
        for (int i = 0; i < 3; ++i)
            luma[i] = static_cast<const uint8_t*>(b.colour_tables[kColourTableLuma0 + i]);
        uTable = static_cast<const uint8_t*>(b.colour_tables[kColourTableU]);
        vTable = static_cast<const uint8_t*>(b.colour_tables[kColourTableV]);
    }

    // The first pass of a frame clears this slice's columns of the gathered waveforms.
    if (pass == 0 || b.picture_mode == kVideoField2)
        for (int p : {kPlaneY, kPlaneR, kPlaneG, kPlaneB, kPlaneCb, kPlaneCr})
        {
            // A second pass adds to the counts of the first and must not clear them. When field 2
            // alone is shown, pass 1 is the one that runs, so it clears.
            if (!acc.wave[p])
                continue;
            const int w = acc.waveWidth[p];
            // Cb and Cr have one column for two pixels. The vectorscope and CIE image are not
            // cleared here, as other slices may already have counted into them.
            const int c0 = p == kPlaneCb || p == kPlaneCr ? x0 / 2 : x0;
            const int c1 = std::min(p == kPlaneCb || p == kPlaneCr ? x1 / 2 : x1, w);
            if (c1 > c0)
                for (int l = 0; l < levels; ++l)
                    std::memset(acc.wave[p] + static_cast<size_t>(l) * w + c0, 0, static_cast<size_t>(c1 - c0));
        }

    // Highlight.
    const HighlightSettings hl{b.highlight_settings};
    const bool highlight = b.highlight && a.highlightPicture;
    int64_t lo[3], hi[3];
    bool en[3];
    int enabled = 0;
    for (int c = 0; c < 3; ++c)
    {
        // The limits are brought to the analysis depth once, so the pixel loop can compare them
        // with the samples directly.
        en[c] = hl.Enabled(c);
        enabled += en[c];
        lo[c] = hl.ToDepth(hl.Low(c), levels);
        hi[c] = hl.ToDepth(hl.High(c), levels);
    }
    const int colourIndex = hl.ColourIndex();
    // Both limits are included, and a component that is not enabled is never inside.
    const auto inside = [&](int c, int v) { return en[c] && v >= lo[c] && v <= hi[c]; };

    const int valueMask = levels - 1;
    // At 256 levels the two low bits go on reading and the value is already a byte. At 1024 levels
    // they are kept for counting and go when the picture byte is written.
    const int shift = b.scope_1024 ? 0 : 2;
    const int toByte = b.scope_1024 ? 2 : 0;
    const int selected = a.selectedLine;
    // Words needed from the start of a line to this slice's right edge. A strip ending 480 columns
    // after left with no offset needs 960 words, or 1920 from a 4K source.
    const int64_t needWords = static_cast<int64_t>(a.lineOffset) + static_cast<int64_t>(k) * 2 * (x1 - left);
    const size_t rowBytes = static_cast<size_t>(a.width) * 2;

    for (int64_t row = top; row < bottom; row += a.lineStep)
    {
        if (row < 0 || row >= a.height)
            continue;
        // The multiplication comes before the division: six rows below top is three lines on at
        // step 2, and for 4K at step 1 it is twelve lines on.
        const int64_t line = a.firstLine + k * (row - top) / a.lineStep;
        const int64_t start = line * a.lineLength;
        // Lines that would run past the sample buffer are skipped, which leaves their picture row
        // as it was.
        if (line < 0 || start + needWords > static_cast<int64_t>(a.sampleWords))
            continue;
        const uint16_t* src = a.samples + start + a.lineOffset;
        uint8_t* dst = a.picture + static_cast<size_t>(row) * rowBytes;
        uint8_t* hdst = highlight ? a.highlightPicture + static_cast<size_t>(row) * rowBytes : nullptr;
        // With a line selected, only that line is counted, while the picture still shows all
        // lines.
        const bool count = selected < 0 || line == selected;
        for (int x = x0; x < x1; x += 2)
        {
            // Two columns share one group of four words, so x moves by 2 and w by 4, or by 8 for
            // 4K, where each second group is passed over.
            const uint16_t* w = src + static_cast<ptrdiff_t>(k) * 2 * (x - left);
            uint8_t* d = dst + static_cast<size_t>(x) * 2;
            // The sample's 10 bits, whatever the word carries above them.
            int cb = (w[0] >> shift) & valueMask, y0 = (w[1] >> shift) & valueMask;
            int cr = (w[2] >> shift) & valueMask, y1 = (w[3] >> shift) & valueMask;
            // A component that is switched off is replaced by the middle value, 128 or 512. The
            // waveforms and vectorscope count that value too, as the replacement comes before
            // counting.
            if (partial && !rgbMode)
            {
                if (!(a.componentMode & 0x100))
                    y0 = y1 = mid;
                if (!(a.componentMode & 0x10))
                    cb = mid;
                if (!(a.componentMode & 0x1))
                    cr = mid;
            }
            d[0] = static_cast<uint8_t>(cb >> toByte);
            d[1] = static_cast<uint8_t>(y0 >> toByte);
            d[2] = static_cast<uint8_t>(cr >> toByte);
            d[3] = static_cast<uint8_t>(y1 >> toByte);
            int r0 = 0, g0 = 0, b0 = 0, r1 = 0, g1 = 0, b1 = 0;
            if (acc.rgb)
            {
                // R, G and B from the samples rounded (not cut) to the analysis depth: the offsets
                // multiply a cut chroma's error by up to 1.8.
                int rc[4] = {cb, y0, cr, y1};
                // Sample 514 gives 128 when cut and 129 when rounded. 1023 would round to 256 and
                // is held at 255. Replaced components are left out of this, because reading the
                // words again would bring back what was switched off.
                if (!b.scope_1024 && !(partial && !rgbMode))
                    for (int i = 0; i < 4; ++i)
                        rc[i] = std::min(((w[i] & 0x3FF) + 2) >> 2, 255);
                // Both pixels share one Cb and Cr, so a single table position serves both and just
                // the luma differs.
                const size_t t = static_cast<size_t>(rc[0]) * levels + rc[2];
                // The top value is one below the highest level, 254 or 1022, so the rebuilt bytes
                // stay at or below 254.
                const int top8 = levels - 2;
                r0 = Clamp(rc[1] + offR[t], top8), g0 = Clamp(rc[1] + offG[t], top8), b0 = Clamp(rc[1] + offB[t], top8);
                r1 = Clamp(rc[3] + offR[t], top8), g1 = Clamp(rc[3] + offG[t], top8), b1 = Clamp(rc[3] + offB[t], top8);
                if (rgbMode && partial)
                {
                    const int m = a.componentMode;
                    // Recomputes luma from the components still switched on, with the others set
                    // to 0, and returns the blue and red bytes for the chroma tables. Mask 0x100
                    // stands for R, 0x10 for G and 0x1 for B.
                    const auto rebuild = [&](int r, int g, int bl, int& yOut) {
                        r = (m & 0x100) ? r >> toByte : 0;
                        g = (m & 0x10) ? g >> toByte : 0;
                        bl = (m & 0x1) ? bl >> toByte : 0;
                        // The partial sums of the luma tables: rows e, columns i.
                        int y = 0;
                        if (luma[0] && luma[1] && luma[2])
                        {
                            // With two components on, one look-up in a table of pairs gives their
                            // sum. With one on, the other two are 0 and three single look-ups are
                            // added.
                            if ((m & 0x110) == 0x110)
                                y = luma[2][r * 256 + g];
                            else if ((m & 0x101) == 0x101)
                                y = luma[1][r * 256 + bl];
                            else if ((m & 0x11) == 0x11)
                                y = luma[0][g * 256 + bl];
                            else
                                y = luma[1][r * 256] + luma[2][g] + luma[0][bl];
                        }
                        yOut = std::min(y, 254);
                        return std::pair<int, int>(bl, r);
                    };
                    // With no component on, the pair is set to black with neutral chroma.
                    if ((a.componentMode & 0x111) == 0)
                    {
                        d[0] = 128, d[1] = 0, d[2] = 128, d[3] = 0;
                    }
                    else
                    {
                        int ya = 0, yb = 0;
                        // The pair has one Cb and Cr, taken from the first pixel; the second pixel
                        // adds just its own luma.
                        const auto [bl, r] = rebuild(r0, g0, b0, ya);
                        rebuild(r1, g1, b1, yb);
                        d[1] = static_cast<uint8_t>(ya);
                        d[3] = static_cast<uint8_t>(yb);
                        // Chroma is looked up from blue or red together with the new luma, so ya
                        // must be known first. A missing table gives neutral 128.
                        d[0] = uTable ? uTable[bl * 256 + ya] : 128;
                        d[2] = vTable ? vTable[r * 256 + ya] : 128;
                    }
                }
            }
            if (count)
            {
                if (acc.wave[kPlaneR] || acc.wave[kPlaneG] || acc.wave[kPlaneB])
                {
                    const int v[3][2] = {{r0, r1}, {g0, g1}, {b0, b1}};
                    // Relies on the R, G and B planes having consecutive numbers. The width test
                    // drops pairs to the right of a narrower image.
                    for (int c = 0; c < 3; ++c)
                        if (uint8_t* p = acc.wave[kPlaneR + c]; p && x + 1 < acc.waveWidth[kPlaneR + c])
                        {
                            const int ww = acc.waveWidth[kPlaneR + c];
                            // Row 0 is the highest level, so the value is subtracted. At 256
                            // levels, a value of 0 counts in row 255.
                            Count(p[static_cast<size_t>(levels - 1 - v[c][0]) * ww + x]);
                            Count(p[static_cast<size_t>(levels - 1 - v[c][1]) * ww + x + 1]);
                        }
                }
                if (uint8_t* p = acc.wave[kPlaneY]; p && x + 1 < acc.waveWidth[kPlaneY])
                {
                    const int ww = acc.waveWidth[kPlaneY];
                    Count(p[static_cast<size_t>(valueMask - y0) * ww + x]);
                    Count(p[static_cast<size_t>(valueMask - y1) * ww + x + 1]);
                }
                // One chroma sample covers two pixels, so the column is x / 2.
                if (uint8_t* p = acc.wave[kPlaneCb]; p && x / 2 < acc.waveWidth[kPlaneCb])
                    Count(p[static_cast<size_t>(valueMask - cb) * acc.waveWidth[kPlaneCb] + x / 2]);
                if (uint8_t* p = acc.wave[kPlaneCr]; p && x / 2 < acc.waveWidth[kPlaneCr])
                    Count(p[static_cast<size_t>(valueMask - cr) * acc.waveWidth[kPlaneCr] + x / 2]);
                // Cr selects row size minus Cr. A Cr of 0 would point to the row just past the end
                // of the image and is left out.
                if (acc.vector && cr > 0)
                    CountShared(acc.vector[static_cast<size_t>(acc.vectorSize - cr) * acc.vectorSize + cb]);
                if (acc.cie)
                {
                    const int* const* t = b.cie_tables;
                    const int ri = r0 >> toByte, gi = g0 >> toByte, bi = b0 >> toByte;
                    // The nine tables act as a 3 by 3 matrix with the products looked up by byte
                    // value. Just the first pixel of each pair is counted.
                    const int64_t X = static_cast<int64_t>(t[0][ri]) + t[1][gi] + t[2][bi];
                    const int64_t Y = static_cast<int64_t>(t[3][ri]) + t[4][gi] + t[5][bi];
                    const int64_t Z = static_cast<int64_t>(t[6][ri]) + t[7][gi] + t[8][bi];
                    const int64_t sum = X + Y + Z;
                    // Small sums are left out, which also keeps the divisor above zero.
                    if (sum > 3000)
                    {
                        // Each cell is 0.002 wide, so 400 by 450 cells reach 0.8 and 0.9. Equal X,
                        // Y and Z give 333 and then 166, counted in column 166 of row 449 - 166 =
                        // 283.
                        const int64_t cx = static_cast<int64_t>(static_cast<double>(X) / static_cast<double>(sum) * 1000.0) / 2;
                        const int64_t cy = static_cast<int64_t>(static_cast<double>(Y) / static_cast<double>(sum) * 1000.0) / 2;
                        if (cx >= 0 && cy >= 0 && cx < 400 && cy < 450)
                            CountShared(acc.cie[static_cast<size_t>(449 - cy) * 400 + static_cast<size_t>(cx)]);
                    }
                }
            }
            if (hdst)
            {
                uint8_t* h = hdst + static_cast<size_t>(x) * 2;
                // The highlight picture starts as a copy of the finished pair, including any
                // components switched off or rebuilt above.
                std::memcpy(h, d, 4);
                int colour = -1;
                if (colourIndex == 0)
                {
                    // With colour index 0, every enabled component must be inside its range, and
                    // one of the two lumas is enough. With Y and Cb enabled, a hit on Cb alone
                    // gives 1 of 2 and no colour.
                    const int hits = (inside(0, y0) || inside(0, y1)) + inside(1, cb) + inside(2, cr);
                    if (enabled > 0 && hits == enabled)
                        colour = 0;
                }
                else if (a.lineOffset + 2 * k * (x - left) > b.active_line_offset)
                {
                    // Each component has its own colour here and a later test replaces an earlier
                    // one, so a pair inside both the Y and Cr ranges gets colour 2.
                    if (inside(0, y0) || inside(0, y1))
                        colour = 0;
                    if (inside(1, cb))
                        colour = 1;
                    if (inside(2, cr))
                        colour = 2;
                }
                if (colour >= 0)
                {
                    // The pair shares its chroma, so both pixels are painted even when just one
                    // luma was inside.
                    h[0] = static_cast<uint8_t>(hl.ColourCb(colour));
                    h[1] = h[3] = static_cast<uint8_t>(hl.ColourY(colour));
                    h[2] = static_cast<uint8_t>(hl.ColourCr(colour));
                }
            }
        }
        // The marker line of the selected line: this slice's columns, and slice 0 the rest of the row.
        const int32_t selectedRow = GetRegion(region.selected_row);
        // The test for above 0 rules out the unset value -1, and row 0 gets no marker.
        if (selectedRow > 0 && selectedRow == row)
        {
            std::memset(dst + static_cast<size_t>(x0) * 2, 0, static_cast<size_t>(x1 - x0) * 2);
            if (a.slice == 0)
            {
                // Eight times q is the width of the four strips together. Slice 0 alone blanks
                // what lies left and right of them, so no column is written by two slices.
                const int end = static_cast<int>(left + 8 * q);
                std::memset(dst, 0, static_cast<size_t>(left) * 2);
                std::memset(dst + static_cast<size_t>(end) * 2, 0, rowBytes - static_cast<size_t>(end) * 2);
            }
        }
    }
    return 0;
}

// Entry point for one slice of a frame. It sets the region to its unset state, then runs one pass
// per field, or a single pass for progressive frames and for the stored layout.
int Slice_decoding(AnalysisBuffer& b, int slice)
{
    ActiveRegion& region = b.region;
    // -1 marks a word as not yet set, which DecodeSliceLines tests before it writes the row
    // limits.
    for (int32_t* w : {&region.first_sample, &region.last_sample, &region.first_row, &region.last_row, &region.selected_row})
        SetRegion(*w, -1);
    const int width = b.pane_graphics_width, height = b.pane_graphics_height;
    SetRegion(region.width, width);
    SetRegion(region.height, height);
    // The picture takes two bytes per pixel. The region's size is set before this test, so it is
    // current even when nothing can be decoded.
    if (slice < 0 || slice >= kSliceCount || !b.samples || !b.picture_plane || width <= 0 || height <= 0 ||
        static_cast<size_t>(width) * static_cast<size_t>(height) * 2 > b.picture_plane_bytes)
        return 0;

    const int setting = b.picture_mode;
    const bool interlaced = b.fields[0].interlaced != 0;
    const int passes = interlaced && setting != kVideoStored ? 2 : 1;
    const bool raw = b.fields[0].blanking > 0;
    // The stored line chosen in the GUI (frame lines count from 1).
    // A select_line of -1 asks for every line.
    const int selected = b.select_line > 0 && b.selected_line > 0 ? b.selected_line - 1 : -1;

    for (int pass = 0; pass < passes; ++pass)
    {
        // A progressive frame has just pass 0, so a request for field 2 must not skip it or
        // nothing would be shown.
        if ((setting == kVideoField1 && pass == 1) || (setting == kVideoField2 && pass == 0 && passes == 2))
            continue;
        const FieldGeometry& f = b.fields[pass];
        SliceLines s;
        s.samples = b.samples;
        // An odd last byte is dropped, and a size of 0 or less gives no words, so each line is
        // then skipped.
        s.sampleWords = b.sample_bytes > 0 ? static_cast<size_t>(b.sample_bytes) / 2 : 0;
        s.picture = b.picture_plane.get();
        s.highlightPicture = b.highlight_plane.get();
        s.lineLength = f.line_length;
        s.width = width;
        s.height = height;
        s.heightUsed = height;
        s.pass = pass;
        s.componentMode = b.component_mask;
        s.selectedLine = selected;
        s.secondFieldFlag = b.second_field;
        s.slice = slice;
        if (setting == kVideoStored)
        {
            // The stored layout runs from the first field's first line to the later of the two
            // last lines. An offset of 0 keeps the blanking in view.
            s.firstLine = b.fields[0].first_line;
            s.lastLine = std::max(b.fields[0].last_line, b.fields[1].last_line);
            s.lineOffset = 0;
        }
        else
        {
            // Raw frames number their active lines from 1; the video layout stores them from 0.
            s.firstLine = raw ? f.first_active - 1 : f.first_active;
            s.lastLine = f.last_active;
            s.lineOffset = f.blanking;
        }
        if (setting == kVideoFrame && interlaced)
        {
            // Each field fills every second row, and the pass chooses even or odd. Resetting
            // last_row lets the second field set the final end.
            s.lineStep = 2;
            if (pass == 1)
                SetRegion(region.last_row, -1);
        }
        if (setting == kVideoFields && interlaced)
        {
            // The fields are stacked, each centred in its own half of the height, with the second
            // field below.
            s.heightUsed = height / 2;
            s.rowOffset = pass == 1 ? height / 2 : 0;
            if (pass == 1)
                SetRegion(region.last_row, -1);
        }
        DecodeSliceLines(b, s);
    }
    // A selected line outside the decoded range has set no row. It is given row 1 after the rows
    // are drawn, so these passes paint no marker for it.
    if (selected >= 0 && GetRegion(region.selected_row) == -1)
        SetRegion(region.selected_row, 1);
    return 0;
}
