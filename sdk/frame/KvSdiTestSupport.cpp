/*
 * Builds repeatable 525- and 625-line test frames and computes reference forms of them without
 * calling the converter under test. The generator writes one 10-bit sample per 16-bit word, and
 * the other helpers cut that frame to its active lines, narrow it to 8 bits, pack it to 10 bits or
 * turn it into bytes. The raster tables drive generation, cutting and the timing-word test, so a
 * change there shifts all three together.
 */
#include "frame/KvSdiTestSupport.h"

#include <random>

namespace sdsditest {

namespace {

// Line numbers are 1-based and each blanking range includes both ends: 16 + 19 + 3 lines here,
// leaving 487 active ones.
const Raster k525{525, 268, 263, {{1, 16}, {261, 279}, {523, 525}}};
const Raster k625{625, 280, 313, {{1, 22}, {311, 335}, {624, 625}}};

// 8-bit XYZ words: field 1 active, field 1 blanking, field 2 active, field 2 blanking.
constexpr uint16_t kEav8[4] = {0x9D, 0xB6, 0xDA, 0xF1};
constexpr uint16_t kSav8[4] = {0x80, 0xAB, 0xC7, 0xEC};

// 75% bars (white, yellow, cyan, green, magenta, red, blue, black), 10-bit Y, Cb, Cr.
constexpr uint16_t kBars[8][3] = {{721, 512, 512}, {646, 176, 567}, {525, 625, 176}, {450, 289, 231},
                                  {335, 735, 793}, {260, 399, 848}, {139, 848, 457}, {64, 512, 512}};

// Bit 8 makes the count of ones in bits 0-8 even and bit 9 is its inverse, so results stay within
// 0x100-0x2FF and cannot look like the 0x000 and 0x3FF of a timing reference. For example, 0x41
// gives 0x241 and 0xC8 gives 0x1C8.
uint16_t WithParity(unsigned v8)
{
    unsigned p = 0;
    for (int b = 0; b < 8; b++)
        p ^= (v8 >> b) & 1;
    return static_cast<uint16_t>((v8 & 0xFF) | p << 8 | (p ? 0 : 0x200));
}

// One ancillary packet (ADF, DID, DBN, DC, user words, checksum) written at `at`; returns its length.
int PutAncPacket(uint16_t* w, unsigned did, unsigned dbn, const std::vector<uint16_t>& user)
{
    int n = 0;
    w[n++] = 0x000;
    w[n++] = 0x3FF;
    w[n++] = 0x3FF;
    w[n++] = WithParity(did);
    w[n++] = WithParity(dbn);
    // The count is masked to 8 bits, so a packet can describe at most 255 user words.
    w[n++] = WithParity(static_cast<unsigned>(user.size()));
    for (uint16_t u : user)
        w[n++] = u;
    // The sum runs from the DID to the last user word, skipping the three ADF words, and keeps 9
    // bits.
    unsigned sum = 0;
    for (int i = 3; i < n; i++)
        sum += w[i];
    sum &= 0x1FF;
    w[n++] = static_cast<uint16_t>(sum | ((sum & 0x100) ? 0 : 0x200));
    return n;
}

}  // namespace

bool Raster::IsVBlank(int line) const
{
    for (auto& r : vblank)
        if (line >= r[0] && line <= r[1])
            return true;
    return false;
}

const Raster& RasterOf(int lines) { return lines == 525 ? k525 : k625; }

bool IsTrsWord(int lines, int index)
{
    // Positions repeat per line of a full frame; on 525 lines they are 0-3 and 272-275.
    const Raster& r = RasterOf(lines);
    const int pos = index % r.WordsPerLine();
    return pos < 4 || (pos >= 4 + r.hbWords && pos < 8 + r.hbWords);
}

std::vector<uint16_t> MakeFullFrame16(int lines, Content content, uint32_t seed)
{
    const Raster& r = RasterOf(lines);
    const int wpl = r.WordsPerLine();
    std::vector<uint16_t> f(static_cast<size_t>(wpl) * r.lines);
    // Same seed, same frame: the draws follow line order, blanking before picture, so reordering
    // them changes the content.
    std::mt19937 rng(seed);
    for (int line = 1; line <= r.lines; line++) {
        uint16_t* w = &f[static_cast<size_t>(line - 1) * wpl];
        const bool f2 = line >= r.field2First, vb = r.IsVBlank(line);
        const int kind = (f2 ? 2 : 0) + (vb ? 1 : 0);
        const uint16_t trs[2][4] = {{0x3FF, 0, 0, static_cast<uint16_t>(kEav8[kind] << 2)},
                                    {0x3FF, 0, 0, static_cast<uint16_t>(kSav8[kind] << 2)}};
        for (int i = 0; i < 4; i++) {
            w[i] = trs[0][i];
            w[4 + r.hbWords + i] = trs[1][i];
        }
        uint16_t* hb = w + 4;
        uint16_t* act = w + 8 + r.hbWords;
        // Black is laid down first, chroma 0x200 on even words and luma 0x040 on odd ones, so
        // whatever the content leaves unwritten stays black.
        for (int i = 0; i < r.hbWords; i++)
            hb[i] = (i & 1) ? 0x040 : 0x200;
        for (int i = 0; i < 1440; i++)
            act[i] = (i & 1) ? 0x040 : 0x200;
        switch (content) {
        case Content::Black:
            break;
        case Content::Noise:
            for (int i = 0; i < r.hbWords; i++)
                hb[i] = static_cast<uint16_t>(rng() & 0x3FF);
            for (int i = 0; i < 1440; i++)
                act[i] = static_cast<uint16_t>(rng() & 0x3FF);
            break;
        case Content::Bars:
            if (!vb) {
                for (int px = 0; px < 720; px += 2) {
                    // Each bar is 90 pixels wide: px 88 still picks bar 0, px 90 picks bar 1. Two
                    // pixels share one Cb and Cr, stored as Cb, Y, Cr, Y.
                    const uint16_t* c = kBars[px * 8 / 720];
                    act[2 * px + 0] = c[1];
                    act[2 * px + 1] = c[0];
                    act[2 * px + 2] = c[2];
                    act[2 * px + 3] = c[0];
                }
            }
            // Audio-like data packets in the blanking of every third line.
            if (line % 3 == 0) {
                std::vector<uint16_t> user(24);
                for (auto& u : user)
                    u = WithParity(rng() & 0xFF);
                PutAncPacket(hb, 0xFF, line & 0xFF, user);
            }
            // A packet in the vertical blanking picture area.
            if (vb && line == r.vblank[0][1] - 2) {
                std::vector<uint16_t> user(200);
                for (size_t i = 0; i < user.size(); i++)
                    user[i] = WithParity(static_cast<unsigned>(i * 7));
                PutAncPacket(act, 0x41, 0x05, user);
            }
            break;
        }
    }
    return f;
}

std::vector<uint16_t> ToActive16(const std::vector<uint16_t>& full, int lines)
{
    const Raster& r = RasterOf(lines);
    const int wpl = r.WordsPerLine();
    std::vector<uint16_t> a;
    for (int line = 1; line <= r.lines; line++) {
        if (r.IsVBlank(line))
            continue;
        // Starts at the SAV, so each kept line is its 4 timing words plus 1440 samples.
        const auto* w = &full[static_cast<size_t>(line - 1) * wpl + 4 + r.hbWords];
        a.insert(a.end(), w, w + 1444);
    }
    return a;
}

std::vector<uint8_t> To8Bit(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> b(words.size());
    for (size_t i = 0; i < words.size(); i++)
        b[i] = static_cast<uint8_t>(words[i] >> 2);
    return b;
}

std::vector<uint8_t> Pack10(const std::vector<uint16_t>& words)
{
    const size_t bits = words.size() * 10;
    // A 525-line full frame needs 1126125 bytes, which becomes 1126128 with zero padding.
    std::vector<uint8_t> b((bits / 8 + 3) / 4 * 4, 0);
    size_t pos = 0;
    for (uint16_t w : words)
        for (int k = 0; k < 10; k++, pos++)
            if ((w >> k) & 1)
                b[pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
    return b;
}

std::vector<uint8_t> AsBytes(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> b(words.size() * 2);
    for (size_t i = 0; i < words.size(); i++) {
        // Shifts fix the low byte first whatever the host's byte order.
        b[2 * i] = static_cast<uint8_t>(words[i]);
        b[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return b;
}

std::vector<uint16_t> FromBytes(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> w(bytes.size() / 2);
    for (size_t i = 0; i < w.size(); i++)
        w[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return w;
}

int FormatOf(int lines, bool full, int width, bool compressed)
{
    // For example, 625 lines, full, width 0x80, compressed gives 0x8D.
    return (full ? 1 : 2) | (lines == 525 ? 0x10 : 0x08) | width | (compressed ? 0x04 : 0);
}

}  // namespace sdsditest
