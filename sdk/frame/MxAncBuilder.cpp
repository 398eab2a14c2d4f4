/*
 * Fills the horizontal or vertical blanking area of an SDI frame with timing references, payload
 * identifiers, embedded audio, listed packets, teletext and SD line data. Attach binds a context
 * to a frame and an area and on first use works out what each line may carry; Build then prepares
 * the audio and walks the area line by line through the SD or HD builder. SD writes one
 * interleaved stream, HD a luma and a chroma stream. Packet cursors, audio clocks and counters
 * live in the context and move forward with the walk, so lines have to be built in area order.
 * Checksums and line CRCs are written as placeholders.
 */
#include "frame/MxAncBuilder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "frame/MxAncArea.h"
#include "frame/MxAncDidInfo.h"
#include "frame/MxAncTeletext.h"
#include "frame/MxAncWords.h"
#include "frame/MxFrameData.h"
#include "frame/SdiPayloadId.h"
#include "frame/MxDataBuf.h"

namespace {

// Whole packets: three flag words, three header words, the data words (24, 11 and 4) and a
// checksum. The room checks rely on these sizes, because the writers store by index without
// further tests.
constexpr int kHdAudioPacketWords = 31;
constexpr int kHdControlPacketWords = 18;
constexpr int kPayloadIdPacketWords = 11;

// Odd number of one bits; the builtin folds the word and reads the parity flag, without a popcount.
bool OddParity(uint32_t v) { return __builtin_parity(v) != 0; }

// A subframe word of a 32-bit PCM sample, without branches: the C bit and the parity vary from
// sample to sample at random.
inline uint32_t SubframeWord(bool blockStart, bool cBit, uint32_t s)
{
    // The top 24 bits of the sample go to bits 4-27, C to bit 30 and the parity of bits 4-30 to
    // bit 31. For s = 0x12345600 and C = 0 the audio 0x123456 has nine one bits, so the word is
    // 0x81234560. Block start, bit 3, lies outside the parity and can be set later without
    // recomputing it.
    uint32_t w = ((s >> 8) & 0xFFFFFFu) << 4 | static_cast<uint32_t>(cBit) << 30;
    return w | static_cast<uint32_t>(OddParity(w >> 4)) << 31 | static_cast<uint32_t>(blockStart) << 3;
}

// Subframe words of samples in[0..n) whose channel-status bits are c[0..n) (0 or 1 each), four at a time:
// the same words as SubframeWord without the block-start bit, the parity folded in every lane at once.
void SubframeWords(const uint32_t* in, const bool* c, int n, uint32_t* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i audio = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 8);
        uint32_t c4;
        // Four one-byte flags are loaded at once; the two unpacks against zero widen each to a
        // 32-bit lane.
        std::memcpy(&c4, c + i, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i cBit = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c4)), zero), zero);
        // C joins the audio in bit 0. XOR keeps the overall parity, so folding this one value
        // covers both the audio and C.
        __m128i x = _mm_xor_si128(audio, cBit);
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 16));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 8));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 4));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 2));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 1));
        // The fold leaves the parity in bit 0 and leftovers above it; the shift by 31 discards the
        // leftovers.
        const __m128i word = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(audio, 4), _mm_slli_epi32(cBit, 30)),
                                          _mm_slli_epi32(x, 31));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), word);
    }
    // The last one to three samples, which do not fill a register.
    for (; i < n; ++i)
        out[i] = SubframeWord(false, c[i], in[i]);
}

// The 16 user words of an HD audio data packet from its four subframe words: each byte with its parity
// in bit 8 and the inverse in bit 9, 16 at once. A byte's parity is folded into its bit 0 by shifts
// within 16-bit lanes, which bring foreign bits only into bits the fold no longer reads. The words come
// in registers: four stores read back as one load would wait for the stores to reach the cache.
void AudioDataWords(const uint32_t (&sub)[4], uint16_t* out)
{
    const __m128i bytes = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(sub[0])), _mm_cvtsi32_si128(static_cast<int>(sub[1]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(sub[2])), _mm_cvtsi32_si128(static_cast<int>(sub[3]))));
    __m128i x = _mm_xor_si128(bytes, _mm_srli_epi16(bytes, 4));
    x = _mm_xor_si128(x, _mm_srli_epi16(x, 2));
    x = _mm_xor_si128(x, _mm_srli_epi16(x, 1));
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i odd = _mm_and_si128(x, ones);
    // Bit 0 of each high byte is the parity and bit 1 its inverse; interleaving puts them at bits
    // 8 and 9. Byte 0x01 becomes word 0x101, byte 0x03 becomes 0x203.
    const __m128i high = _mm_or_si128(odd, _mm_slli_epi16(_mm_xor_si128(odd, ones), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, high));
}

// std::llround without the library call for the clock values the builder meets: truncation and the
// fraction are exact in floating point, so halves round away from zero as llround does. Anything
// else (huge, not a number) goes to llround itself.
int64_t RoundClock(double x)
{
    // The comparison is negated so that a NaN, for which it is false, also takes the library path.
    // Below 2^62 the cast to 64 bits cannot overflow.
    if (!(std::fabs(x) < 0x1p62))
        return std::llround(x);
    // The cast cuts towards zero, so the fraction has the sign of x: 2.5 becomes 3 and -2.5
    // becomes -3.
    int64_t r = static_cast<int64_t>(x);
    const double frac = x - static_cast<double>(r);
    if (frac >= 0.5)
        ++r;
    else if (frac <= -0.5)
        --r;
    return r;
}

// The sample clock's place in its line. For clocks of 32 bits the remainder comes from the line's
// reciprocal (2^64 / words, rounded up; exact for 32-bit operands), computed once per context: a
// hardware division costs several times as much, once per audio packet. 0: not known, divide.
uint64_t LineReciprocal(int wordsPerLine)
{
    // For one word per line the sum wraps to 0, which ClockInLine takes as the sign to divide. The
    // lower bound of 1 keeps a zero line length from dividing by zero.
    return UINT64_MAX / static_cast<uint32_t>(std::max(wordsPerLine, 1)) + 1;
}

int ClockInLine(int64_t clock, int wordsPerLine, uint64_t reciprocal)
{
    const int n = std::max(wordsPerLine, 1);
    if (clock >= 0 && clock <= UINT32_MAX && reciprocal != 0)
    {
        // The product modulo 2^64 keeps only the fraction of clock / n; multiplying that by n
        // brings the remainder into the upper 64 bits. With n = 4 the reciprocal is 2^62, clock 7
        // leaves 3 x 2^62, and the result is 3.
        const uint64_t fraction = reciprocal * static_cast<uint64_t>(clock);
        return static_cast<int>((static_cast<unsigned __int128>(fraction) * static_cast<uint32_t>(n)) >> 64);
    }
    // Negative clocks and those above 32 bits, for which the reciprocal is not exact.
    return static_cast<int>(MxAncArea::PositiveMod(clock, n));
}

// The ECC of an HD audio data packet (SMPTE ST 299): the register, ECC0 in the low byte, takes each of
// the first 24 words' low bytes XORed with ECC0 and feeds it back into ECC0, ECC2, ECC3, ECC4 and ECC5
// after moving down one byte. Every tap adds the byte unchanged, so each ECC byte is the XOR of a fixed
// set of the input bytes: input byte i lands in the register as byte x kEccTaps[i] (0x01 in each ECC
// byte it reaches), and the packet's ECC needs no byte-serial loop.
constexpr uint64_t kEccFeedback = 0x010101010001ull;

// Runs the register with a single non-zero input. Zero words before it leave the register at zero,
// so the loop can start at its position. The last byte, position 23, passes through once and
// leaves exactly the feedback pattern times the byte.
constexpr uint64_t EccOfOneByte(int position, uint64_t byte)
{
    uint64_t ecc = 0;
    for (int j = position; j < 24; ++j)
    {
        const uint64_t t = (ecc ^ (j == position ? byte : 0)) & 0xFF;
        ecc = (ecc >> 8) ^ t * kEccFeedback;
    }
    return ecc;
}

constexpr std::array<uint64_t, 24> MakeEccTaps()
{
    std::array<uint64_t, 24> t{};
    for (int i = 0; i < 24; ++i)
        t[static_cast<size_t>(i)] = EccOfOneByte(i, 1);
    return t;
}

constexpr std::array<uint64_t, 24> kEccTaps = MakeEccTaps();

// Proves at compile time that multiplying by a tap equals running the register, for each of the
// 256 byte values at all 24 positions. The mask test makes sure that a tap holds just 0 or 1 per
// ECC byte, so a product cannot carry into the neighbouring byte.
constexpr bool EccTapsHold()
{
    for (int i = 0; i < 24; ++i)
    {
        if ((kEccTaps[static_cast<size_t>(i)] & ~0x010101010101ull) != 0)
            return false;
        for (uint64_t b = 0; b < 256; ++b)
            if (EccOfOneByte(i, b) != b * kEccTaps[static_cast<size_t>(i)])
                return false;
    }
    return true;
}
// A change to the feedback constant that breaks the shortcut used in WriteAudioPacket stops the
// build here.
static_assert(EccTapsHold());

// What the flag and the data count (0x000 0x3FF 0x3FF, then 24 at word 5) leave in the register.
constexpr uint64_t kEccOfFixedWords = 0xFF * kEccTaps[1] ^ 0xFF * kEccTaps[2] ^ 24 * kEccTaps[5];

// The audio groups a stream carries: 3G level B keeps groups 1-4 on link A and 5-8 on link B.
void GroupRange(const MxAncBuildContext& ctx, bool levelB, int stream, size_t& first, size_t& last)
{
    // The range is half open. With four groups or fewer, link B gets first = 4 and last <= 4, so
    // loops over it do nothing.
    first = 0;
    last = ctx.m_Groups.size();
    if (levelB)
    {
        first = MxAncArea::IsLinkB(stream) ? 4 : 0;
        last = std::min(last, first + 4);
    }
}

uint16_t* WordsOf(const MxAncStream& s) { return s.m_pData != nullptr ? s.Words() : nullptr; }

// Blanking fill: a word pair repeated (luma, chroma, or the SD pair with chroma first), stored 32 bytes
// at a time; nothing is read, unlike a copy from a prepared run. The cursor is kept in a local: the
// stores may alias anything, and through the reference it would be stored and reloaded with each.
void FillPairs(uint16_t*& pos, uint16_t* end, uint16_t first, uint16_t second)
{
    uint16_t* p = pos;
    // The first word sits in the low half because x86 stores the low half at the lower address.
    const __m128i pairs = _mm_set1_epi32(static_cast<int>(first | static_cast<uint32_t>(second) << 16));
    for (; end - p >= 16; p += 16)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pairs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), pairs);
    }
    if (end - p >= 8)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pairs);
        p += 8;
    }
    // The blocks above hold an even number of words, so the pair order resumes with the first word
    // here; an odd remainder ends on it too.
    for (int i = 0; p < end; ++i)
        *p++ = (i & 1) ? second : first;
    pos = p;
}

// The packet-table cursor of an area kind and stream: HANC luma, HANC chroma, VANC luma, VANC chroma
// (SD packets walk the luma cursors).
size_t CursorOf(int kind, int stream)
{
    // Both links of a level-B frame map to the same cursor, which is why the list walk has to deal
    // with entries of the other link.
    return (kind == KV_ANC_HANC ? 0 : 2) + (stream == MX_ANC_STREAM_C || stream == MX_ANC_STREAM_C_B ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Context

KVAPI_RESULT MxAncBuildContext::Init(const MxVidStdPropsSdi& vp, const KvMxRowConfig& c, int link, bool explicitBuffers)
{
    const MxFramePropsSdi& g = vp.GetFrameProps();
    if (!vp.IsValid() || !g.IsValid())
        return KVAPI_E_NO_VIDSTD;
    m_Link = std::max(link, 0);
    m_ChannelsPerLink = g.GetNumAudioChannels();
    // Channel numbers run across the links: with 16 channels per link, link 1 starts at channel
    // 16.
    m_ChannelBase = m_Link * m_ChannelsPerLink;

    const bool sd = g.IsSd();
    const bool levelB = g.IsLevelB();
    const double period = g.GetWordsPerAudioSample().ToDouble();
    // The audio clock counts words of one stream, hence half the symbols: 5,280 symbols per line
    // make 2,640 clock words.
    const int wordsPerLine = g.GetNumSymbolsPerLine() / 2;
    const int lines = g.GetNumLines();
    const size_t maxSamples = static_cast<size_t>(std::max(g.GetMaxAudioSamplesPerFrame(), 0));
    m_Groups.assign(static_cast<size_t>(g.GetNumAudioGroups()), MxAudioGroupEmbedState());
    for (size_t n = 0; n < m_Groups.size(); ++n)
    {
        MxAudioGroupEmbedState& s = m_Groups[n];
        // On a level-B frame groups 5-8 travel on link B under the same identifiers as groups 1-4
        // on link A.
        const int didGroup = (levelB && n >= 4) ? static_cast<int>(n) - 4 : static_cast<int>(n);
        s.m_pDataDid = MxAncAudioDataDid(sd, didGroup);
        s.m_pControlDid = MxAncAudioControlDid(sd, didGroup);
        s.m_Period = period;
        s.m_WordsPerLine = wordsPerLine;
        s.m_LineReciprocal = LineReciprocal(wordsPerLine);
        // Sized once for the longest frame, so that preparing the audio of a frame needs no
        // allocation; the sample count is clamped to this size there.
        for (MxAncBuilder::MxAudioChannelEmbedState& ch : s.m_Channels)
            ch.m_Samples.assign(maxSamples, 0);
    }
    const std::vector<MxAudioCadenceEntry>& cadence = g.GetAudioCadence();
    // Places the first sample so that the last one of the first cadence entry falls one word
    // before the frame's end, or a line earlier still for level B. With 2,970,000 words per frame,
    // 1,920 samples and a period of 1,546.875 words, the origin is 1,545.875. It is held at 0 or
    // above.
    double origin = static_cast<double>(lines) * wordsPerLine -
                    (cadence.empty() ? 0 : cadence[0].m_NumSamples - 1) * period - (levelB ? wordsPerLine : 0);
    m_ClockOrigin = origin > 1.0 ? origin - 1.0 : 0.0;

    // Six flags per line, indexed by the MX_ANC_BUILD_ constants, so that building a line needs no
    // standard or configuration lookups.
    m_LineFlags.assign(static_cast<size_t>(lines) * 6, 0);
    // Lines outside the frame are ignored, which covers configured line numbers that do not fit
    // the standard.
    auto set = [&](int line, int which) {
        if (line >= 1 && line <= lines)
            m_LineFlags[static_cast<size_t>(line - 1) * 6 + static_cast<size_t>(which)] = 1;
    };
    // Areas given with explicit buffers carry no payload identifier, whatever the configuration
    // says.
    const bool noPayloadId = explicitBuffers || (c.m_AncEnable && c.m_Anc.m_NoPayloadId);
    const int vidStd = vp.GetVidStd();
    const bool is525 = vidStd == KVAPI_VIDSTD_525I59_94;
    const bool is625 = vidStd == KVAPI_VIDSTD_625I50;
    const int sdMode = c.m_Anc.m_SdLineData.m_Mode;
    const int ttxMode = c.m_Anc.m_Teletext.m_Mode;
    for (int line = 1; line <= lines; ++line)
    {
        if (!noPayloadId && g.IsSwitchingLine(line - 3))
            set(line, MX_ANC_BUILD_PAYLOAD_ID);
        if (c.m_AudioEnable)
        {
            if (!g.IsSwitchingLine(line - 1))
                set(line, MX_ANC_BUILD_AUDIO);
            if (g.IsSwitchingLine(line - 2))
                set(line, MX_ANC_BUILD_CONTROL);
        }
    }
    if (sd && c.m_AncEnable && (sdMode == 0 || sdMode == 1))
    {
        set(c.m_Anc.m_SdLine1 > 0 ? c.m_Anc.m_SdLine1 : (is525 ? 11 : 19), MX_ANC_BUILD_LINE_DATA_1);
        set(c.m_Anc.m_SdLine2 > 0 ? c.m_Anc.m_SdLine2 : (is525 ? 274 : 332), MX_ANC_BUILD_LINE_DATA_2);
    }
    if (is625 && c.m_AncEnable && (ttxMode == 0 || ttxMode == 1))
    {
        for (int line = 6; line <= 22; ++line)
            set(line, MX_ANC_BUILD_TELETEXT);
        for (int line = 318; line <= 335; ++line)
            set(line, MX_ANC_BUILD_TELETEXT);
    }
    // Bind hands the teletext list on only when this is set, so mode 1 leaves those lines to the
    // listed packets.
    m_TeletextAllowed = is625 && c.m_AncEnable && ttxMode == 0;
    m_SdLineDataMode = c.m_AncEnable ? sdMode : -1;

    m_PayloadIds[0] = VidStd2PayloadId(vidStd, vp.GetLinkStd(), m_Link, false);
    m_PayloadIds[1] = VidStd2PayloadId(vidStd, vp.GetLinkStd(), m_Link, true);
    // The first configured entry replaces both computed identifiers. The second of the pair is the
    // one sent on link B of a level-B frame.
    if (c.m_AncEnable && !c.m_Anc.m_PayloadIds.empty())
    {
        m_PayloadIds[0] = static_cast<uint32_t>(c.m_Anc.m_PayloadIds[0].m_PayloadId1);
        m_PayloadIds[1] = static_cast<uint32_t>(c.m_Anc.m_PayloadIds[0].m_PayloadId2);
    }
    m_Line = 1;
    m_Initialised = true;
    return KVAPI_OK;
}

// Data block numbers and channel-status positions are left as they are, so packet numbering and
// the 192-sample status blocks continue across frames.
void MxAncBuildContext::ResetForFrame(IMxFrame* frame)
{
    for (size_t& c : m_Cursors)
        c = 0;
    m_Line = 1;
    // Level-B lines alternate between the links, and the parity of the frame number decides which
    // link has the odd ones.
    m_LevelBPhase = static_cast<int>(frame->m_FrameNumber & 1);
}

KVAPI_RESULT MxAncBuildContext::Attach(IMxFrame* frame, MxDataBufAnc* area)
{
    if (frame == nullptr || frame->m_pCommon == nullptr)
        return KVAPI_E_INTERNAL;
    if (area == nullptr)
        return KVAPI_E_INVALID_BUF;
    MxCommonData& common = *frame->m_pCommon;
    // Clamped because it indexes the frame's packet tables, one per link.
    const int link = std::clamp(area->m_Index, 0, 3);
    return Bind(frame, area, &common.m_AncToc[link], &common.m_AudioBufs, &frame->m_AudioServices,
                &frame->m_Teletext, false);
}

// For buffers supplied by the caller instead of the frame's own. The explicit flag matters only if
// this call is the one that initialises the context, where it turns the payload identifier off.
KVAPI_RESULT MxAncBuildContext::Attach(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc,
                                       std::vector<MxDataBufAudio*>* audioBufs,
                                       KvFixedVector<KvMxAudioService>* services,
                                       std::vector<MxTeletextLine>* teletext)
{
    return Bind(frame, area, toc, audioBufs, services, teletext, true);
}

KVAPI_RESULT MxAncBuildContext::Bind(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc,
                                     std::vector<MxDataBufAudio*>* audioBufs, KvFixedVector<KvMxAudioService>* services,
                                     std::vector<MxTeletextLine>* teletext, bool explicitBuffers)
{
    if (frame == nullptr || frame->Config() == nullptr)
        return KVAPI_E_INTERNAL;
    if (area == nullptr)
        return KVAPI_E_INVALID_BUF;
    // Done on the first bind only. The standard, configuration and link found there stay in force
    // for later frames, so a context must not be moved to another link or standard without a new
    // Init.
    if (!m_Initialised)
    {
        const KVAPI_RESULT r = Init(frame->m_Props, *frame->Config(), area->m_Index, explicitBuffers);
        if (KvapiFailed(r))
            return r;
    }
    m_pFrame = frame;
    m_pArea = area;
    m_pToc = toc;
    m_pAudioBufs = audioBufs;
    m_pServices = services;
    m_pTeletext = m_TeletextAllowed ? teletext : nullptr;
    ResetForFrame(frame);
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// Builder: common part

MxAncBuilder::MxAncBuilder(const MxFramePropsSdi& props, int family)
    : m_Props(props), m_Family(family), m_LevelB(props.IsLevelB()), m_LineSteps(props)
{
    // The XYZ words of all lines are worked out once: for each line the SAV word, then the EAV
    // word.
    const int lines = m_Props.GetNumLines();
    m_Xyz.resize(static_cast<size_t>(lines) * 2);
    for (int line = 1; line <= lines; ++line)
    {
        m_Xyz[static_cast<size_t>(line - 1) * 2] = static_cast<uint16_t>(m_Props.GetXyzWord(line, false));
        m_Xyz[static_cast<size_t>(line - 1) * 2 + 1] = static_cast<uint16_t>(m_Props.GetXyzWord(line, true));
    }
}

// The caller owns the result. Null means an invalid standard or no memory for the builder's
// tables.
MxAncBuilder* MxAncBuilder::Create(const MxFramePropsSdi& props)
{
    if (!props.IsValid())
        return nullptr;
    try
    {
        if (props.IsSd())
            return new MxSdAncBuilder(props);
        return new MxHdAncBuilder(props);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// Without an area the walk is the plain one, line by line, as for horizontal blanking.
int MxAncBuilder::NextLine(const MxAncBuildContext& ctx, int line) const
{
    return m_LineSteps.Next(m_Props, ctx.m_pArea != nullptr ? ctx.m_pArea->m_AreaKind : KV_ANC_HANC, line);
}

KVAPI_RESULT MxAncBuilder::BuildLines(MxAncBuildContext& ctx, uint16_t* first, uint16_t* second, int capacity,
                                      int stride)
{
    const MxDataBufAnc& area = *ctx.m_pArea;
    // Lines that do not fit into the buffer as a whole are not built. The stride has to be
    // positive; both BuildFrame methods check that before they call.
    const int lines = std::min(std::max(area.m_NumLines, 0), capacity / stride);
    int line = area.m_StartLine;
    for (int i = 0; i < lines; ++i)
    {
        ctx.m_Line = line;
        const ptrdiff_t at = static_cast<ptrdiff_t>(i) * stride;
        // With two streams the length covers both, since the HD BuildLine halves it again.
        const KVAPI_RESULT r =
            BuildLine(ctx, first + at, second != nullptr ? second + at : nullptr, second != nullptr ? 2 * stride : stride);
        if (KvapiFailed(r))
            return r;
        line = NextLine(ctx, line);
    }
    return KVAPI_OK;
}

// A null sample is encoded as silence with valid parity. The return value is 0 in all cases.
int MxAncBuilder::EncodeAudioSample(int, bool blockStart, bool cBit, const int32_t* sample, uint32_t* out) const
{
    if (out == nullptr)
        return 0;
    *out = SubframeWord(blockStart, cBit, sample != nullptr ? static_cast<uint32_t>(*sample) : 0u);
    return 0;
}

KVAPI_RESULT MxAncBuilder::Build(MxAncBuildContext& ctx)
{
    if (const KVAPI_RESULT begun = MxAncArea::Begin(m_Props, ctx); KvapiFailed(begun))
        return begun;
    // The cursors start over here as well as on binding, so the same area can be built again
    // without a new Attach.
    for (size_t& c : ctx.m_Cursors)
        c = 0;
    ctx.m_WordsWritten = 0;
    // Only horizontal blanking carries embedded audio, so a vertical area leaves the samples
    // alone.
    if (ctx.m_pArea->m_AreaKind == KV_ANC_HANC)
        PrepareAudioEmbedding(ctx);
    const KVAPI_RESULT r = BuildFrame(ctx);
    if (KvapiFailed(r))
        return r;
    // Listed packets the walk did not reach (no room on the last line, or lines after the area's).
    if (ctx.m_pToc != nullptr)
    {
        const int kind = ctx.m_pArea->m_AreaKind == KV_ANC_HANC ? KV_ANC_HANC : KV_ANC_VANC;
        const std::vector<MxAncTocEntry>& list = ctx.m_pToc->GetList(kind);
        // Each cursor counts just the entries that belong to it; without the comparison a luma
        // packet would be counted again on the chroma pass.
        for (size_t cursor = CursorOf(kind, MX_ANC_STREAM_Y); cursor <= CursorOf(kind, MX_ANC_STREAM_C); ++cursor)
            for (size_t i = ctx.m_Cursors[cursor]; i < list.size(); ++i)
                if (!list[i].m_DropMark && CursorOf(kind, list[i].m_Stream) == cursor)
                    ++ctx.m_NumPacketsLeftOut;
    }
    // Samples of this frame that found no room by its last line are gone.
    for (MxAudioGroupEmbedState& g : ctx.m_Groups)
    {
        if (g.m_Enabled && g.m_ToSend > 0)
            ctx.m_NumAudioSamplesLost += static_cast<uint32_t>(g.m_ToSend);
        // Cleared after counting, so that the next frame's preparation does not count the same
        // samples a second time.
        g.m_ToSend = 0;
    }
    ctx.m_pArea->SetDataSize(static_cast<int>(std::min<int64_t>(ctx.m_WordsWritten, INT32_MAX)));
    return KVAPI_OK;
}

// Sets up each group for one frame: which channels take part, how many samples are due, and where
// the first falls on the audio clock. Samples are converted to subframe words here, so the line
// builders only have to pick them up.
void MxAncBuilder::PrepareAudioEmbedding(MxAncBuildContext& ctx)
{
    for (MxAudioGroupEmbedState& g : ctx.m_Groups)
    {
        // A finished Build has already cleared this count, so what is found here belongs to a
        // frame whose build stopped with an error.
        if (g.m_Enabled && g.m_ToSend > 0)
            ctx.m_NumAudioSamplesLost += static_cast<uint32_t>(g.m_ToSend);
        g.m_Enabled = false;
        g.m_ChannelMask = 0;
        g.m_CadencePos = -1;
        g.m_SampleRate = 48000;
        g.m_ToSend = 0;
        for (MxAudioChannelEmbedState& ch : g.m_Channels)
        {
            ch.m_pChannel = nullptr;
            ch.m_Read = 0;
            ch.m_Remaining = 0;
        }
    }
    if (ctx.m_pServices == nullptr || ctx.m_pAudioBufs == nullptr)
        return;
    const std::vector<MxAudioCadenceEntry>& cadence = m_Props.GetAudioCadence();
    const int n = static_cast<int>(cadence.size());
    if (n == 0)
        return;
    const int64_t frameNumber = ctx.m_pFrame != nullptr ? ctx.m_pFrame->m_FrameNumber : 0;
    const double frameWords = static_cast<double>(m_Props.GetNumLines()) * (m_Props.GetNumSymbolsPerLine() / 2);

    for (const KvMxAudioService& service : *ctx.m_pServices)
    {
        if (!service.m_Present)
            continue;
        for (int index : service.m_Channels)
        {
            // Services list channels by their number in the whole frame; those of other links are
            // skipped.
            const int local = index - ctx.m_ChannelBase;
            if (local < 0 || local >= ctx.m_ChannelsPerLink || static_cast<size_t>(index) >= ctx.m_pAudioBufs->size())
                continue;
            const MxDataBufAudio* b = (*ctx.m_pAudioBufs)[static_cast<size_t>(index)];
            if (b == nullptr || b->m_PacketMode != 0)
                continue;
            const KvMxAudioChannel* ch = b->GetChannel();
            if (ch == nullptr || ch->m_pBuf == nullptr || ch->m_NumValid <= 0)
                continue;
            // Delivery mode 1 copies the words as they stand and needs no status; in the other
            // modes the C bits come from it.
            if (!ch->m_Status.m_Valid && b->m_DeliveryMode != 1)
                continue;
            // Four channels per group: local channel 6 is slot 2 of group 1.
            const size_t gi = static_cast<size_t>(local / 4);
            const int k = local % 4;
            if (gi >= ctx.m_Groups.size())
                continue;
            MxAudioGroupEmbedState& g = ctx.m_Groups[gi];
            if (g.m_ChannelMask & (1 << k))
                continue; // listed by two services: taken once

            // The first channel accepted in a group fixes its sample rate, cadence position and
            // clock; channels added later share them.
            if (!g.m_Enabled)
            {
                g.m_Enabled = true;
                g.m_FrameNumber = frameNumber;
                g.m_SampleRate = service.m_SampleRate;
                // A cadence position outside 1..n is replaced by one taken from the frame number:
                // frame 7 in a cadence of 5 gets position 3.
                const int pos = (service.m_CadencePos >= 1 && service.m_CadencePos <= n)
                                    ? service.m_CadencePos
                                    : static_cast<int>(MxAncArea::PositiveMod(frameNumber, n)) + 1;
                // The clock runs from the start of the cadence, not of the frame, so the samples
                // of the earlier frames in the cadence are added up first.
                int64_t before = 0;
                for (int i = 0; i < pos - 1; ++i)
                    before += cadence[static_cast<size_t>(i)].m_NumSamples;
                g.m_CadencePos = pos;
                g.m_Clock = static_cast<double>(before) * g.m_Period + ctx.m_ClockOrigin;
                g.m_ToSend = cadence[static_cast<size_t>(pos - 1)].m_NumSamples;
                // End of this frame's first line on that same clock. BuildHancLine moves it on by
                // one line at a time.
                g.m_Limit = (pos - 1) * frameWords + g.m_WordsPerLine;
            }
            g.m_ChannelMask |= 1 << k;

            MxAudioChannelEmbedState& es = g.m_Channels[k];
            es.m_pChannel = ch;
            // Samples beyond the cadence count are not taken. If a channel has fewer, its slots in
            // the remaining packets are sent marked as empty.
            const int count = std::min({ch->m_NumValid, ch->m_BufSize, g.m_ToSend,
                                        static_cast<int>(es.m_Samples.size())});
            if (b->m_DeliveryMode == 1)
            {
                std::copy(ch->m_pBuf, ch->m_pBuf + count, es.m_Samples.begin());
            }
            else
            {
                m_StatusParser.SetStatus(ch->m_Status);
                // The block's C bits once, not through the parser for each sample.
                bool cBits[192];
                for (int b = 0; b < 192; ++b)
                    cBits[b] = m_StatusParser.GetBit(b);
                // The block start is marked on the first channel of each pair only.
                const bool blockChannel = k == 0 || k == 2;
                const uint32_t* in = ch->m_pBuf;
                uint32_t* out = es.m_Samples.data();
                int bit = es.m_StatusBit;
                // In runs up to the end of the status block, the block start marked after each.
                for (int i = 0; i < count;)
                {
                    // A position outside the block, negative ones included through the unsigned
                    // cast, gives one sample without C bit or block mark; the next sample then
                    // starts a block.
                    if (static_cast<unsigned>(bit) >= 192)
                    {
                        out[i] = SubframeWord(false, false, in[i]);
                        ++i;
                        bit = 0;
                        continue;
                    }
                    // A run stops at the block's end so that the C bits can be read straight from
                    // the array. From position 150 with 1,920 samples the first run is 42, nine of
                    // 192 follow, and the last 150 leave the position at 150 again.
                    const int run = std::min(count - i, 192 - bit);
                    SubframeWords(in + i, cBits + bit, run, out + i);
                    // The mark can be added after the encoding because the parity bit does not
                    // cover bit 3.
                    if (bit == 0 && blockChannel)
                        out[i] |= 1u << 3;
                    i += run;
                    bit += run;
                    if (bit >= 192)
                        bit = 0;
                }
                es.m_StatusBit = bit;
            }
            es.m_Read = 0;
            es.m_Remaining = std::max(count, 0);
        }
    }
}

// How many samples a group may send on this line: the smallest of what is left in the frame, the
// cadence's maximum per line, and the samples whose clock lies before the line's end.
int MxAncBuilder::LineQuota(const MxAncBuildContext& ctx, int group) const
{
    const MxAudioGroupEmbedState& g = ctx.m_Groups[static_cast<size_t>(group)];
    const std::vector<MxAudioCadenceEntry>& cadence = m_Props.GetAudioCadence();
    if (!g.m_Enabled || g.m_ToSend <= 0 || g.m_CadencePos < 1 || static_cast<size_t>(g.m_CadencePos) > cadence.size() ||
        g.m_Period <= 0.0)
        return 0;
    int due = 0;
    // With clock 1,545.875, period 1,546.875 and limit 2,640 the quotient is 0.7, so one sample is
    // due. The tiny subtraction keeps out a sample that falls exactly on the limit, which belongs
    // to the next line.
    if (g.m_Clock < g.m_Limit)
        due = static_cast<int>(std::floor((g.m_Limit - g.m_Clock - 1e-12) / g.m_Period)) + 1;
    return std::min({g.m_ToSend, cadence[static_cast<size_t>(g.m_CadencePos - 1)].m_MaxSamplesPerLine, due});
}

// Writes without a room check; callers make sure of four words, the XYZ word included.
void MxAncBuilder::WriteTrsPrefix(uint16_t*& pos)
{
    *pos++ = 0x3FF;
    *pos++ = 0x000;
    *pos++ = 0x000;
}

// With fewer than four words left nothing is written, so a timing reference is not cut in half.
void MxAncBuilder::WriteSav(uint16_t*& pos, uint16_t* end, int line)
{
    if (end - pos < 4)
        return;
    WriteTrsPrefix(pos);
    *pos++ = static_cast<uint16_t>(XyzWord(line, false));
}

// The identifier goes out low byte first: 0x01020304 fills words 6 to 9 with 0x04, 0x03, 0x02 and
// 0x01, each with parity. A packet that does not fit is left out as a whole.
void MxAncBuilder::InsertPayloadId(uint16_t*& pos, uint16_t* end, uint32_t value)
{
    if (end - pos < kPayloadIdPacketWords)
        return;
    uint16_t* w = pos;
    w[0] = 0x000;
    w[1] = 0x3FF;
    w[2] = 0x3FF;
    w[3] = MxAncWords::Parity(0x41);
    w[4] = MxAncWords::Parity(0x01);
    w[5] = MxAncWords::Parity(4);
    for (int i = 0; i < 4; ++i)
        w[6 + i] = MxAncWords::Parity(static_cast<int>((value >> (8 * i)) & 0xFF));
    w[10] = MxAncWords::kChecksumPlaceholder;
    pos += kPayloadIdPacketWords;
}

// The form SD uses: one stream, so the first identifier on each flagged line. HD overrides it to
// choose by stream and link.
void MxAncBuilder::InsertPayloadIdIfDue(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int)
{
    InsertPayloadId(pos, end, ctx.m_PayloadIds[0]);
}

// Writes nothing by default; the HD builder overrides it.
void MxAncBuilder::WriteAudioControl(uint16_t*&, uint16_t*, MxAncBuildContext&, int)
{
}

// Copies the packets listed for the current line and stream. The list has to be ordered by line,
// because the walk stops at the first entry of a later line and resumes from there next time.
void MxAncBuilder::InsertListedPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream)
{
    if (ctx.m_pToc == nullptr)
        return;
    const std::vector<MxAncTocEntry>& list = ctx.m_pToc->GetList(kind);
    size_t& c = ctx.m_Cursors[CursorOf(kind, stream)];
    const int line = ctx.m_Line;
    for (; c < list.size(); ++c)
    {
        const MxAncTocEntry& e = list[c];
        const bool mine = e.m_Stream == stream && !e.m_DropMark;
        if (e.m_Line < line)
        {
            // Passed over: a packet for a line that is not built, or one that found no room.
            if (mine)
                ++ctx.m_NumPacketsLeftOut;
            continue;
        }
        if (e.m_Line > line)
            break;
        if (!mine)
        {
            // The other link's stream on a level-B line shares this cursor: the walk passes it over
            // and it is never sent.
            if (!e.m_DropMark && e.m_Stream != stream && CursorOf(kind, e.m_Stream) == CursorOf(kind, stream))
                ++ctx.m_NumPacketsLeftOut;
            continue;
        }
        // Seven words are the smallest packet: three flag words, three header words and the
        // checksum.
        if (e.m_pWords == nullptr || e.m_NumWords < 7)
        {
            ++ctx.m_NumPacketsLeftOut;
            continue;
        }
        if (e.m_NumWords > end - pos)
            break; // passed over (and counted) on the next line
        std::copy(e.m_pWords, e.m_pWords + e.m_NumWords, pos);
        // Identifier 0x80 marks the packet for deletion; it keeps its length, so the words after
        // it stay where they are.
        if (e.m_DeleteMark)
            pos[3] = MxAncWords::Parity(0x80);
        pos += e.m_NumWords;
    }
}

void MxAncBuilder::InsertTocPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream)
{
    InsertListedPackets(pos, end, ctx, kind, stream);
    // Areas without timing references have lines of fixed length and need the fill. With them,
    // lines end where their content ends.
    if (!ctx.m_Trs)
        FillBlanking(pos, end, IsLuma(stream) || stream == MX_ANC_STREAM_SD);
}

// Builds one blanking line of one stream in a fixed order: EAV, payload identifier, audio control,
// audio data, listed packets, fill, SAV. What comes earlier gets the room first.
void MxAncBuilder::BuildHancLine(uint16_t*& pos, uint16_t* lineEnd, MxAncBuildContext& ctx, int stream)
{
    const int line = ctx.m_Line;
    uint16_t* contentEnd = lineEnd - 4; // room for the SAV
    // An HD line opens with eight words (EAV, line number and CRC), an SD line with four. If these
    // do not fit, the line is left untouched, SAV included.
    if (contentEnd - pos < (m_Family == 1 ? 8 : 4))
        return;
    ctx.m_Stream = stream;
    WriteEav(pos, contentEnd, line);
    // A level-B frame carries two interleaved links: the flags are those of the link's own line.
    const int flagLine = m_LevelB ? (line + 1) / 2 : line;
    const bool sd = m_Family == 0;
    if (ctx.LineFlag(flagLine, MX_ANC_BUILD_PAYLOAD_ID))
        InsertPayloadIdIfDue(pos, contentEnd, ctx, stream);
    if ((sd || IsLuma(stream)) && ctx.LineFlag(flagLine, MX_ANC_BUILD_CONTROL))
        WriteAudioControl(pos, contentEnd, ctx, stream);
    // HD carries audio data in the chroma stream and audio control in luma; SD has a single stream
    // for everything.
    if (sd || !IsLuma(stream))
    {
        if (ctx.LineFlag(flagLine, MX_ANC_BUILD_AUDIO))
            EmbedAudio(pos, contentEnd, ctx, stream);
        // Moves on also where the line may not carry audio, so samples held back there become due
        // on the next line. The luma pass of an HD line skips this block, which keeps it to once
        // per line.
        for (MxAudioGroupEmbedState& g : ctx.m_Groups)
            if (g.m_Enabled)
                g.m_Limit += g.m_WordsPerLine;
    }
    InsertListedPackets(pos, contentEnd, ctx, KV_ANC_HANC, stream);
    if (!ctx.m_Trs)
        FillBlanking(pos, contentEnd, sd || IsLuma(stream));
    // After the fill the SAV takes the last four words of the line; without fill it directly
    // follows the content.
    WriteSav(pos, lineEnd, line);
}

// ---------------------------------------------------------------------------------------------------
// SD

void MxSdAncBuilder::WriteEav(uint16_t*& pos, uint16_t* end, int line)
{
    if (end - pos < 4)
        return;
    WriteTrsPrefix(pos);
    *pos++ = static_cast<uint16_t>(XyzWord(line, true));
}

void MxSdAncBuilder::FillBlanking(uint16_t*& pos, uint16_t* end, bool)
{
    // After an odd number of packet words the next place is a luma one. Filling it first brings
    // the chroma-luma pairs back into step.
    if (pos < end && ((end - pos) & 1))
        *pos++ = MxAncWords::kLumaBlank;
    FillPairs(pos, end, MxAncWords::kChromaBlank, MxAncWords::kLumaBlank);
}

// Packs up to four sample sets into each packet, a set being one sample of all four channels,
// until the group's quota for the line is used up.
void MxSdAncBuilder::EmbedAudio(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int)
{
    for (size_t gi = 0; gi < ctx.m_Groups.size(); ++gi)
    {
        MxAudioGroupEmbedState& g = ctx.m_Groups[gi];
        if (!g.m_Enabled)
            continue;
        int count = LineQuota(ctx, static_cast<int>(gi));
        if (count <= 0 || g.m_pDataDid == nullptr)
            return;
        while (count > 0)
        {
            const int sets = std::min(count, 4);
            // Three words per channel and four channels make twelve per set, so a full packet of
            // four sets takes 55 words.
            const int words = 7 + 12 * sets;
            // Clock and sample count have not moved yet, so what does not fit is still due on the
            // next line.
            if (end - pos < words)
            {
                ++ctx.m_NumAudioPacketsDeferred;
                return;
            }
            uint16_t* w = pos;
            w[0] = 0x000;
            w[1] = 0x3FF;
            w[2] = 0x3FF;
            w[3] = MxAncWords::Parity(g.m_pDataDid->m_Did);
            w[4] = MxAncWords::Parity(g.m_Dbn);
            w[5] = MxAncWords::Parity(12 * sets);
            int at = 6;
            for (int s = 0; s < sets; ++s)
            {
                // Once a channel of the set carries the block-start mark, the channels after it in
                // the set carry it too.
                bool z = false;
                for (int k = 0; k < 4; ++k)
                {
                    MxAudioChannelEmbedState& ch = g.m_Channels[k];
                    uint32_t v;
                    if ((g.m_ChannelMask & (1 << k)) && ch.m_Remaining > 0)
                    {
                        const uint32_t sub = ch.m_Samples[static_cast<size_t>(ch.m_Read++)];
                        --ch.m_Remaining;
                        z = z || (sub & 8u) != 0;
                        // SD takes the upper 20 of the 24 audio bits, to bits 3-22, and V, U and C
                        // to bits 23-25; block start and channel number fill bits 0-2.
                        v = (z ? 1u : 0u) | static_cast<uint32_t>(k) << 1 | ((sub >> 8) & 0xFFFFFu) << 3 |
                            ((sub >> 28) & 7u) << 23;
                    }
                    else
                    {
                        // A channel with nothing to send gets zero audio with the V bit set, which
                        // marks the sample as not valid.
                        v = static_cast<uint32_t>(k) << 1 | 1u << 23;
                    }
                    // Even parity over bits 0-25 goes to bit 26; the 27 bits then split into three
                    // words of nine.
                    if (OddParity(v))
                        v |= 1u << 26;
                    w[at++] = MxAncWords::NotBit8(static_cast<int>(v & 0x1FF));
                    w[at++] = MxAncWords::NotBit8(static_cast<int>((v >> 9) & 0x1FF));
                    w[at++] = MxAncWords::NotBit8(static_cast<int>((v >> 18) & 0x1FF));
                }
            }
            w[at++] = MxAncWords::kChecksumPlaceholder;
            pos += at;
            // The data block number returns to 1 after 255, leaving out 0.
            g.m_Dbn = g.m_Dbn >= 255 ? 1 : g.m_Dbn + 1;
            g.m_ToSend -= sets;
            g.m_Clock += sets * g.m_Period;
            count -= sets;
        }
    }
}

const MxSdLineData* MxSdAncBuilder::LineDataFor(const MxAncBuildContext& ctx, int line) const
{
    if (ctx.m_pFrame == nullptr || (ctx.m_SdLineDataMode != 0 && ctx.m_SdLineDataMode != 1))
        return nullptr;
    for (int r = 0; r < 2; ++r)
    {
        const MxSdLineData& d = ctx.m_pFrame->m_SdLineData[r];
        if (!d.m_Present)
            continue;
        // In mode 1 each record names its own line. In mode 0 the first and second records go to
        // the two lines that Init flagged.
        if (ctx.m_SdLineDataMode == 1 ? d.m_Line == line : ctx.LineFlag(line, MX_ANC_BUILD_LINE_DATA_1 + r) != 0)
            return &d;
    }
    return nullptr;
}

// A teletext line takes over the whole line: packets listed for it are not inserted, and the list
// walk counts them as left out once it has moved past them.
void MxSdAncBuilder::InsertTocPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream)
{
    if (kind == KV_ANC_VANC && ctx.m_pTeletext != nullptr && ctx.LineFlag(ctx.m_Line, MX_ANC_BUILD_TELETEXT) &&
        end - pos >= MxAncTeletext::kLineWords)
    {
        for (const MxTeletextLine& t : *ctx.m_pTeletext)
        {
            if (t.m_Line != ctx.m_Line)
                continue;
            MxAncTeletext::Synthesize(t.m_Data, pos);
            pos += MxAncTeletext::kLineWords;
            if (!ctx.m_Trs)
                FillBlanking(pos, end, true);
            return;
        }
    }
    MxAncBuilder::InsertTocPackets(pos, end, ctx, kind, stream);
}

void MxSdAncBuilder::BuildVancLine(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx)
{
    ctx.m_Stream = MX_ANC_STREAM_SD;
    // The 720 bits, lowest bit of each byte first, become 720 chroma-luma pairs with the bit in
    // the chroma word: bit 9 comes from bit 1 of byte 1. A shorter line falls back to listed
    // packets.
    if (const MxSdLineData* d = LineDataFor(ctx, ctx.m_Line); d != nullptr && end - pos >= 1440)
    {
        for (int i = 0; i < 720; ++i)
        {
            *pos++ = ((d->m_Bits[i / 8] >> (i % 8)) & 1) ? 0x204 : 0x200;
            *pos++ = MxAncWords::kLumaBlank;
        }
        if (!ctx.m_Trs)
            FillBlanking(pos, end, true);
        return;
    }
    InsertTocPackets(pos, end, ctx, KV_ANC_VANC, MX_ANC_STREAM_SD);
}

KVAPI_RESULT MxSdAncBuilder::BuildLine(MxAncBuildContext& ctx, uint16_t* words, uint16_t*, int length)
{
    if (words == nullptr || length <= 0 || ctx.m_pArea == nullptr)
        return KVAPI_E_INVALID_BUF;
    uint16_t* pos = words;
    if (ctx.m_pArea->m_AreaKind == KV_ANC_HANC)
        BuildHancLine(pos, words + length, ctx, MX_ANC_STREAM_SD);
    else
        BuildVancLine(pos, words + length, ctx);
    ctx.m_WordsWritten += pos - words;
    return KVAPI_OK;
}

// Without timing references each line has a fixed place in the buffer; with them the lines are
// packed one behind the other, and the position of a line depends on the content before it.
KVAPI_RESULT MxSdAncBuilder::BuildFrame(MxAncBuildContext& ctx)
{
    MxDataBufAnc& area = *ctx.m_pArea;
    uint16_t* w = area.m_NumStreams >= 1 ? WordsOf(area.m_Streams[0]) : nullptr;
    const int capacity = w != nullptr ? area.m_Streams[0].CapacityWords() : 0;
    const int stride = area.m_SymbolsPerLine;
    if (w == nullptr || stride <= 0)
        return KVAPI_E_INVALID_BUF;
    if (!ctx.m_Trs)
        return BuildLines(ctx, w, nullptr, capacity, stride);
    const bool hanc = area.m_AreaKind == KV_ANC_HANC;
    int line = area.m_StartLine;

    // Lines delimited by timing references, without fill; a VANC area is closed by one more.
    uint16_t* pos = w;
    // Four words stay free for the EAV that closes a vertical area.
    uint16_t* end = w + std::max(capacity - 4, 0);
    int last = line;
    for (int i = 0; i < area.m_NumLines && end - pos >= 8; ++i)
    {
        ctx.m_Line = line;
        uint16_t* lineEnd = std::min(pos + stride, end);
        if (hanc)
        {
            BuildHancLine(pos, lineEnd, ctx, MX_ANC_STREAM_SD);
        }
        else
        {
            WriteSav(pos, lineEnd, line);
            BuildVancLine(pos, lineEnd, ctx);
        }
        last = line;
        line = NextLine(ctx, line);
    }
    // The closing EAV belongs to the last line built, not to the one the walk has moved on to.
    if (!hanc)
        WriteEav(pos, w + capacity, last);
    // Assigned, not added up: this path does not go through BuildLine, which does the counting
    // otherwise.
    ctx.m_WordsWritten = pos - w;
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// HD

void MxHdAncBuilder::StreamsOf(const MxAncBuildContext& ctx, int line, int& luma, int& chroma) const
{
    // Frames that are not level B use the link A streams on all lines.
    const bool linkA = !m_LevelB || MxAncArea::IsLinkALine(line, ctx.m_LevelBPhase);
    luma = linkA ? MX_ANC_STREAM_Y : MX_ANC_STREAM_Y_B;
    chroma = linkA ? MX_ANC_STREAM_C : MX_ANC_STREAM_C_B;
}

void MxHdAncBuilder::WriteEav(uint16_t*& pos, uint16_t* end, int line)
{
    if (end - pos < 8)
        return;
    WriteTrsPrefix(pos);
    *pos++ = static_cast<uint16_t>(XyzWord(line, true));
    *pos++ = MxAncWords::Ln0(line);
    *pos++ = MxAncWords::Ln1(line);
    *pos++ = MxAncWords::kCrcPlaceholder;
    *pos++ = MxAncWords::kCrcPlaceholder;
}

// Does not check for room; BuildFrame keeps the last four words of each stream free for it.
void MxHdAncBuilder::WriteEndMarker(uint16_t*& pos)
{
    for (int i = 0; i < 4; ++i)
        *pos++ = 0x3FF;
}

void MxHdAncBuilder::FillBlanking(uint16_t*& pos, uint16_t* end, bool luma)
{
    const uint16_t blank = luma ? MxAncWords::kLumaBlank : MxAncWords::kChromaBlank;
    FillPairs(pos, end, blank, blank);
}

void MxHdAncBuilder::InsertPayloadIdIfDue(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream)
{
    // HD carries the identifier in the luma stream only; 3G and 2160-line links in both.
    if (!IsLuma(stream) && !m_Props.Is3g() && !m_Props.Is4k())
        return;
    InsertPayloadId(pos, end, ctx.m_PayloadIds[m_LevelB && MxAncArea::IsLinkB(stream) ? 1 : 0]);
}

void MxHdAncBuilder::WriteAudioControl(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream)
{
    size_t first, last;
    GroupRange(ctx, m_LevelB, stream, first, last);
    for (size_t gi = first; gi < last; ++gi)
    {
        const MxAudioGroupEmbedState& g = ctx.m_Groups[gi];
        if (!g.m_Enabled || g.m_pControlDid == nullptr)
            continue;
        if (end - pos < kHdControlPacketWords)
            return;
        uint16_t* w = pos;
        w[0] = 0x000;
        w[1] = 0x3FF;
        w[2] = 0x3FF;
        w[3] = MxAncWords::Parity(g.m_pControlDid->m_Did);
        w[4] = MxAncWords::Parity(0);
        w[5] = MxAncWords::Parity(11);
        w[6] = MxAncWords::NotBit8(g.m_CadencePos);
        // The rate code sits in bits 1-3; 48,000 and any rate not listed send code 0.
        switch (g.m_SampleRate)
        {
        case 44100: w[7] = 0x202; break;
        case 32000: w[7] = 0x204; break;
        case 96000: w[7] = 0x208; break;
        default: w[7] = 0x200; break;
        }
        w[8] = MxAncWords::Parity(g.m_ChannelMask);
        for (int i = 9; i < 17; ++i)
            w[i] = 0x200;
        w[17] = MxAncWords::kChecksumPlaceholder;
        pos += kHdControlPacketWords;
    }
}

// The caller has to make sure that the group has a data identifier and that 31 words are free.
// Each packet carries one sample of all four channels.
void MxHdAncBuilder::WriteAudioPacket(uint16_t*& pos, MxAncBuildContext& ctx, int group)
{
    MxAudioGroupEmbedState& g = ctx.m_Groups[static_cast<size_t>(group)];
    uint16_t* w = pos;
    w[0] = 0x000;
    w[1] = 0x3FF;
    w[2] = 0x3FF;
    w[3] = MxAncWords::Parity(g.m_pDataDid->m_Did);
    w[4] = MxAncWords::Parity(g.m_Dbn);
    w[5] = MxAncWords::Parity(24);
    const int64_t clock = RoundClock(g.m_Clock);
    // The limit less one line is the start of this line. A clock before it means that the sample
    // was due on an earlier line, which the flag tells the receiver.
    const bool mpf = g.m_Clock < g.m_Limit - g.m_WordsPerLine;
    const int clk = ClockInLine(clock, g.m_WordsPerLine, g.m_LineReciprocal);
    w[6] = MxAncWords::Parity(clk & 0xFF);
    // Clock bits 8-11 go to bits 0-3, the flag to bit 4 and clock bit 12 to bit 5. Clock 4500 is
    // 0x1194: word 6 carries 0x94 and word 7 carries 0x21.
    w[7] = MxAncWords::Parity(((clk >> 8) & 0xF) | (mpf ? 0x10 : 0) | ((clk >> 12) & 1) << 5);
    // The ECC register, ECC0 in the low byte: each word's low byte XORed with ECC0 is fed back into
    // ECC0, ECC2, ECC3, ECC4 and ECC5 after the register moves down one byte. It is summed from the
    // bytes' taps as the words are made.
    uint64_t ecc = kEccOfFixedWords;
    // Word 5 is left out because its constant count is already part of kEccOfFixedWords; adding it
    // again would cancel it.
    for (int i = 3; i < 8; ++i)
        if (i != 5)
            ecc ^= (w[i] & 0xFFu) * kEccTaps[static_cast<size_t>(i)];
    uint32_t subs[4];
    for (int k = 0; k < 4; ++k)
    {
        MxAudioChannelEmbedState& ch = g.m_Channels[k];
        uint32_t sub = 0x90000000u; // no sample: V and P set
        if ((g.m_ChannelMask & (1 << k)) && ch.m_Remaining > 0)
        {
            sub = ch.m_Samples[static_cast<size_t>(ch.m_Read++)];
            --ch.m_Remaining;
        }
        subs[k] = sub;
        // Channel k fills words 8 + 4k onwards, low byte first, the same order in which
        // AudioDataWords stores them, so the taps match the word positions.
        const uint64_t* taps = &kEccTaps[static_cast<size_t>(8 + 4 * k)];
        const uint32_t b0 = sub & 0xFF, b1 = (sub >> 8) & 0xFF, b2 = (sub >> 16) & 0xFF, b3 = sub >> 24;
        ecc ^= b0 * taps[0] ^ b1 * taps[1] ^ b2 * taps[2] ^ b3 * taps[3];
    }
    AudioDataWords(subs, w + 8);
    for (int i = 0; i < 6; ++i)
        w[24 + i] = MxAncWords::Parity(static_cast<int>((ecc >> (8 * i)) & 0xFF));
    w[30] = MxAncWords::kChecksumPlaceholder;
    pos += kHdAudioPacketWords;
    g.m_Dbn = g.m_Dbn >= 255 ? 1 : g.m_Dbn + 1;
    --g.m_ToSend;
    g.m_Clock += g.m_Period;
}

void MxHdAncBuilder::EmbedAudio(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream)
{
    size_t first, last;
    GroupRange(ctx, m_LevelB, stream, first, last);
    // Quotas are set before the first packet because writing a packet moves the clock and sample
    // count that LineQuota reads.
    for (size_t gi = first; gi < last; ++gi)
        ctx.m_Groups[gi].m_LineQuota = ctx.m_Groups[gi].m_pDataDid != nullptr ? LineQuota(ctx, static_cast<int>(gi)) : 0;
    // One packet per group and pass, so that the groups' samples interleave in time.
    for (bool wrote = true; wrote;)
    {
        wrote = false;
        for (size_t gi = first; gi < last; ++gi)
        {
            MxAudioGroupEmbedState& g = ctx.m_Groups[gi];
            if (g.m_LineQuota <= 0)
                continue;
            // The quota uses the exact clock, the packet the rounded one. A clock of 2,639.6 on a
            // line of 2,640 words rounds to 2,640 and would be sent as position 0, so the sample
            // waits for the next line.
            if (static_cast<double>(RoundClock(g.m_Clock)) >= g.m_Limit)
            {
                g.m_LineQuota = 0;
                continue;
            }
            // Only this group's turn on the line ends; its clock stays, and the sample goes out
            // later marked as belonging to an earlier line.
            if (end - pos < kHdAudioPacketWords)
            {
                ++ctx.m_NumAudioPacketsDeferred;
                g.m_LineQuota = 0;
                continue;
            }
            WriteAudioPacket(pos, ctx, static_cast<int>(gi));
            --g.m_LineQuota;
            wrote = true;
        }
    }
}

KVAPI_RESULT MxHdAncBuilder::BuildLine(MxAncBuildContext& ctx, uint16_t* luma, uint16_t* chroma, int length)
{
    if (luma == nullptr || chroma == nullptr || length < 2 || ctx.m_pArea == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The length covers both streams, so each gets half of it.
    const int per = length / 2;
    int lumaStream, chromaStream;
    StreamsOf(ctx, ctx.m_Line, lumaStream, chromaStream);
    const bool hanc = ctx.m_pArea->m_AreaKind == KV_ANC_HANC;
    uint16_t* pl = luma;
    uint16_t* pc = chroma;
    if (hanc)
    {
        BuildHancLine(pl, luma + per, ctx, lumaStream);
        BuildHancLine(pc, chroma + per, ctx, chromaStream);
    }
    else
    {
        ctx.m_Stream = lumaStream;
        InsertTocPackets(pl, luma + per, ctx, KV_ANC_VANC, lumaStream);
        ctx.m_Stream = chromaStream;
        InsertTocPackets(pc, chroma + per, ctx, KV_ANC_VANC, chromaStream);
    }
    ctx.m_WordsWritten += (pl - luma) + (pc - chroma);
    return KVAPI_OK;
}

KVAPI_RESULT MxHdAncBuilder::BuildFrame(MxAncBuildContext& ctx)
{
    MxDataBufAnc& area = *ctx.m_pArea;
    if (area.m_NumStreams < 2)
        return KVAPI_E_INVALID_BUF;
    uint16_t* wl = WordsOf(area.m_Streams[0]);
    uint16_t* wc = WordsOf(area.m_Streams[1]);
    // Both streams advance together, so the smaller buffer sets the limit for both.
    const int capacity = std::min(area.m_Streams[0].CapacityWords(), area.m_Streams[1].CapacityWords());
    const int stride = area.m_SymbolsPerLine / 2;
    if (wl == nullptr || wc == nullptr || stride <= 0)
        return KVAPI_E_INVALID_BUF;
    if (!ctx.m_Trs)
        return BuildLines(ctx, wl, wc, capacity, stride);
    const bool hanc = area.m_AreaKind == KV_ANC_HANC;
    int line = area.m_StartLine;

    // Lines delimited by timing references, without fill; the streams are kept aligned line by line
    // and each ends with the end marker.
    uint16_t* pl = wl;
    uint16_t* pc = wc;
    uint16_t* endL = wl + std::max(capacity - 4, 0);
    uint16_t* endC = wc + std::max(capacity - 4, 0);
    int previous = -1;
    // Both streams need at least 16 free words for another line, which covers the timing
    // references that are written without a check of their own.
    for (int i = 0; i < area.m_NumLines && endL - pl >= 16 && endC - pc >= 16; ++i)
    {
        ctx.m_Line = line;
        int lumaStream, chromaStream;
        StreamsOf(ctx, line, lumaStream, chromaStream);
        uint16_t* startL = pl;
        uint16_t* startC = pc;
        if (hanc)
        {
            BuildHancLine(pl, std::min(pl + stride, endL), ctx, lumaStream);
            BuildHancLine(pc, std::min(pc + stride, endC), ctx, chromaStream);
        }
        else
        {
            for (int s = 0; s < 2; ++s)
            {
                uint16_t*& p = s == 0 ? pl : pc;
                uint16_t* lineEnd = std::min(p + stride, s == 0 ? endL : endC);
                // In a vertical area the EAV of the line before comes ahead of each SAV. The first
                // line has none before it, and after the last one the end marker follows instead.
                if (previous != -1)
                {
                    WriteTrsPrefix(p);
                    *p++ = static_cast<uint16_t>(XyzWord(previous, true));
                }
                WriteSav(p, lineEnd, line);
                ctx.m_Stream = s == 0 ? lumaStream : chromaStream;
                InsertListedPackets(p, lineEnd, ctx, KV_ANC_VANC, ctx.m_Stream);
            }
        }
        // The shorter stream is padded to the longer one (and closed with its SAV again).
        const ptrdiff_t lenL = pl - startL, lenC = pc - startC;
        uint16_t*& shortP = lenL < lenC ? pl : pc;
        uint16_t* shortStart = lenL < lenC ? startL : startC;
        const bool shortLuma = lenL < lenC;
        const ptrdiff_t target = std::max(lenL, lenC);
        if (lenL != lenC)
        {
            // The SAV already written is taken back and set again after the fill. With 12 luma
            // words against 43 chroma words, luma returns to 8, gets 31 words of fill and ends
            // with its SAV at words 39 to 42.
            if (hanc && shortP - shortStart >= 4)
                shortP -= 4;
            FillBlanking(shortP, shortStart + target - (hanc ? 4 : 0), shortLuma);
            if (hanc)
                WriteSav(shortP, shortStart + target, line);
        }
        previous = line;
        line = NextLine(ctx, line);
    }
    WriteEndMarker(pl);
    WriteEndMarker(pc);
    ctx.m_WordsWritten = (pl - wl) + (pc - wc);
    return KVAPI_OK;
}
