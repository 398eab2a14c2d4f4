// Caption packets built by hand after SMPTE ST 334-1 (CEA-608 packets), ST 334-2 and CTA-708
// (caption distribution packets) through the dispatch into the two decoders and their outputs.

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/AncDecoderState.h"
#include "decode/AncDecoders.h"
#include "decode/AncDispatch.h"
#include "decode/CaptionExtraction.h"
#include "engine/AnalysisBuffer.h"

namespace {

// Bit 7 is set when the low seven bits hold an even number of ones, so every byte leaves with odd
// parity: 0x14 has two ones and becomes 0x94, 0x29 has three and stays, 0 becomes 0x80.
int Odd(int b)
{
    b &= 0x7F;
    return std::popcount(static_cast<unsigned>(b)) % 2 == 0 ? b | 0x80 : b;
}

// A negative dataCount takes the count from udw; any other value goes into the count word as
// given, so that a test can make the count disagree with the words.
AncPacketRecord Record(int sdid, const std::vector<int>& udw, int dataCount = -1)
{
    AncPacketRecord r{};
    r.did = 0x61;
    r.sdid = sdid;
    r.words[0] = 0x000;
    r.words[1] = r.words[2] = 0x3FF;
    r.words[3] = 0x61;
    r.words[4] = static_cast<uint16_t>(sdid);
    r.words[5] = static_cast<uint16_t>((dataCount >= 0 ? dataCount : static_cast<int>(udw.size())) & 0xFF);
    // User words past kAncUserWordSlots are dropped, and slots that udw does not reach keep the
    // zero of the initialisation.
    for (size_t i = 0; i < udw.size() && i < static_cast<size_t>(kAncUserWordSlots); ++i)
        r.words[kAncHeaderWords + i] = static_cast<uint16_t>(udw[i] & 0xFF);
    return r;
}

// CC1 pairs that paint "text" on row 15 at once.
std::vector<std::vector<int>> PaintPairs(const std::string& text, int first = 0x14)
{
    // Paint-on mode and then the row 15 preamble, each sent twice; the decoder acts on the first
    // copy and drops the second.
    std::vector<std::vector<int>> p = {{first, 0x29}, {first, 0x29}, {first, 0x60}, {first, 0x60}};
    // An odd length is filled up with 0, which the decoder does not write: HELLO becomes HE, LL
    // and O with 0.
    for (size_t i = 0; i < text.size(); i += 2)
        p.push_back({text[i], i + 1 < text.size() ? text[i + 1] : 0});
    return p;
}

struct CdpOptions
{
    bool timeCode = false;
    int services = 0;
    int sequence = 0x1234;
    bool badChecksum = false;
};

// A CDP (CTA-708) with the given triplets, cdp_length and checksum made right.
std::vector<int> Cdp(const std::vector<std::vector<int>>& triplets, const CdpOptions& o = {})
{
    // Index 2 is a placeholder for the length, known only when all sections are in. The flags byte
    // gains 0x80 for a time code and 0x20 for services, and the sequence counter goes in high byte
    // first.
    std::vector<int> b = {0x96, 0x69, 0, 0x5F, 0x43 | (o.timeCode ? 0x80 : 0) | (o.services ? 0x20 : 0),
                          o.sequence >> 8 & 0xFF, o.sequence & 0xFF};
    if (o.timeCode)
        b.insert(b.end(), {0x71, 0xC1, 0x82, 0x83, 0x84});
    b.push_back(0x72);
    // The count sits in the low five bits beside three set bits, so at most 31 triplets fit: the
    // six triplets of "CDP" give 0xE6.
    b.push_back(0xE0 | static_cast<int>(triplets.size()));
    for (const auto& t : triplets)
        b.insert(b.end(), t.begin(), t.end());
    if (o.services)
    {
        b.push_back(0x73);
        b.push_back(0xE0 | o.services);
        for (int s = 0; s < o.services; ++s)
            b.insert(b.end(), {0x80, 'e', 'n', 'g', 0x7E, 0x3F, 0xFF});
    }
    b.insert(b.end(), {0x74, o.sequence >> 8 & 0xFF, o.sequence & 0xFF, 0});
    // The length has to be in place before the bytes are added up, because the checksum covers it
    // too.
    b[2] = static_cast<int>(b.size());
    int sum = 0;
    for (int v : b)
        sum += v;
    // The last byte is still 0 while summing, so this value brings the total to a multiple of 256:
    // a remainder of 52 gives 204. The outer modulo turns 256 into 0 when the remainder is already
    // 0. A bad checksum has its lowest bit flipped, which puts the total off by one.
    b.back() = (256 - sum % 256) % 256 ^ (o.badChecksum ? 1 : 0);
    return b;
}

// Parity is added here, so pairs are passed in as plain seven-bit codes; every triplet gets the
// same header byte.
std::vector<std::vector<int>> Triplets(int header, const std::vector<std::vector<int>>& pairs)
{
    std::vector<std::vector<int>> t;
    for (const auto& p : pairs)
        t.push_back({header, Odd(p[0]), Odd(p[1])});
    return t;
}

struct Rig
{
    Rig()
    {
        // The rig owns both objects and links them by pointer. The decoder state lives as long as
        // the rig, so text and fault counts build up over several Send calls.
        buffer = std::make_unique<AnalysisBuffer>();
        state = std::make_unique<AncDecoderState>();
        buffer->decoders = state.get();
        RegisterAncDecoders();
    }
    void Send(const AncPacketRecord& r) { DecodeAncPacket(*buffer, buffer->Anc(), r); }
    // Row 15 of a decoder's output as text (up to the first code below 0x20).
    std::string Row15(int decoder) const
    {
        const CaptionOutput& o = buffer->stream_mirror.caption_output[decoder];
        std::string s;
        for (int i = 0; i < kCaptionColumns && o.rows[14][i] >= 0x20; ++i)
            s.push_back(static_cast<char>(o.rows[14][i]));
        // The decoder fills unused cells with 0x20, so the blanks at the end go before the row is
        // compared with plain text.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    std::unique_ptr<AnalysisBuffer> buffer;
    std::unique_ptr<AncDecoderState> state;
};

} // namespace

TEST(CaptionPackets, Cea608PacketsFeedDecoderZero)
{
    Rig rig;
    // Each pair travels in a packet of its own, seven for HELLO, so the row only comes out right
    // if the decoder keeps its mode and cursor between packets.
    for (const auto& p : PaintPairs("HELLO"))
        rig.Send(Record(0x02, {0x8C, Odd(p[0]), Odd(p[1])}));
    EXPECT_EQ(rig.Row15(0), "HELLO");
    EXPECT_EQ(rig.buffer->stream_mirror.caption_output[0].present, 1);
    EXPECT_EQ(rig.buffer->cc608_present, 1);
    // Other first words (field 2, another line) only mark the presence.
    for (const auto& p : PaintPairs("XY"))
        rig.Send(Record(0x02, {0x0C, Odd(p[0]), Odd(p[1])}));
    EXPECT_EQ(rig.Row15(0), "HELLO");
    // Too short: counted, nothing read past the two words.
    rig.Send(Record(0x02, {0x8C, Odd('Z')}));
    EXPECT_EQ(rig.state->faults.Of(AncDecodeFault::CaptionSdShort), 1u);
    EXPECT_EQ(rig.Row15(0), "HELLO");
}

TEST(CaptionPackets, CaptionDistributionPackets)
{
    struct Case
    {
        const char* name;
        int ccChannel;
        std::function<std::vector<int>()> packet;
        std::string row15;
        AncDecodeFault fault = AncDecodeFault::Count; // Count: none
        int dataCount = -1;
    };
    // The cases below hold this by reference and build their packets only when the loop calls
    // them.
    const auto cc1 = Triplets(0xFC, PaintPairs("CDP"));
    const Case cases[] = {
        {"plain", 1, [&] { return Cdp(cc1); }, "CDP"},
        {"with time code", 1, [&] { CdpOptions o; o.timeCode = true; return Cdp(cc1, o); }, "CDP"},
        {"with service information", 1, [&] { CdpOptions o; o.services = 2; return Cdp(cc1, o); }, "CDP"},
        {"field 2 triplets are CC3's", 3, [&] { return Cdp(Triplets(0xFD, PaintPairs("CC3"))); }, "CC3"},
        {"field 2 triplets are not CC1's", 1, [&] { return Cdp(Triplets(0xFD, PaintPairs("CC3"))); }, ""},
        {"0xFA, 0xFE and 0xFF triplets are skipped", 1,
         [&] {
             // Index 2 lies between the doubled mode code and the doubled preamble. Once that
             // insert has shifted the rest, index 5 is just before the first text pair.
             auto t = cc1;
             t.insert(t.begin() + 2, {0xFA, Odd('Q'), Odd('Q')});
             t.insert(t.begin() + 5, {0xFE, Odd('W'), Odd('W')});
             t.push_back({0xFF, Odd('E'), Odd('E')});
             return Cdp(t);
         },
         "CDP"},
        {"a sequence counter of 0xFC is no pair", 1, [&] { CdpOptions o; o.sequence = 0xFCFC; return Cdp(cc1, o); }, "CDP"},
        {"a checksum that does not sum to 0 is counted and decoded", 1,
         [&] { CdpOptions o; o.badChecksum = true; return Cdp(cc1, o); }, "CDP", AncDecodeFault::CdpChecksum},
        {"a wrong identifier", 1, [&] { auto b = Cdp(cc1); b[1] = 0x68; return b; }, "", AncDecodeFault::CdpIdentifier},
        {"cdp_length above the data count", 1,
         [&] {
             // The packet has 31 bytes and now claims 41. Taking the same 10 off the checksum
             // leaves the length as the one fault to be counted.
             auto b = Cdp(cc1);
             b[2] += 10;
             b.back() = (b.back() + 256 - 10) % 256; // the checksum still sums to 0
             return b;
         },
         "CDP", AncDecodeFault::CdpLength},
        {"a cut service section", 1,
         [&] {
             // The ten bytes removed are the four of the footer and six of the second service's
             // seven. The length is then set to the 37 that remain, so that only the section fault
             // is expected.
             CdpOptions o;
             o.services = 2;
             auto b = Cdp(cc1, o);
             b.resize(b.size() - 10);
             b[2] = static_cast<int>(b.size());
             return b;
         },
         "CDP", AncDecodeFault::CdpSection},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.buffer->cc_channel = c.ccChannel;
        const std::vector<int> bytes = c.packet();
        // The record holds the packet's words and no more: whatever lies past them is never read.
        rig.Send(Record(0x01, bytes, c.dataCount));
        EXPECT_EQ(rig.Row15(1), c.row15);
        EXPECT_EQ(rig.buffer->stream_mirror.caption_output[1].present, 1);
        EXPECT_EQ(rig.buffer->cc708_present, 1);
        // Every counter is checked, so a case also fails on a fault it does not name. With Count
        // no index matches and all counters must be 0.
        for (size_t f = 0; f < static_cast<size_t>(AncDecodeFault::Count); ++f)
            EXPECT_EQ(rig.state->faults.counts[f], c.fault == static_cast<AncDecodeFault>(f) ? 1u : 0u) << f;
    }
}

TEST(CaptionPackets, CcCountPastTheDataIsCountedAndTheRestRead)
{
    Rig rig;
    std::vector<int> b = Cdp(Triplets(0xFC, PaintPairs("AB")));
    // Without a time code the count byte follows the seven header bytes and the section id, hence
    // index 8. The packet holds five triplets and now claims 20.
    b[8] = 0xE0 | 20; // more triplets than the packet holds
    rig.Send(Record(0x01, b));
    EXPECT_EQ(rig.state->faults.Of(AncDecodeFault::CdpCcCount), 1u);
    EXPECT_EQ(rig.Row15(1), "AB");
}

TEST(CaptionPackets, ChangeOfSelectionClearsAndOutOfRangeIsCc1)
{
    Rig rig;
    rig.buffer->cc_channel = 9; // from another process: CC1
    rig.Send(Record(0x01, Cdp(Triplets(0xFC, PaintPairs("ONE")))));
    EXPECT_EQ(rig.Row15(1), "ONE");
    // Both 9 and 0 stand for CC1, so this is no change of selection and the text must survive.
    rig.buffer->cc_channel = 0;
    rig.Send(Record(0x01, Cdp({{0xFC, 0x80, 0x80}})));
    EXPECT_EQ(rig.Row15(1), "ONE");
    rig.buffer->cc_channel = 2;
    // 0x80 0x80 is a null pair with parity, which the decoder ignores, so whatever changes here
    // comes from the new selection alone.
    rig.Send(Record(0x01, Cdp({{0xFC, 0x80, 0x80}})));
    const CaptionOutput& o = rig.buffer->stream_mirror.caption_output[1];
    EXPECT_EQ(o.row_used[14], 0);
    // The decoder's own blank is 0x20, so a 0 here tells cleared output rows from a copy of an
    // emptied memory.
    EXPECT_EQ(o.rows[14][0], 0);
    EXPECT_EQ(rig.state->cc608[1].Displayed().row_used[14], 0);
    EXPECT_EQ(rig.state->cc608[1].m_Selected, 2);
}
