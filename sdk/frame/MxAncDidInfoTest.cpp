/*
 * Checks the DID table against hand-written records, and the word helpers and packet builder
 * against libbitstream, so that the expected values do not come from the code under test. The last
 * test sends packets through builder and parser in one HD and one SD standard, then examines each
 * packet as received. It works on copies, because the builder leaves the checksum word unfinished.
 */
#include "frame/MxAncDidInfo.h"

#include <gtest/gtest.h>

#include <bitstream/smpte/291.h>

#include <random>
#include <set>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncTestSupport.h"
#include "frame/MxAncWords.h"

namespace {

TEST(MxAncDidInfoTable, Entries)
{
    const MxAncDidInfoTable& t = MxAncDidInfoTable::Get();
    struct Case
    {
        int did, type, group, first, last;
    };
    // A group of -1 marks a DID that must have no audio record; its channel columns are not
    // compared.
    const Case cases[] = {{0x80, MX_ANC_DID_DELETED, -1, -1, -1},
                          {0x41, MX_ANC_DID_ORDINARY, -1, -1, -1},
                          {0xE7, MX_ANC_DID_HD_AUDIO, 0, 0, 3},
                          {0xA4, MX_ANC_DID_HD_AUDIO, 7, 28, 31},
                          {0xA0, MX_ANC_DID_HD_AUDIO_CONTROL, 7, 28, 31},
                          {0xE2, MX_ANC_DID_HD_AUDIO_CONTROL, 1, 4, 7},
                          {0xEF, MX_ANC_DID_SD_AUDIO_CONTROL, 0, 0, 3},
                          {0xF9, MX_ANC_DID_SD_AUDIO, 3, 12, 15},
                          {0xFD, MX_ANC_DID_SD_AUDIO, 1, 4, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.did);
        EXPECT_EQ(t[c.did].m_Did, c.did);
        EXPECT_EQ(t[c.did].m_Type, c.type);
        const MxAncDidInfoAudio* a = t.Audio(c.did);
        ASSERT_EQ(a != nullptr, c.group >= 0);
        if (a != nullptr)
        {
            EXPECT_EQ(a->m_Group, c.group);
            EXPECT_EQ(a->m_FirstChannel, c.first);
            EXPECT_EQ(a->m_LastChannel, c.last);
        }
    }
    // Counts the audio records over the whole table: 4 + 8 data and 4 + 8 control identifiers make
    // 24. A DID present in two lists would lower the sum.
    int audio = 0;
    for (int d = 0; d < 256; ++d)
        audio += t.Audio(d) != nullptr;
    EXPECT_EQ(audio, 24);
    // Group n of a list is entry n.
    for (int g = 0; g < 8; ++g)
    {
        EXPECT_EQ(MxAncAudioDataDid(false, g)->m_Group, g);
        EXPECT_EQ(MxAncAudioControlDid(false, g)->m_Group, g);
    }
    EXPECT_EQ(MxAncAudioDataDid(true, 4), nullptr);
    EXPECT_EQ(MxAncAudioDataDid(false, 8), nullptr);
}

// Parity and checksum words against libbitstream's SMPTE 291 helpers.
TEST(MxAncWords, ParityAndChecksumAgreeWithAnIndependentImplementation)
{
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(AncParityWord[static_cast<size_t>(b)], b | s291_parity(static_cast<uint8_t>(b))) << b;
    // 0x18 has two bits set, so bit 8 stays clear and bit 9, its inverse, is set; 0x0B has three,
    // so only bit 8 is added.
    EXPECT_EQ(AncParityWord[0x18], 0x218);
    EXPECT_EQ(AncParityWord[0x0B], 0x10B);

    std::mt19937 rng(291);
    // Room for the largest packet: three flag words, DID, SDID and count, up to 255 user words and
    // the checksum.
    uint16_t packet[7 + 255];
    for (int i = 0; i < 2000; ++i)
    {
        const int dc = static_cast<int>(rng() % 256);
        packet[0] = 0x000;
        packet[1] = packet[2] = 0x3FF;
        packet[3] = AncParityWord[rng() & 0xFF];
        packet[4] = AncParityWord[rng() & 0xFF];
        packet[5] = AncParityWord[static_cast<size_t>(dc)];
        for (int k = 0; k < dc; ++k)
            packet[6 + k] = static_cast<uint16_t>(rng() & 0x3FF);
        const uint16_t cs = MxAncWords::Checksum(packet);
        ASSERT_EQ(cs, s291_compute_cs(packet));
        // Bit 9 is the inverse of bit 8.
        ASSERT_EQ((cs >> 9) & 1, ((cs >> 8) & 1) ^ 1);
    }
}

// Every packet the builder writes carries parity words where SMPTE 291 asks for them; completed the
// way the output stage completes them, its checksum is the one libbitstream computes.
TEST(MxAncWords, BuiltPacketsAreWellFormed)
{
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50})
    {
        SCOPED_TRACE(vidStd);
        MxAncRoundTrip t(vidStd, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        t.PrepareSender(0);
        // 0x001 and 0x3FF have bits 8 and 9 equal, which is why the user words of DID 0x61 are
        // left out of the word check below.
        uint16_t udw[4] = {0x123, 0x2F0, 0x001, 0x3FF};
        KvMxAncPacket p;
        p.m_Did = 0x61;
        p.m_Sdid = 0x02;
        p.m_pUserWords = udw;
        p.m_NumUserWords = 4;
        p.m_Line = 12;
        ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_VANC, vidStd == KVAPI_VIDSTD_625I50 ? -1 : 2, -1), KVAPI_OK);
        ASSERT_EQ(t.Build(), KVAPI_OK);
        ASSERT_EQ(t.Parse(0), KVAPI_OK);

        int count = 0;
        // The first call, without a buffer, only yields the count that sizes the vector.
        t.rx->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1);
        std::vector<KvMxAncPacket> all(static_cast<size_t>(count));
        ASSERT_EQ(t.rx->AncGetPacket(-1, -1, all.data(), count, 6, -1, 0, -1, -1), KVAPI_OK);
        std::set<int> dids;
        for (const KvMxAncPacket& k : all)
        {
            // User words start six words into the packet, so going back six reaches the flag, and
            // the user words plus 7 make the whole packet.
            const uint16_t* w = k.m_pUserWords - 6;
            std::vector<uint16_t> copy(w, w + k.m_NumUserWords + 7);
            for (int i = 3; i < 6; ++i)
                ASSERT_EQ(copy[static_cast<size_t>(i)], (copy[static_cast<size_t>(i)] & 0xFF) |
                                                            s291_parity(static_cast<uint8_t>(copy[static_cast<size_t>(i)])));
            // The placeholder is replaced in the copy, since the library's check needs a real
            // checksum.
            ASSERT_EQ(copy.back(), MxAncWords::kChecksumPlaceholder);
            copy.back() = MxAncWords::Checksum(copy.data());
            ASSERT_TRUE(s291_check_cs(copy.data())) << "DID " << k.m_Did;
            dids.insert(k.m_Did);
            for (int i = 0; i < k.m_NumUserWords && k.m_Did != 0x61; ++i)
            {
                const uint16_t u = k.m_pUserWords[i];
                // Audio data of HD and the payload identifier are bytes with parity; every other
                // word the builder writes has bit 9 the inverse of bit 8.
                if (k.m_Did == 0xE7 || k.m_Did == 0x41)
                {
                    ASSERT_EQ(u, (u & 0xFF) | s291_parity(static_cast<uint8_t>(u)));
                }
                ASSERT_EQ((u >> 9) & 1, ((u >> 8) & 1) ^ 1);
            }
        }
        EXPECT_TRUE(dids.count(0x41) && dids.count(0x61));
        // Sixteen channels fill four groups, so the last group must show up: 0xF9 in SD, 0xE4 with
        // its control packet 0xE0 in HD.
        EXPECT_TRUE(vidStd == KVAPI_VIDSTD_625I50 ? dids.count(0xF9) && !dids.count(0xE7)
                                                  : dids.count(0xE4) && dids.count(0xE0));
    }
}

} // namespace
