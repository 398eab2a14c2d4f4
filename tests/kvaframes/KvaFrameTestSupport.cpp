/*
 * Builds the words a transfer should carry straight from a source frame and checks received bytes
 * against them. TestTransferMatches ties the parts together: TestRegionWords picks the expected
 * words, TestUnpack decodes the data using their line lengths, and leftover bytes are then tested
 * for zero. TestPars turns the same TestRegion into the HAL's request, so both sides must read its
 * fields alike. Frame generators are shared between calls under a lock. The fixture installs a
 * stepped card before opening its HALs and removes it after closing them.
 */
#include "KvaFrameTestSupport.h"

#include <map>
#include <mutex>

#include <kvapi/KvFrameBufTrPars.h>

#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "signal/FrameSource.h"
#include "signal/SdiSignalGenerator.h"

std::vector<std::vector<uint16_t>> TestRegionWords(const KvVidStdInfo& info, const uint16_t* frame,
                                                   const TestRegion& r)
{
    std::vector<std::vector<uint16_t>> out;
    // A row holds its EAV first, then HANC, SAV and the active part, so hancEnd is the index of
    // the first active word.
    const int hancEnd = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int trs = info.m_IsHd ? 8 : 4;
    // m_Lines counts source lines: 540 at scale 2 gives 270 output lines, taken from every second
    // source line.
    const int n = r.m_Lines / r.m_Scale;
    for (int k = 0; k < n; ++k) {
        const int line = r.m_FirstLine + k * r.m_Scale;
        const uint16_t* row = frame + static_cast<size_t>(line - 1) * static_cast<size_t>(info.m_NumSymsPerLine);
        std::vector<uint16_t> w;
        if (r.m_Kind == 1) {
            w.assign(row, row + hancEnd);
        } else if (r.m_Kind == 7) {
            w.assign(row, row + info.m_NumSymsPerLine);
        } else {
            const uint16_t* act = row + hancEnd;
            // The SAV is the trs words just before the active part: eight in HD, where two streams
            // interleave, four in SD.
            if (r.m_TimingRefs)
                for (int i = -trs; i < 0; ++i)
                    w.push_back(act[i]);
            // Output pixel x takes source pixel x * scale; chroma of its pair's first pixel.
            const int pixels = info.m_NumSymsActive / 2 / r.m_Scale;
            for (int x = 0; x < pixels; ++x) {
                // At scale 2, x = 3 gives src 6 and pair 2: luma is act[13] and chroma is act[10],
                // the second chroma word of source pixels 4 and 5.
                const int src = (x / 2) * 2 * r.m_Scale + (x % 2) * r.m_Scale;
                const int pair = (x / 2) * 2 * r.m_Scale / 2;
                const uint16_t y = act[2 * src + 1];
                const uint16_t c = act[4 * pair + ((x % 2) ? 2 : 0)];
                if (r.m_Luma) {
                    w.push_back(y);
                } else if (r.m_YcOrder) {
                    w.push_back(y);
                    w.push_back(c);
                } else {
                    w.push_back(c);
                    w.push_back(y);
                }
            }
            // HD closes each line with timing words, SD only the last line; they are copied from
            // the start of the same row.
            if (r.m_TimingRefs && (info.m_IsHd || k == n - 1))
                for (int i = 0; i < trs; ++i)
                    w.push_back(row[i]);
        }
        // For whole lines the swap covers timing words and HANC as well as the picture.
        if (r.m_Kind == 7 && r.m_YcOrder)
            for (size_t i = 0; i + 1 < w.size(); i += 2)
                std::swap(w[i], w[i + 1]);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<uint8_t> TestPack(const std::vector<std::vector<uint16_t>>& lines, const TestRegion& r)
{
    // Values are shifted into a bit register from the side the order names and bytes leave it whole.
    std::vector<uint8_t> out;
    uint64_t reg = 0;
    int held = 0;
    // Writes out whole bytes and keeps at most seven bits; a partial flush fills the last byte
    // with zeros. Most significant first, the ten bits 0x201 give 0x80 and leave 01; in the other
    // order they give 0x01 and leave 10.
    auto flush = [&](bool partial) {
        while (held >= 8 || (partial && held > 0)) {
            if (r.m_MsbFirst) {
                const int shift = held >= 8 ? held - 8 : 0;
                out.push_back(static_cast<uint8_t>(held >= 8 ? reg >> shift : reg << (8 - held)));
                held = held >= 8 ? held - 8 : 0;
                reg &= (uint64_t{1} << held) - 1;
            } else {
                out.push_back(static_cast<uint8_t>(reg));
                reg >>= 8;
                held = held >= 8 ? held - 8 : 0;
            }
        }
    };
    for (size_t k = 0; k < lines.size(); ++k) {
        // A stride puts line k at byte k x stride, with zeros in the gap; a line must fit its
        // stride or the resize cuts it. Without a stride the next line may start in the middle of
        // a byte.
        if (r.m_Stride > 0) {
            flush(true);
            out.resize(k * static_cast<size_t>(r.m_Stride), 0);
        }
        for (uint16_t v : lines[k]) {
            const int bits = r.m_Bits;
            // Eight-bit output keeps the upper eight of the ten bits, so 0x3AB becomes 0xEA.
            const uint64_t value = bits == 8 ? (v >> 2) & 0xFF : bits == 16 ? v : v & 0x3FF;
            if (r.m_MsbFirst)
                reg = reg << bits | value;
            else
                reg |= value << held;
            held += bits;
            flush(false);
        }
    }
    flush(true);
    if (r.m_Stride > 0)
        out.resize(lines.size() * static_cast<size_t>(r.m_Stride), 0);
    return out;
}

// The data must hold words x 10 bits rounded up to a byte. Word 3 starts at bit 30, so it comes
// from bytes 3 and 4 with a shift of 6.
std::vector<uint16_t> TestUnpack10(const uint8_t* data, size_t words)
{
    // Word k's ten bits start at bit 10k, an even bit of its byte, so they lie in that byte and the
    // next.
    std::vector<uint16_t> w(words, 0);
    for (size_t k = 0; k < words; ++k) {
        const size_t bit = k * 10;
        const uint32_t two = data[bit / 8] | static_cast<uint32_t>(data[bit / 8 + 1]) << 8;
        w[k] = static_cast<uint16_t>(two >> (bit % 8) & 0x3FF);
    }
    return w;
}

// Only the line count and line lengths of shape matter here; its values are not read.
std::vector<std::vector<uint16_t>> TestUnpack(const uint8_t* data, const std::vector<std::vector<uint16_t>>& shape,
                                              const TestRegion& r)
{
    std::vector<std::vector<uint16_t>> out;
    size_t bit = 0;
    for (size_t k = 0; k < shape.size(); ++k) {
        if (r.m_Stride > 0)
            bit = k * static_cast<size_t>(r.m_Stride) * 8;
        std::vector<uint16_t> line(shape[k].size());
        for (uint16_t& v : line) {
            if (r.m_Bits == 8) {
                v = static_cast<uint16_t>(data[bit / 8] << 2);
                bit += 8;
            } else if (r.m_Bits == 16) {
                v = static_cast<uint16_t>(data[bit / 8] | data[bit / 8 + 1] << 8);
                bit += 16;
            } else {
                // Ten bits from the three bytes that hold them.
                const size_t b = bit / 8;
                // The third byte is touched only if the word reaches into it, since it may lie
                // past the end of the data.
                const uint32_t three = data[b] | static_cast<uint32_t>(data[b + 1]) << 8 |
                                       (bit % 8 > 6 ? static_cast<uint32_t>(data[b + 2]) << 16 : 0u);
                if (r.m_MsbFirst) {
                    const uint32_t be = static_cast<uint32_t>(data[b]) << 16 | static_cast<uint32_t>(data[b + 1]) << 8 |
                                        (bit % 8 > 6 ? data[b + 2] : 0u);
                    // The word starts bit % 8 below the top of the 24 bits, so at offset 2 the
                    // shift is 12.
                    v = static_cast<uint16_t>(be >> (14 - bit % 8) & 0x3FF);
                } else {
                    v = static_cast<uint16_t>(three >> (bit % 8) & 0x3FF);
                }
                bit += 10;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

bool TestTransferMatches(const KvVidStdInfo& info, const uint16_t* frame, const TestRegion& r, const uint8_t* data,
                         size_t size)
{
    std::vector<std::vector<uint16_t>> want = TestRegionWords(info, frame, r);
    // TestUnpack returns 8-bit values shifted left by 2, so the two bits lost in transfer must be
    // cleared here too: 0x3AB is expected as 0x3A8.
    if (r.m_Bits == 8)
        for (auto& line : want)
            for (uint16_t& v : line)
                v = static_cast<uint16_t>(v & 0x3FC);
    if (TestUnpack(data, want, r) != want)
        return false;
    // The padding: re-pack a copy with the padding bits and compare the bytes that hold no word.
    size_t bits = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        const size_t lineBits = want[k].size() * static_cast<size_t>(r.m_Bits);
        if (r.m_Stride > 0) {
            // Bytes are compared with zero directly, from the first one no word touches: three
            // ten-bit words with a stride of 32 check bytes 4 to 31.
            const size_t from = k * static_cast<size_t>(r.m_Stride) + (lineBits + 7) / 8;
            for (size_t b = from; b < (k + 1) * static_cast<size_t>(r.m_Stride) && b < size; ++b)
                if (data[b] != 0)
                    return false;
        }
        bits += lineBits;
    }
    // Three ten-bit words fill 30 bits, so used is 0x3F and the top two bits of byte 3 must be
    // zero.
    if (r.m_Stride < 0 && bits % 8 != 0 && (bits + 7) / 8 <= size) {
        const uint8_t last = data[bits / 8];
        const uint8_t used = static_cast<uint8_t>((1u << (bits % 8)) - 1);
        if (!r.m_MsbFirst && (last & ~used) != 0)
            return false;
    }
    return true;
}

std::vector<uint16_t> TestGeneratedFrame(int vidStd, int64_t n)
{
    // A generator's frame n does not depend on what it built before, so one generator per standard
    // serves every call; setting one up costs more than a frame. They are kept for the process's life,
    // so that none is destroyed after the SDK's own statics.
    static std::mutex mutex;
    static auto* generators = new std::map<int, std::unique_ptr<SdiSignalGenerator>>;
    // Held until the frame is built, because callers share the generators as well as the map.
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<SdiSignalGenerator>& gen = (*generators)[vidStd];
    if (gen == nullptr) {
        gen = std::make_unique<SdiSignalGenerator>(vidStd);
        // What the card's pattern source sends.
        gen->SetContent(SdiSignalContent::Card());
        // The hook outlives this call, so it captures its own copy of info.
        const KvVidStdInfo info = gen->Info();
        gen->SetPictureHook([info](int64_t f, uint16_t* w) { PatternSource::PaintBurnIn(info, f, w); });
    }
    std::vector<uint16_t> words(static_cast<size_t>(gen->Symbols()));
    // A failed build returns an empty vector, which callers must rule out before indexing.
    if (KvapiFailed(gen->BuildFrame(n, words.data(), words.size())))
        words.clear();
    return words;
}

// Stream 0 takes the even words and stream 1 the odd ones; the register starts at zero and stays
// within 18 bits. A single word 0x200 sets only the last bit fed in and gives 0x23000.
uint32_t TestLineCrc(const uint16_t* words, size_t count, int stream)
{
    uint32_t crc = 0;
    for (size_t i = static_cast<size_t>(stream); i < count; i += 2) {
        for (int b = 0; b < 10; ++b) {
            const uint32_t in = ((words[i] >> b) & 1u) ^ (crc & 1u);
            crc >>= 1;
            if (in)
                crc ^= 0x23000;  // reflected x^18 + x^5 + x^4 + 1
        }
    }
    return crc;
}

FrameBufDmaPars TestPars(int64_t frame, const TestRegion& r)
{
    FrameBufDmaPars p;
    p.SetFrame(frame);
    p.m_StartLine = r.m_FirstLine;
    p.m_NumLines = r.m_Lines;
    // These choices must mirror TestRegionWords: kind 7 asks for region 4, and luma wins over
    // m_YcOrder in both places. m_MsbFirst changes the format only for ten bits.
    p.m_Region = r.m_Kind == 1 ? 1 : r.m_Kind == 2 ? 2 : 4;
    p.m_DataFormat = r.m_Bits == 8 ? KV_FRAMEBUF_FMT_8B
                     : r.m_Bits == 16 ? KV_FRAMEBUF_FMT_16B
                     : r.m_MsbFirst ? KV_FRAMEBUF_FMT_10BNBO
                                    : KV_FRAMEBUF_FMT_10B;
    p.m_Sel1 = r.m_Kind == 2 ? (r.m_Luma ? 4 : r.m_YcOrder ? 3 : 0) : (r.m_Kind == 7 && r.m_YcOrder ? 3 : 0);
    p.m_Sel2 = r.m_Scale == 4 ? 3 : r.m_Scale == 2 ? 2 : 1;
    p.m_Sel3 = r.m_TimingRefs ? 1 : 0;
    p.m_Sel4 = r.m_Stride;
    p.m_ChannelValue = 200;
    return p;
}

// Returns null when the install fails, so callers check the pointer before using the card.
std::shared_ptr<SimKvaDriver> TestInstallSteppedCard(int64_t clockStart)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = clockStart;
    if (!SimHardware::Install({f}))
        return nullptr;
    return SimHardware::Card(0);
}

// The 96 extra bytes cover up to 31 lost to alignment and the 64 after the data. An address 20
// past a 32-byte boundary gives m_At 12; m_At holds only while the vector keeps its storage.
TestMemory::TestMemory(size_t size) : m_Bytes(size + 64 + 32, 0xA5)
{
    m_At = (32 - reinterpret_cast<uintptr_t>(m_Bytes.data()) % 32) % 32;
    m_Size = size;
}

bool TestMemory::GuardIntact() const
{
    // The HAL may fill the last 32-byte unit, so checking starts after it: for size 100 the guard
    // is bytes 128 to 163 from Data().
    for (size_t i = m_At + (m_Size + 31) / 32 * 32; i < m_At + m_Size + 64; ++i)
        if (m_Bytes[i] != 0xA5)
            return false;
    return true;
}

// The card has to be installed before either HAL opens it. A failed assertion ends the setup early
// and the test body is skipped, but TearDown still runs.
void KvaFrameCardTest::SetUp()
{
    m_Card = TestInstallSteppedCard();
    ASSERT_NE(m_Card, nullptr);
    ASSERT_EQ(m_CardHal.Open(0, -1, 0), KVAPI_OK);
    ASSERT_EQ(m_Port.Open(0, 0, 0), KVAPI_OK);
}

void KvaFrameCardTest::TearDown()
{
    m_Port.Close();
    m_CardHal.Close();
    SimHardware::RemoveAll();
}

// Dereferences m_Card, so it is valid only after SetUp has succeeded.
SimKvaFrames& KvaFrameCardTest::Frames()
{
    return m_Card->Card().Frames();
}
