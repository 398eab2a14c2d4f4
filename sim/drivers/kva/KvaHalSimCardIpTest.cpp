// KvaHal's IP parameter and statistics requests against the simulated card: the set-up records as
// the card decodes them, their filter groups, what reads back, and the decoding of the statistics.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "device/DrvVidStd.h"
#include "device/KvIpRxStat.h"
#include "device/KvaHal.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixtureKinds.h"

namespace {

constexpr int kIpPort = 5;       // 0-based: the kinds card's IP port without a MAC
// Function number of the receive requests. The first word of each one selects the sub-command: 14
// asks for statistics, 16 sends the set-up and 18 sends a filter group.
constexpr int kIpRx = 3120;

// Builds the filter 10.0.0.last by setting just the outer two address bytes. The first address
// byte ends up lowest in a request word, so Entry(5, 1005) reads back as 0x0500000A.
IpSrcEntry Entry(uint8_t last, uint16_t port)
{
    IpSrcEntry e;
    e.m_Ip[0] = 10;
    e.m_Ip[3] = last;
    e.m_Port = port;
    return e;
}

// Stores the low bytes of v at offset at, lowest byte first. The vector must already be large
// enough, since nothing here grows it, and bytes may be at most 8 because the shift has to stay
// below 64.
void PutWords(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

class KvaHalSimCardIpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimHardware::Install({SimKvaPortKindsFixture(0)}));
        m_Card = SimHardware::Card(0);
        ASSERT_EQ(m_Card->Card().IsIpPort(kIpPort), true);
        ASSERT_EQ(m_Hal.Open(0, -1, 0), KVAPI_OK);
        IKvHal* raw = nullptr;
        ASSERT_EQ(m_Hal.OpenInstance(&raw, kIpPort, 0), KVAPI_OK);
        m_Port.reset(static_cast<KvaHal*>(raw));
        // Opening the handles sends requests of its own, so the trace is emptied here and the
        // tests count from zero.
        m_Card->ClearTrace();
    }
    void TearDown() override
    {
        // The port instance goes first, then the card handle, and the simulated hardware last, so
        // both handles still have a card to close against.
        m_Port.reset();
        m_Hal.Close();
        SimHardware::RemoveAll();
    }

    // Filters the trace by function number and keeps the order of sending, which lets the tests
    // address requests by index.
    std::vector<SimKvaTraceEntry> Requests(int function) const
    {
        std::vector<SimKvaTraceEntry> out;
        for (const SimKvaTraceEntry& e : m_Card->Trace())
            if (e.m_Function == function)
                out.push_back(e);
        return out;
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    KvaHal m_Hal;
    std::unique_ptr<KvaHal> m_Port;
};

TEST_F(KvaHalSimCardIpTest, ReceiveSetUpSendsTheRecordThenFilterGroupsAndReadsBack)
{
    IpPars pars;
    pars.m_Ip[0] = 239;
    pars.m_Ip[3] = 7;
    pars.m_Port = 5004;
    pars.m_VlanId = 12;
    pars.m_Ip2[0] = 239;
    pars.m_Ip2[3] = 8;
    pars.m_Port2 = 5006;
    pars.m_VlanId2 = 34;
    pars.m_Mode = 1;
    pars.m_Flags = 1;         // IPv6: MapIpFlags gives 2
    pars.m_Protocol = 1;
    pars.m_FecMode = 2;       // MapIpMode gives 2
    pars.m_IpProfile.m_VidStd = KVAPI_VIDSTD_1080I50;
    pars.m_IpProfile.m_MaxBitrate = 270000000;
    pars.m_IpProfile.m_MaxSkew = 15;
    // Five entries are one more than a group holds, so the main list has to be split.
    for (uint8_t i = 1; i <= 5; ++i)
        pars.m_SrcList.push_back(Entry(i, static_cast<uint16_t>(1000 + i)));
    pars.m_SrcList2 = {Entry(21, 2001), Entry(22, 2002)};

    ASSERT_EQ(m_Port->IpRxSetPars(9, pars), KVAPI_OK);
    const std::vector<SimKvaTraceEntry> sent = Requests(kIpRx);
    // One set-up, two groups for the five main entries (4 + 1) and one group for the two second
    // entries.
    ASSERT_EQ(sent.size(), 4u);
    const SimKvaTraceEntry& setup = sent[0];
    EXPECT_EQ(setup.m_InSize, 124u);
    ASSERT_EQ(setup.m_Words.size(), 31u);
    const std::vector<int32_t>& w = setup.m_Words;
    // Addresses travel with their first byte lowest: 239 is 0xEF and 7 is the top byte, giving
    // 0x070000EF.
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 4), (std::vector<int32_t>{16, kIpPort, 9, 0x070000EF}));
    EXPECT_EQ(w[7], 5004);                     // @28, 16 bits
    EXPECT_EQ(w[12], 12);                      // @48 word A
    EXPECT_EQ(w[13], 0x080000EF);              // @52 second address
    EXPECT_EQ(w[17], 5006);                    // @68
    EXPECT_EQ(w[22], 34);                      // @88 m1
    EXPECT_EQ(w[23], 1);                       // @92 m11
    EXPECT_EQ(w[24], 2);                       // @96 flags
    EXPECT_EQ(w[25], 1);                       // @100 protocol
    EXPECT_EQ(w[26], 2);                       // @104 FEC mode
    EXPECT_EQ(w[27], 5 | 2 << 16);             // @108, @110 list lengths
    EXPECT_EQ(w[28], VidStdToDrvVidStd(KVAPI_VIDSTD_1080I50));
    EXPECT_EQ(w[29], 270000000);
    EXPECT_EQ(w[30], 15);

    // Groups of up to four, main list first; the last group of the last list says so.
    const std::vector<std::vector<int32_t>> heads = {
        {18, kIpPort, 9, 4, 0, 0}, {18, kIpPort, 9, 1, 4, 0}, {18, kIpPort + 1, 9, 2, 0, 1}};
    // After the sub-command, port word and index 9, a head holds the number of entries, the index
    // of the first one in its list and the end mark. The fifth main entry therefore goes out as
    // count 1 from index 4.
    for (size_t g = 0; g < heads.size(); ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(sent[g + 1].m_InSize, 96u);
        EXPECT_EQ(std::vector<int32_t>(sent[g + 1].m_Words.begin(), sent[g + 1].m_Words.begin() + 6), heads[g]);
    }
    // The ports are packed two to a word ahead of the addresses, so words 6 and 7 hold four ports
    // and word 8 is the first address.
    EXPECT_EQ(sent[1].m_Words[6], 1001 | 1002 << 16);
    EXPECT_EQ(sent[1].m_Words[8], 0x0100000A);

    // What the card holds: five main entries, two second entries, each {port, address}.
    const std::vector<int32_t> main = m_Card->Card().LoadIp(kIpRx, 18, kIpPort, 9);
    // Five words per stored entry make 25 for the main list. The fifth entry starts at word 20
    // with its port, followed by its address.
    ASSERT_EQ(main.size(), 25u);
    EXPECT_EQ(main[20], 1005);
    EXPECT_EQ(main[21], 0x0500000A);
    const std::vector<int32_t> second = m_Card->Card().LoadIp(kIpRx, 19, kIpPort, 9);
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(second[5], 2002);

    // A fresh record, so the values checked below must come from the card's reply and not from
    // pars.
    IpPars status;
    ASSERT_EQ(m_Port->IpRxGetStatus(9, status), KVAPI_OK);
    EXPECT_EQ(status.m_Protocol, 1);
    EXPECT_EQ(status.m_IpProfile.m_VidStd, KVAPI_VIDSTD_1080I50);
}

TEST_F(KvaHalSimCardIpTest, ReceiveSetUpStopsAtTheFirstFailureAndWithoutListsSendsOneRequest)
{
    IpPars pars;
    pars.m_SrcList = {Entry(1, 1), Entry(2, 2), Entry(3, 3), Entry(4, 4), Entry(5, 5)};
    m_Card->ScriptNext(kIpRx, 18, kSimKvaNotFound);
    EXPECT_EQ(m_Port->IpRxSetPars(3, pars), KVAPI_E_NOT_FOUND);
    // The set-up and the refused first group. The group for the fifth entry must not follow a
    // failure.
    EXPECT_EQ(Requests(kIpRx).size(), 2u);

    m_Card->ClearTrace();
    ASSERT_EQ(m_Port->IpRxSetPars(3, IpPars()), KVAPI_OK);
    ASSERT_EQ(Requests(kIpRx).size(), 1u);
    // Word 27 holds both list lengths, 16 bits each, so zero means that both lists are empty.
    EXPECT_EQ(Requests(kIpRx)[0].m_Words[27], 0);

    // A port without IP refuses the set-up; a filter group with no set-up before it is refused too.
    IKvHal* raw = nullptr;
    ASSERT_EQ(m_Hal.OpenInstance(&raw, 0, 0), KVAPI_OK);
    std::unique_ptr<IKvHal> sdi(raw);
    EXPECT_EQ(sdi->IpRxSetPars(3, pars), KVAPI_E_NOT_SUPPORTED);
    IpPars other;
    other.m_SrcList = {Entry(1, 1)};
    m_Card->ScriptNext(kIpRx, 16, kSimKvaOk);  // the set-up is swallowed: the group finds none
    // Index 77 has no record from an earlier step. Index 3 was set up above, so the card would
    // already hold one for it.
    EXPECT_EQ(m_Port->IpRxSetPars(77, other), KVAPI_E_INVALID_ARG);
}

TEST_F(KvaHalSimCardIpTest, TransmitSetUpFillsTheStreamFieldsOnlyInModeOne)
{
    IpPars pars;
    pars.m_Port = 6000;
    pars.m_Port2 = 6002;
    pars.m_Ip2[0] = 192;
    pars.m_VlanId2 = 5;
    pars.m_VlanPriority2 = 6;
    pars.m_Protocol = 7;      // CodeMap012b gives 2
    pars.m_FecMode = 3;       // MapIpMode gives 1
    pars.m_SrcList2 = {Entry(9, 6009)};
    const uint8_t c[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t d[6] = {11, 12, 13, 14, 15, 16};

    // The same parameters are sent in both rounds, so a difference in the words can come from the
    // mode alone.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        pars.m_Mode = mode;
        m_Card->ClearTrace();
        ASSERT_EQ(m_Port->IpTxSetPars(4, pars, c, d), KVAPI_OK);
        const std::vector<SimKvaTraceEntry> sent = Requests(3119);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].m_InSize, 96u);
        const std::vector<int32_t>& w = sent[0].m_Words;
        EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 3), (std::vector<int32_t>{7, kIpPort, 4}));
        EXPECT_EQ(w[7], mode);
        const std::vector<int32_t> stored = m_Card->Card().LoadIp(3119, 7, kIpPort, 4);
        EXPECT_EQ(stored, w);
        if (mode == 0) {
            for (size_t i : {3u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 17u, 19u})
                EXPECT_EQ(w[i], 0) << i;
            continue;
        }
        EXPECT_EQ(w[3], 5);
        EXPECT_EQ(w[4], 6);
        // Two 16-bit ports share the word: 6002 in the low half and 6009 from the second list's
        // entry in the high half.
        EXPECT_EQ(w[5], 6002 | 6009 << 16);   // @20 second port, @22 its first filter's port
        EXPECT_EQ(w[6], 6000);                // @24 main port
        EXPECT_EQ(w[8], 1);                   // @32 flags: IPv4
        EXPECT_EQ(w[9], 2);                   // @36
        EXPECT_EQ(w[10], 1);                  // @40
        EXPECT_EQ(w[12], 0x0E0D0C0B);         // @48 d
        // Bytes 15 and 16 of d give 0x100F in the low half. The mask is needed because the second
        // address begins in the high half of the same word.
        EXPECT_EQ(w[13] & 0xFFFF, 0x100F);    // @52 d's last two bytes
        EXPECT_EQ((w[13] >> 16) & 0xFF, 192); // @54 second address
        EXPECT_EQ(w[17] >> 16 & 0xFFFF, 0x0201); // @70 c
        EXPECT_EQ(w[19] & 0xFF, 10);          // @76 the filter's address
    }
}

TEST_F(KvaHalSimCardIpTest, StatisticsAreDecodedFromTheReply)
{
    // The record starts as zeros, so a value whose source bytes are not filled in below must
    // decode to 0.
    std::vector<uint8_t> r(208, 0);
    const size_t counts[7] = {0, 4, 8, 16, 20, 24, 28};
    for (size_t i = 0; i < 7; ++i)
        PutWords(r, counts[i], 100 + i, 4);
    PutWords(r, 12, 0xDEAD, 4);                 // unused
    PutWords(r, 56, 3, 4);  PutWords(r, 48, 4, 4);    // 0.75
    PutWords(r, 60, 5, 4);  PutWords(r, 52, 0, 4);    // x/0 = 1
    PutWords(r, 36, 0xFFFFFFFF, 4); PutWords(r, 32, 0xFFFFFFFF, 4);  // unsigned: 1
    // Times count 54 ticks to the microsecond, so 540 reads as 10. The millisecond values below
    // divide by 54000, so -108000 reads as -2.
    PutWords(r, 80, 540, 8);                    // 10 µs
    PutWords(r, 88, 0x8000000000000000ull, 8);  // unsigned, not negative
    PutWords(r, 176, static_cast<uint64_t>(-108000), 8);  // -2 ms
    PutWords(r, 136, 54000 * 7, 8);
    PutWords(r, 72, 0, 4);  PutWords(r, 64, 0, 4);    // 0/0 = 0
    PutWords(r, 200, 54000 * 3, 8);
    PutWords(r, 168, 54000 * 9, 8);
    // The final argument is the byte count the card reports, separate from the bytes supplied. The
    // short case below passes the same bytes with 207.
    m_Card->ScriptNext(kIpRx, 14, 0, r, 208);
    KvIpRxStat s;
    ASSERT_EQ(m_Port->IpRxGetInfo(2, s), KVAPI_OK);
    EXPECT_EQ(Requests(kIpRx).back().m_Words, (std::vector<int32_t>{14, kIpPort, 2}));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(s.m_Counts[i], 100 + i);
    const double expected[22] = {0.75, 1, 1, 10, 9223372036854775808.0 / 54, -2, 0, 0, 0, 0, 7,
                                 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 9};
    for (int i = 0; i < 22; ++i)
        EXPECT_DOUBLE_EQ(s.m_Values[i], expected[i]) << i;

    // A short reply changes nothing.
    KvIpRxStat before = s;
    m_Card->ScriptNext(kIpRx, 14, 0, r, 207);
    EXPECT_EQ(m_Port->IpRxGetInfo(2, s), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
    // The card itself answers the full record on an IP port.
    EXPECT_EQ(m_Port->IpRxGetInfo(2, s), KVAPI_OK);
}

}  // namespace
