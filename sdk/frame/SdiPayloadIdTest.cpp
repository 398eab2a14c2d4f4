/*
 * Tests the translation between video standards and payload identifiers in both directions, and
 * the recognition of a standard from measured line and symbol counts. Tables of cases fix exact
 * identifiers and results, with -1 where no standard or link may be found. A loop over the whole
 * range of SDI standards then builds an identifier for each and reads it back, which ties the
 * builder's switch to the reader's tables.
 */
#include "frame/SdiPayloadId.h"

#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

#include <limits>

#include "video/MxVidStdPropsSdi.h"

TEST(SdiPayloadId, BuiltIdentifiers)
{
    // An identifier is the sum of its fields: 57 with the flag is type 0x8A, picture bit 0x4000,
    // rate code 10 in bits 8-11, the flag in bit 30 and bit 24, giving 0x41004A8A. Link index 4 is
    // out of range and leaves the index bits clear, and standards 1000 and -1 keep bit 24 alone.
    struct Case {
        int vidStd, linkStd, linkIndex;
        bool flag;
        uint32_t id;
    } cases[] = {
        {65, -1, 0, false, 0x01000585}, {48, 3, 0, false, 0x0100C9CE}, {48, 0, 2, false, 0x8100C997},
        {57, -1, 0, true, 0x41004A8A},  {57, -1, 0, false, 0x01004A8A}, {86, -1, 0, false, 0x01000681},
        {87, -1, 0, false, 0x01000581}, {49, 0, 1, true, 0x61004998},   {48, 0, 4, false, 0x0100C997},
        {48, 1, 0, false, 0x0100C989}, {60, 2, 0, false, 0x0100C2C0},  {64, 1, 0, false, 0x0100C785},
        {73, -1, 0, false, 0x01004285}, {85, -1, 0, false, 0x01004B84}, {1000, -1, 0, false, 0x01000000},
        {-1, -1, 0, false, 0x01000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VidStd2PayloadId(c.vidStd, c.linkStd, c.linkIndex, c.flag), c.id) << c.vidStd << "/" << c.linkStd;
}

TEST(SdiPayloadId, Fields)
{
    EXPECT_EQ(SdiPayloadId(0x8100C997).GetLinkIndex(), 2);   // quad link: bits 30-31
    EXPECT_EQ(SdiPayloadId(0x6100C9CE).GetLinkIndex(), 3);   // 12G: bits 29-31
    // The index field reaches down to bit 28, so bit 24 of 0x71000585 does not disturb it.
    EXPECT_EQ(SdiPayloadId(0x71000585).GetLinkIndex(), 7);   // others: bits 28-31
    EXPECT_EQ(SdiPayloadId(0x00800000).GetBit23Code(), 2);
    EXPECT_EQ(SdiPayloadId(0x01000585).GetBit23Code(), 1);
}

TEST(SdiPayloadId, StandardFromIdentifier)
{
    struct Case {
        uint32_t id;
        int vidStd, linkStd;
    } cases[] = {
        {0x0100C9CE, 48, 3}, {0x01000585, 65, -1}, {0x0100C585, 70, -1}, {0x01004585, 75, -1},
        {0x01000681, 86, -1}, {0x41004A8A, 57, -1}, {0x8100C997, 48, 0},  {0x0100C2C0, 60, 2},
        {0x01000F85, -1, -1},  // no rate
        {0x01008585, -1, -1},  // interlaced picture over progressive transport
        {0x01000589, -1, -1},  // 3G level A is progressive only
        {0x01000599, -1, -1},  // unknown type
        {0, -1, -1},
    };
    for (const Case& c : cases) {
        const MxVidStdPropsSdi p(c.id);
        EXPECT_EQ(p.GetVidStd(), c.vidStd) << std::hex << c.id;
        EXPECT_EQ(p.GetLinkStd(), c.linkStd) << std::hex << c.id;
    }
    // Every identifier this system builds names its standard again.
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        // A 2160-line level-B standard is only told apart over a quad link.
        const bool levelB4k = v == 49 || v == 51 || v == 53;
        // On a link other than quad, 49 would be built as type 0x8A and read back as 55, so it
        // gets link 0 in both entries. Standards that are not 2160-line have -1 in both, so their
        // check simply runs twice.
        const int links[] = {KvVidStdIs12gFamily(v) ? (levelB4k ? 0 : 3) : KvVidStdIs6gFamily(v) ? 2 : -1,
                             KvVidStdIs4k(v) ? 0 : -1};
        for (int link : links) {
            // Link index 1 puts 0x40000000 into the quad identifiers, which must not change the
            // standard read back.
            const MxVidStdPropsSdi p(VidStd2PayloadId(v, link, 1, false));
            EXPECT_EQ(p.GetVidStd(), v);
            EXPECT_EQ(p.GetLinkStd(), link) << v;
        }
    }
}

TEST(SdiPayloadId, StandardFromMeasurement)
{
    // Blanking and active words are counted per line, luma and chroma together: 1920 pixels make
    // 3840 active words, and 1440 + 3840 gives 5280 words per line. A second field of 0 lines
    // means a progressive raster. Many rows share one raster and differ in just the rate, the
    // level flag, the identifier or the link kind, so each row shows which input decides.
    struct Case {
        int f1, f2, hb, active;
        double rate;
        bool levelB;
        uint32_t payloadId;
        int linkKind;
        int vidStd, linkStd;
    } cases[] = {
        {563, 562, 1440, 3840, 25.0, false, 0, 0, 65, -1},           // 1080i50, never 1080psf25
        {563, 562, 1440, 3840, 25.0, false, 0x01004585, 0, 75, -1},  // the identifier says segmented frame
        {563, 562, 1440, 3840, 25.0, false, 0x0100C585, 0, -1, -1},  // progressive identifier, two fields
        {563, 562, 1440, 3840, 25.1, false, 0, 0, -1, -1},           // rate off by more than 1/10000
        {563, 562, 1440, 3840, std::numeric_limits<double>::quiet_NaN(), false, 0, 0, -1, -1},  // no rate
        {563, 562, 1660, 3840, 24.0, false, 0, 0, 74, -1},           // 1080psf24 needs no identifier
        {563, 562, 1660, 3840, 24000.0 / 1001, false, 0, 0, 73, -1},
        {1125, 0, 1660, 3840, 24.0, false, 0, 0, 69, -1},
        {1125, 0, 1440, 3840, 50.0, false, 0, 0, 54, -1},
        {1125, 0, 1440, 3840, 50.0, true, 0, 0, 55, -1},
        {1125, 0, 1440, 3840, 50.0, false, 0x0100C98A, 0, 55, -1},   // a level-B identifier decides
        {1125, 0, 1440, 3840, 50.0, false, 0, 4, 48, 3},             // one 12G link
        {1125, 0, 560, 3840, 60000.0 / 1001, false, 0x0100CA89, 0, 56, -1},
        {750, 0, 1400, 2560, 50.0, false, 0, 0, 83, -1},
        {262, 263, 276, 1440, 30000.0 / 1001, false, 0, 0, 86, -1},
        {312, 313, 288, 1440, 25.0, false, 0, 0, 87, -1},
        {312, 313, 288, 1440, 30.0, false, 0, 0, -1, -1},
        {1125, 0, 1440, 1920, 50.0, false, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const MxVidStdPropsSdi p(c.f1, c.f2, c.hb, c.active, c.rate, c.levelB, c.payloadId, c.linkKind);
        EXPECT_EQ(p.GetVidStd(), c.vidStd) << c.f1 << " " << c.hb << " " << c.rate << " " << std::hex << c.payloadId;
        // The link standard stays -1 except in the row with link kind 4, the only one that finds a
        // 2160-line standard.
        EXPECT_EQ(p.GetLinkStd(), c.linkStd);
    }
}
