/*
 * Moves regions of a raw SDI frame to and from a caller's byte buffer, and finishes a frame for
 * sending. A byte form is decoded, SdiPlanTransfer resolves it against a video standard, and the
 * resulting plan drives packing through BitWriter or unpacking through BitReader. Both directions
 * take line geometry, word width and size from the plan without checking them again, so it must
 * come from a call that returned Ok. SdiSerialise stands apart: it edits a frame in place and
 * returns CRCs that its caller hands to the next frame's call.
 */
#include "signal/SdiFramePacker.h"

#include <algorithm>
#include <cstring>

#include "signal/SdiSignalGenerator.h"

namespace {

int32_t Get32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more moved up
    // by 24 would not fit a signed int. The least significant byte comes first: FF FF FF FF gives
    // -1.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Put32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Bits into bytes, continuous across lines unless restarted; bytes past `room` are counted, not written.
class BitWriter {
public:
    BitWriter(uint8_t* dst, size_t room, bool msbFirst) : m_Dst(dst), m_Room(room), m_Msb(msbFirst) {}
    void Seek(size_t byte)
    {
        // Waiting bits belong to the old position, so they go out before the move; otherwise the
        // tail of one line would run into the start of the next.
        Flush();
        m_Pos = byte;
    }
    // v must have no bits set above `bits`: neither branch masks it, and stray bits would spill
    // into neighbouring words. Fewer than 8 bits stay waiting between calls.
    void Put(uint32_t v, int bits)
    {
        if (m_Msb) {
            // New bits enter below the waiting ones and bytes leave from the top. For 10-bit 0x3FF
            // then 0x000, the first call emits FF and keeps 11; the second then holds 12 bits,
            // emits C0 and keeps four zeros.
            m_Acc = (m_Acc << bits) | v;
            m_N += bits;
            while (m_N >= 8) {
                Emit(static_cast<uint8_t>(m_Acc >> (m_N - 8)));
                m_N -= 8;
            }
            m_Acc &= (uint64_t{1} << m_N) - 1;
        } else {
            // New bits go above the waiting ones and bytes leave from the bottom: the same two
            // words give FF, then 03.
            m_Acc |= static_cast<uint64_t>(v) << m_N;
            m_N += bits;
            while (m_N >= 8) {
                Emit(static_cast<uint8_t>(m_Acc));
                m_Acc >>= 8;
                m_N -= 8;
            }
        }
    }
    void Flush()
    {
        // At most one partial byte is left. MSB-first bits are moved to its top, LSB-first bits
        // already sit at its bottom, and the unused bits are zero. There is no destructor to do
        // this, so the last bits are lost unless Flush or Seek follows the last Put.
        if (m_N > 0)
            Emit(static_cast<uint8_t>(m_Msb ? m_Acc << (8 - m_N) : m_Acc));
        m_Acc = 0;
        m_N = 0;
    }
    size_t Pos() const { return m_Pos; }

    // A run of words in one of the three widths; whole groups go straight to memory when they fit.
    void PutWords(const uint16_t* w, size_t n, int bits, bool eightBit)
    {
        size_t i = 0;
        // The direct copy needs LSB-first order and a start on a byte boundary. It stops at the
        // last word or group that fits the room; the loop at the end takes the remainder, and
        // whole runs that are MSB-first or start inside a byte.
        if (!m_Msb && m_N == 0) {
            if (bits == 16) {
                const size_t fit = std::min(n, m_Pos < m_Room ? (m_Room - m_Pos) / 2 : 0);
                for (; i < fit; ++i) {
                    m_Dst[m_Pos++] = static_cast<uint8_t>(w[i]);
                    m_Dst[m_Pos++] = static_cast<uint8_t>(w[i] >> 8);
                }
            } else if (eightBit) {
                const size_t fit = std::min(n, m_Pos < m_Room ? m_Room - m_Pos : 0);
                for (; i < fit; ++i)
                    m_Dst[m_Pos++] = static_cast<uint8_t>(w[i] >> 2);
            } else {
                // Four 10-bit words are five bytes.
                const size_t groups = std::min(n / 4, m_Pos < m_Room ? (m_Room - m_Pos) / 5 : 0);
                for (size_t g = 0; g < groups; ++g, i += 4) {
                    const uint64_t v = static_cast<uint64_t>(w[i] & 0x3FF) | static_cast<uint64_t>(w[i + 1] & 0x3FF) << 10 |
                                       static_cast<uint64_t>(w[i + 2] & 0x3FF) << 20 |
                                       static_cast<uint64_t>(w[i + 3] & 0x3FF) << 30;
                    uint8_t* d = m_Dst + m_Pos;
                    d[0] = static_cast<uint8_t>(v);
                    d[1] = static_cast<uint8_t>(v >> 8);
                    d[2] = static_cast<uint8_t>(v >> 16);
                    d[3] = static_cast<uint8_t>(v >> 24);
                    d[4] = static_cast<uint8_t>(v >> 32);
                    m_Pos += 5;
                }
            }
        }
        for (; i < n; ++i) {
            if (bits == 16) {
                // Low byte first, whichever bit order is set, and all 16 bits go out unmasked.
                Put(w[i] & 0xFFu, 8);
                Put(static_cast<uint32_t>(w[i] >> 8), 8);
            } else if (eightBit) {
                Put((w[i] >> 2) & 0xFFu, 8);
            } else {
                Put(w[i] & 0x3FFu, 10);
            }
        }
    }

private:
    void Emit(uint8_t b)
    {
        // The position runs on past the room, so Pos() can tell SdiPackRows that the buffer is
        // full.
        if (m_Pos < m_Room)
            m_Dst[m_Pos] = b;
        ++m_Pos;
    }
    uint8_t* m_Dst;
    size_t m_Room;
    bool m_Msb;
    size_t m_Pos = 0;
    uint64_t m_Acc = 0;
    int m_N = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* src, size_t size, bool msbFirst) : m_Src(src), m_Size(size), m_Msb(msbFirst) {}
    void Seek(size_t byte)
    {
        // Leftover bits are dropped, not carried over: after a seek they would be padding from the
        // previous line.
        m_Pos = byte;
        m_Acc = 0;
        m_N = 0;
    }
    uint32_t Get(int bits)
    {
        while (m_N < bits) {
            // Past the end of the source the bits read as 0 while the position keeps counting, so
            // a short buffer yields zero words and Pos() still shows the caller that the data ran
            // out.
            const uint64_t b = m_Pos < m_Size ? m_Src[m_Pos] : 0;
            ++m_Pos;
            if (m_Msb)
                m_Acc = (m_Acc << 8) | b;
            else
                m_Acc |= b << m_N;
            m_N += 8;
        }
        uint32_t v;
        if (m_Msb) {
            // The oldest bits are the highest of the m_N held. From bytes FF C0, a 10-bit Get
            // shifts 16 bits down by 6, returns 0x3FF and keeps the last 6 bits.
            v = static_cast<uint32_t>(m_Acc >> (m_N - bits)) & ((1u << bits) - 1);
            m_N -= bits;
            m_Acc &= (uint64_t{1} << m_N) - 1;
        } else {
            v = static_cast<uint32_t>(m_Acc) & ((1u << bits) - 1);
            m_Acc >>= bits;
            m_N -= bits;
        }
        return v;
    }
    size_t Pos() const { return m_Pos; }

    // A run of words in one of the three widths (16-bit words keep their ten low bits); whole groups
    // come straight from memory when they lie there, as the writer puts them.
    void GetWords(uint16_t* w, size_t n, int bits, bool eightBit)
    {
        size_t i = 0;
        // Same condition as in the writer: a packed run that ended inside a byte leaves m_N above
        // 0, and the next run then goes word by word through Get.
        if (!m_Msb && m_N == 0) {
            const size_t left = m_Pos < m_Size ? m_Size - m_Pos : 0;
            if (bits == 16) {
                for (const size_t fit = std::min(n, left / 2); i < fit; ++i, m_Pos += 2)
                    w[i] = static_cast<uint16_t>((m_Src[m_Pos] | m_Src[m_Pos + 1] << 8) & 0x3FF);
            } else if (eightBit) {
                for (const size_t fit = std::min(n, left); i < fit; ++i)
                    w[i] = static_cast<uint16_t>(m_Src[m_Pos++] << 2);
            } else {
                // Five bytes are four 10-bit words.
                for (size_t g = 0, groups = std::min(n / 4, left / 5); g < groups; ++g, i += 4, m_Pos += 5) {
                    const uint8_t* s = m_Src + m_Pos;
                    const uint64_t v = static_cast<uint64_t>(s[0]) | static_cast<uint64_t>(s[1]) << 8 |
                                       static_cast<uint64_t>(s[2]) << 16 | static_cast<uint64_t>(s[3]) << 24 |
                                       static_cast<uint64_t>(s[4]) << 32;
                    for (int k = 0; k < 4; ++k)
                        w[i + static_cast<size_t>(k)] = static_cast<uint16_t>(v >> (10 * k) & 0x3FF);
                }
            }
        }
        for (; i < n; ++i) {
            if (bits == 16) {
                // The low byte is fetched in a statement of its own because C++ does not fix the
                // order of two calls inside one expression.
                const uint32_t low = Get(8);
                w[i] = static_cast<uint16_t>((low | Get(8) << 8) & 0x3FF);
            } else if (eightBit) {
                // The two low bits come back as 0, so 0x3FF sent as FF returns as 0x3FC.
                w[i] = static_cast<uint16_t>(Get(8) << 2);
            } else {
                w[i] = static_cast<uint16_t>(Get(10));
            }
        }
    }

private:
    const uint8_t* m_Src;
    size_t m_Size;
    bool m_Msb;
    size_t m_Pos = 0;
    uint64_t m_Acc = 0;
    int m_N = 0;
};

// Offset in words of the first active word, given that a line starts at its EAV group.
int ActiveAt(const KvVidStdInfo& info)
{
    return info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
}

// The word of pixel p's luma in an active part of Cb Y Cr Y pairs.
int LumaWord(int p)
{
    // Pixel 3 gives 4 * 1 + 1 + 2 = 7; lumas sit at words 1, 3, 5, 7 and so on.
    return 4 * (p / 2) + 1 + 2 * (p % 2);
}

// The region words of one transferred line, timing references included.
void LineRegion(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint16_t* const* rows, int k,
                std::vector<uint16_t>& out)
{
    out.clear();
    const int line = plan.m_FirstLine + k * plan.m_Step;
    const uint16_t* row = rows[line - 1];
    switch (plan.m_Kind) {
    case 1:
        out.assign(row, row + ActiveAt(info));
        break;
    case 7:
        out.assign(row, row + info.m_NumSymsPerLine);
        break;
    default: {
        const uint16_t* act = row + ActiveAt(info);
        const int trs = info.m_IsHd ? 8 : 4;
        if (plan.m_TimingRefs)
            out.insert(out.end(), act - trs, act);  // the line's SAV
        const int f = plan.m_Step;
        // Each output group takes its chroma pair from one source pair and its two lumas f pixels
        // apart. At f = 2, j = 1 reads Cb at word 8, Cr at 10, and the lumas of pixels 4 and 6 at
        // words 9 and 13.
        const int pairs = info.m_NumSymsActive / 4 / f;
        for (int j = 0; j < pairs; ++j) {
            const uint16_t cb = act[4 * j * f], cr = act[4 * j * f + 2];
            const uint16_t y0 = act[LumaWord(2 * j * f)], y1 = act[LumaWord(2 * j * f + f)];
            if (plan.m_Luma) {
                out.push_back(y0);
                out.push_back(y1);
            } else {
                out.push_back(cb);
                out.push_back(y0);
                out.push_back(cr);
                out.push_back(y1);
            }
        }
        // HD closes each line with these words, SD only the last one. LineWords counts by the same
        // rule, and the two must change together or the planned size no longer matches the data.
        if (plan.m_TimingRefs && (info.m_IsHd || k == plan.m_Lines - 1))
            out.insert(out.end(), row, row + trs);  // the EAV that ends the line's active words
        break;
    }
    }
    if (plan.m_SwapPairs) {
        // Turns Cb Y Cr Y into Y Cb Y Cr; an odd word at the end would stay in place.
        for (size_t i = 0; i + 1 < out.size(); i += 2)
            std::swap(out[i], out[i + 1]);
    }
}

}  // namespace

// Reads 44 bytes from b and checks no values; that is left to SdiPlanTransfer.
SdiTransferForm SdiTransferForm::FromBytes(const uint8_t* b)
{
    SdiTransferForm f;
    // Going through uint32_t keeps the low half from being sign-extended, which would fill the
    // upper 32 bits whenever its top bit is set.
    f.m_Frame = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(Get32(b))) |
                                     static_cast<uint64_t>(static_cast<uint32_t>(Get32(b + 4))) << 32);
    f.m_StartLine = Get32(b + 8);
    f.m_NumLines = Get32(b + 12);
    f.m_Kind = Get32(b + 16);
    f.m_Width = Get32(b + 20);
    f.m_LumaFlag = Get32(b + 24);
    f.m_Sel1 = Get32(b + 28);
    f.m_Scale = Get32(b + 32);
    f.m_Sel3 = Get32(b + 36);
    f.m_Stride = Get32(b + 40);
    return f;
}

// The offsets must stay the mirror of those in FromBytes: the frame number takes bytes 0 to 7, low
// half first, then ten 4-byte fields follow.
void SdiTransferForm::ToBytes(uint8_t* b) const
{
    Put32(b, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_Frame))));
    Put32(b + 4, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_Frame) >> 32)));
    Put32(b + 8, m_StartLine);
    Put32(b + 12, m_NumLines);
    Put32(b + 16, m_Kind);
    Put32(b + 20, m_Width);
    Put32(b + 24, m_LumaFlag);
    Put32(b + 28, m_Sel1);
    Put32(b + 32, m_Scale);
    Put32(b + 36, m_Sel3);
    Put32(b + 40, m_Stride);
}

int SdiTransferPlan::LineWords(const KvVidStdInfo& info, int k) const
{
    if (!m_TimingRefs)
        return m_WordsPerLine;
    if (info.m_IsHd)
        return m_WordsPerLine + 16;
    return m_WordsPerLine + 4 + (k == m_Lines - 1 ? 4 : 0);
}

// Builds the plan in a local and copies it out only at the end, so on a refusal the caller's plan
// is unchanged. The first check that fails decides between NotSupported and InvalidArg.
SdiTransferCheck SdiPlanTransfer(const KvVidStdInfo& info, const SdiTransferForm& form, bool nboSupported,
                                 SdiTransferPlan& plan)
{
    using C = SdiTransferCheck;
    SdiTransferPlan p;
    if (form.m_Kind != 1 && form.m_Kind != 2 && form.m_Kind != 7)
        return form.m_Kind == 0 || (form.m_Kind >= 3 && form.m_Kind <= 5) ? C::NotSupported : C::InvalidArg;
    p.m_Kind = form.m_Kind;
    switch (form.m_Width) {
    case 0: p.m_Bits = 8; p.m_EightBit = true; break;
    case 1: p.m_Bits = 10; break;
    case 2: p.m_Bits = 16; break;
    case 3:
        if (!nboSupported)
            return C::NotSupported;
        p.m_Bits = 10;
        p.m_MsbFirst = true;
        break;
    default: return C::InvalidArg;
    }
    if (form.m_Frame < 0)
        return C::InvalidArg;
    if (form.m_LumaFlag != 0 && form.m_LumaFlag != 1)
        return C::InvalidArg;
    switch (form.m_Sel3) {
    case 0: break;
    case 2: case 6:
        // Kind 7 accepts these values too but sets neither flag, since whole lines already contain
        // their timing references.
        p.m_TimingRefs = form.m_Kind == 2;
        p.m_AncLines = form.m_Kind == 1;
        break;
    case 1: case 5: return C::NotSupported;
    default: return C::InvalidArg;
    }
    if (form.m_Scale < 0 || form.m_Scale > 2 || (form.m_Scale != 0 && form.m_Kind != 2))
        return C::InvalidArg;
    p.m_Step = 1 << form.m_Scale;
    if (form.m_Kind == 2) {
        if (form.m_Sel1 == 2)
            return C::NotSupported;
        if (form.m_Sel1 != 0 && form.m_Sel1 != 1 && form.m_Sel1 != 3)
            return C::InvalidArg;
        // Either field can ask for luma only, and luma wins over the Y-C order, as no pairs are
        // left to swap.
        p.m_Luma = form.m_LumaFlag == 1 || form.m_Sel1 == 1;
        p.m_SwapPairs = form.m_Sel1 == 3 && !p.m_Luma;
        // Timing references go only with the plain layout: full scale, chroma included, C-Y order.
        if (p.m_TimingRefs && (p.m_Step != 1 || p.m_Luma || p.m_SwapPairs))
            return C::NotSupported;
    } else if (form.m_Kind == 7) {
        if ((form.m_Sel1 != 0 && form.m_Sel1 != 3) || form.m_LumaFlag != 0)
            return C::InvalidArg;
        p.m_SwapPairs = form.m_Sel1 == 3;
    } else if (form.m_Sel1 != 0 || form.m_LumaFlag != 0) {
        return C::InvalidArg;
    }
    const int total = info.m_NumLines;
    const int first = form.m_StartLine == -1 ? 1 : form.m_StartLine;
    if (first < 1 || first > total)
        return C::InvalidArg;
    // The span must end on or before the last line. With 525 lines and a start at 10, -1 gives 516
    // lines, which is also the largest count accepted.
    const int count = form.m_NumLines == -1 ? total - first + 1 : form.m_NumLines;
    if (count < 1 || count > total - first + 1)
        return C::InvalidArg;
    p.m_FirstLine = first;
    p.m_SourceLines = count;
    // Source lines that do not fill a whole step are dropped: 10 lines at step 4 give 2, and fewer
    // lines than the step give an empty transfer.
    p.m_Lines = count / p.m_Step;
    switch (form.m_Kind) {
    case 1: p.m_WordsPerLine = ActiveAt(info); break;
    case 7: p.m_WordsPerLine = info.m_NumSymsPerLine; break;
    default: p.m_WordsPerLine = info.m_NumSymsActive / p.m_Step / (p.m_Luma ? 2 : 1); break;
    }
    int64_t widest = 0, words = 0;
    for (int k = 0; k < p.m_Lines; ++k) {
        const int w = p.LineWords(info, k);
        widest = std::max<int64_t>(widest, w);
        words += w;
    }
    if (form.m_Stride == -1) {
        // Packed lines share bytes, so rounding up happens once for the whole transfer and not per
        // line: three 10-bit words are 30 bits, hence 4 bytes.
        p.m_Size = (words * p.m_Bits + 7) / 8;
    } else {
        // The stride must hold the widest line, such as 1800 bytes for 1440 words at 10 bits. The
        // test against 0 is needed as well, because with no lines the widest is 0 and a stride of
        // 0 would pass.
        if (form.m_Stride < (widest * p.m_Bits + 7) / 8 || form.m_Stride <= 0)
            return C::InvalidArg;
        p.m_Stride = form.m_Stride;
        p.m_Size = p.m_Stride * p.m_Lines;
    }
    plan = p;
    return C::Ok;
}

size_t SdiPackRegion(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint16_t* frame, uint8_t* dst,
                     size_t room)
{
    // Clamped at 0 because a negative count cast to size_t would ask for a huge vector.
    std::vector<const uint16_t*> rows(static_cast<size_t>(std::max(info.m_NumLines, 0)));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = frame + static_cast<int64_t>(r) * info.m_NumSymsPerLine;
    return SdiPackRows(info, plan, rows.data(), dst, room);
}

size_t SdiPackRows(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint16_t* const* rows, uint8_t* dst,
                   size_t room)
{
    // From here on room is the smaller of the buffer and the planned size, and that figure is also
    // the return value.
    room = std::min(room, static_cast<size_t>(plan.m_Size));
    if (plan.m_Stride > 0 && room > 0)
        std::memset(dst, 0, room);  // the padding of each line
    BitWriter w(dst, room, plan.m_MsbFirst);
    std::vector<uint16_t> line;
    line.reserve(static_cast<size_t>(info.m_NumSymsPerLine) + 16);
    for (int k = 0; k < plan.m_Lines; ++k) {
        if (plan.m_Stride > 0) {
            const size_t at = static_cast<size_t>(plan.m_Stride) * static_cast<size_t>(k);
            // Lines that would start beyond the room are not built at all; one that starts inside
            // it is cut off by the writer.
            if (at >= room)
                break;
            w.Seek(at);
        } else if (w.Pos() >= room) {
            break;
        }
        const uint16_t* run = nullptr;
        size_t count = 0;
        // Each of these four options changes which words are sent or their order, so a plan using
        // one goes through LineRegion and its scratch vector.
        if (!plan.m_SwapPairs && !plan.m_TimingRefs && !plan.m_Luma && plan.m_Step == 1) {
            // The region of the line lies in the frame as it is sent: no copy.
            const uint16_t* row = rows[plan.m_FirstLine - 1 + k];
            run = row + (plan.m_Kind == 2 ? ActiveAt(info) : 0);
            count = static_cast<size_t>(plan.m_WordsPerLine);
        } else {
            LineRegion(info, plan, rows, k, line);
            run = line.data();
            count = line.size();
        }
        w.PutWords(run, count, plan.m_Bits, plan.m_EightBit);
    }
    // Writes the last partial byte, which no later Seek would push out.
    w.Flush();
    return room;
}

namespace {

// HANC lines with timing references, 16-bit: each line an EAV group, packets, then its SAV (or the
// line's full HANC length); an end marker stops the area.
size_t UnpackAncLines(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint8_t* src, size_t size,
                      uint16_t* frame)
{
    const size_t words = size / 2;
    auto word = [&](size_t i) { return static_cast<uint16_t>((src[2 * i] | src[2 * i + 1] << 8) & 0x3FF); };
    const int streams = info.m_IsHd ? 2 : 1;
    const int eav = info.m_NumSymsEav, hanc = info.m_NumSymsHanc, sav = info.m_NumSymsSav;
    // A timing reference 3FF 000 000 in every stream, starting at word i.
    auto isTrs = [&](size_t i) {
        if (i + static_cast<size_t>(3 * streams) > words)
            return false;
        for (int s = 0; s < streams; ++s) {
            if (word(i + static_cast<size_t>(s)) != 0x3FF || word(i + static_cast<size_t>(streams + s)) != 0 ||
                word(i + static_cast<size_t>(2 * streams + s)) != 0)
                return false;
        }
        return true;
    };
    auto isEnd = [&](size_t i) {
        if (i + static_cast<size_t>(4 * streams) > words)
            return false;
        for (int k = 0; k < 4 * streams; ++k)
            if (word(i + static_cast<size_t>(k)) != 0x3FF)
                return false;
        return true;
    };
    size_t at = 0;
    for (int k = 0; k < plan.m_Lines && at < words; ++k) {
        // The end marker is looked for only where a line would start. Lines after it, or after the
        // data runs out, keep the HANC the frame already had.
        if (isEnd(at)) {
            at += static_cast<size_t>(4 * streams);
            break;
        }
        uint16_t* row = frame + static_cast<int64_t>(plan.m_FirstLine - 1 + k) * info.m_NumSymsPerLine + eav;
        at += static_cast<size_t>(eav);  // the card makes its own EAV group
        int n = 0;
        // Copying stops at whichever comes first: a full HANC, the end of the data or the line's
        // SAV.
        while (n < hanc && at < words && !isTrs(at))
            row[n++] = word(at++);
        for (; n < hanc; ++n)
            row[n] = (n & 1) ? 0x040 : 0x200;  // C and Y blanking, both streams
        // The SAV is stepped over but not stored. When none follows a full HANC, the next line is
        // taken to start right here.
        if (isTrs(at))
            at += static_cast<size_t>(sav);
    }
    // Skipping an EAV group or SAV can carry the index past the data, hence the clamp.
    return std::min(size, at * 2);
}

}  // namespace

size_t SdiUnpackRegion(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint8_t* src, size_t size,
                       uint16_t* frame)
{
    // A refused plan consumes 0 bytes and leaves the frame untouched.
    if (plan.m_TimingRefs || plan.m_Step != 1)
        return 0;
    size = std::min(size, static_cast<size_t>(plan.m_Size));
    // Only packed 16-bit data is searched for early line ends; other widths, or a stride, are read
    // as full-length HANC lines.
    if (plan.m_AncLines && plan.m_Bits == 16 && plan.m_Stride < 0)
        return UnpackAncLines(info, plan, src, size, frame);
    BitReader r(src, size, plan.m_MsbFirst);
    const int eav = info.m_NumSymsEav, hancEnd = info.m_NumSymsEav + info.m_NumSymsHanc;
    const int at = plan.m_Kind == 2 ? ActiveAt(info) : 0;
    std::vector<uint16_t> words(static_cast<size_t>(plan.m_WordsPerLine));
    for (int k = 0; k < plan.m_Lines; ++k) {
        if (plan.m_Stride > 0)
            r.Seek(static_cast<size_t>(plan.m_Stride) * static_cast<size_t>(k));
        if (r.Pos() >= size)
            break;
        uint16_t* row = frame + static_cast<int64_t>(plan.m_FirstLine - 1 + k) * info.m_NumSymsPerLine + at;
        r.GetWords(words.data(), words.size(), plan.m_Bits, plan.m_EightBit);
        // Swapping neighbours is its own inverse, so the packer's loop also undoes it.
        if (plan.m_SwapPairs) {
            for (size_t i = 0; i + 1 < words.size(); i += 2)
                std::swap(words[i], words[i + 1]);
        }
        if (plan.m_Luma) {
            for (size_t i = 0; i < words.size(); ++i)
                row[2 * i + 1] = words[i];
        } else if (plan.m_Kind == 2) {
            std::copy(words.begin(), words.end(), row);
        } else {
            // The HANC words (and for whole lines the active ones); the card's own timing references stay.
            std::copy(words.begin() + eav, words.begin() + hancEnd, row + eav);
            if (plan.m_Kind == 7)
                std::copy(words.begin() + ActiveAt(info), words.end(), row + ActiveAt(info));
        }
    }
    return size;
}

// Changes the frame in place, and the order matters: ANC checksums first, because VANC packets lie
// in words that the CRCs taken afterwards cover. For SD, pass the returned CRCs as previousField2
// with the next frame; HD returns an empty value.
SdiEdhCrcs SdiSerialise(const KvVidStdInfo& info, uint16_t* frame, const SdiEdhCrcs* previousField2)
{
    const int streams = info.m_IsHd ? 2 : 1;
    const int perLine = info.m_NumSymsPerLine;
    const int hancFrom = info.m_NumSymsEav, hancTo = info.m_NumSymsEav + info.m_NumSymsHanc;
    const int activeAt = ActiveAt(info);
    // A line is VANC when it lies in neither field's active range, bounds included. A field whose
    // first line is below 1 is taken as absent.
    auto vanc = [&](int line) {
        const int32_t* fields[2] = {info.m_Field1, info.m_Field2};
        for (const int32_t* f : fields)
            if (f[2] >= 1 && line >= f[2] && line <= f[3])
                return false;
        return true;
    };
    // Packets of one stream inside [from, to) of a line: ADF 000 3FF 3FF, DID, SDID, DC, UDW, checksum.
    auto complete = [&](uint16_t* row, int from, int to, int s) {
        // Stepping by the stream count lets the packet code index one stream as if its words were
        // adjacent.
        auto w = [&](int i) -> uint16_t& { return row[from + s + i * streams]; };
        const int n = (to - from) / streams;
        for (int i = 0; i + 6 < n;) {
            if (w(i) != 0x000 || w(i + 1) != 0x3FF || w(i + 2) != 0x3FF) {
                ++i;
                continue;
            }
            const int dc = w(i + 5) & 0xFF;
            const int end = i + 6 + dc;  // the checksum word
            // A packet whose count runs past the region has no checksum word inside it, so it is
            // left alone and the scan of this region ends.
            if (end >= n)
                break;
            uint32_t sum = 0;
            for (int k = i + 3; k < end; ++k)
                sum += w(k) & 0x1FF;
            sum &= 0x1FF;
            // The sum keeps 9 bits and bit 9 is the inverse of bit 8. Words 145, 101, 101, 101
            // (hex) add up to 448, which leaves 048; bit 8 is clear, so 248 is stored.
            w(end) = static_cast<uint16_t>(sum | ((~sum << 1) & 0x200));
            i = end + 1;
        }
    };
    for (int line = 1; line <= info.m_NumLines; ++line) {
        uint16_t* row = frame + static_cast<int64_t>(line - 1) * perLine;
        for (int s = 0; s < streams; ++s) {
            complete(row, hancFrom, hancTo, s);
            if (vanc(line))
                complete(row, activeAt, perLine, s);
        }
    }
    if (info.m_IsHd) {
        SdiSignalGenerator::CompleteLineCrcs(info, frame);
        return {};
    }
    int edh1 = 0, edh2 = 0;
    SdiSignalGenerator::EdhLines(info.m_VidStd, edh1, edh2);
    // No EDH line for this standard means nothing to insert and an empty result.
    if (edh1 <= 0)
        return {};
    // Field 1's CRCs are taken before its packet is written (the field-2 packet lies in field 2).
    const SdiEdhCrcs field1 = SdiSignalGenerator::EdhCrcs(info, frame, 1);
    SdiSignalGenerator::InsertEdhPacket(info, frame, edh1, previousField2, true);
    SdiSignalGenerator::InsertEdhPacket(info, frame, edh2, &field1, true);
    return SdiSignalGenerator::EdhCrcs(info, frame, 2);
}
