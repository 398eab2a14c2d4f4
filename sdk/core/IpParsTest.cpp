/*
 * Checks that the IP parameters survive the trip from public to internal form and back, with
 * attention to source filters. Sample supplies one filled-in parameter set and ExpectSameFields
 * compares two sets field by field; the tests vary the filters around these. They cover empty
 * filters, the IPv4 and IPv6 ideas of an empty address, and lists with more than one entry.
 */
#include "core/IpPars.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The two streams get different values, so a mix-up between them shows. The source filters are not
// set here, and the tests count on them being empty.
KvIpPars Sample()
{
    KvIpPars p;
    const uint8_t ip[16] = {239, 1, 2, 3};
    std::memcpy(p.m_Ip, ip, 16);
    p.m_Port = 5000;
    p.m_VlanId = 10;
    p.m_VlanPriority = 3;
    const uint8_t ip2[16] = {239, 1, 2, 4};
    std::memcpy(p.m_Ip2, ip2, 16);
    p.m_Port2 = 5002;
    p.m_VlanId2 = 11;
    p.m_VlanPriority2 = 4;
    p.m_MulticastTtl = 64;
    p.m_NumTpPerIp = 7;
    p.m_Protocol = 2;
    p.m_DiffServ = 46;
    p.m_FecMode = 1;
    p.m_FecNumRows = 10;
    p.m_FecNumCols = 5;
    p.m_Mode = 1;
    p.m_IpProfile = {1, 270000000, 30, 65};
    return p;
}

void ExpectSameFields(const KvIpPars& a, const KvIpPars& b)
{
    EXPECT_EQ(0, std::memcmp(a.m_Ip, b.m_Ip, 16));
    EXPECT_EQ(a.m_Port, b.m_Port);
    EXPECT_EQ(0, std::memcmp(a.m_SrcFltIp, b.m_SrcFltIp, 16));
    EXPECT_EQ(a.m_SrcFltPort, b.m_SrcFltPort);
    EXPECT_EQ(0, std::memcmp(a.m_Ip2, b.m_Ip2, 16));
    EXPECT_EQ(a.m_Port2, b.m_Port2);
    EXPECT_EQ(0, std::memcmp(a.m_SrcFltIp2, b.m_SrcFltIp2, 16));
    EXPECT_EQ(a.m_SrcFltPort2, b.m_SrcFltPort2);
    // Gathers the integer fields in the same order on both sides, so a failure names its position:
    // word 11 is m_Flags. A new field must go into both arrays.
    const int32_t wa[] = {a.m_VlanId, a.m_VlanPriority, a.m_VlanId2, a.m_VlanPriority2, a.m_MulticastTtl,
                          a.m_NumTpPerIp, a.m_Protocol, a.m_DiffServ, a.m_FecMode, a.m_FecNumRows, a.m_FecNumCols,
                          a.m_Flags, a.m_Mode, a.m_IpProfile.m_Profile, a.m_IpProfile.m_MaxBitrate,
                          a.m_IpProfile.m_MaxSkew, a.m_IpProfile.m_VidStd};
    const int32_t wb[] = {b.m_VlanId, b.m_VlanPriority, b.m_VlanId2, b.m_VlanPriority2, b.m_MulticastTtl,
                          b.m_NumTpPerIp, b.m_Protocol, b.m_DiffServ, b.m_FecMode, b.m_FecNumRows, b.m_FecNumCols,
                          b.m_Flags, b.m_Mode, b.m_IpProfile.m_Profile, b.m_IpProfile.m_MaxBitrate,
                          b.m_IpProfile.m_MaxSkew, b.m_IpProfile.m_VidStd};
    for (size_t i = 0; i < std::size(wa); ++i)
        EXPECT_EQ(wa[i], wb[i]) << "word " << i;
}

TEST(IpPars, EmptyFiltersStayOutOfTheLists)
{
    IpPars internal;
    // FromPublic must drop this entry rather than add to it.
    internal.m_SrcList.push_back({}); // left over from earlier use
    internal.FromPublic(Sample());
    EXPECT_TRUE(internal.m_SrcList.empty());
    EXPECT_TRUE(internal.m_SrcList2.empty());

    KvIpPars back;
    back.m_SrcFltPort = 99; // must be overwritten with zeros
    back.FromInternal(internal);
    ExpectSameFields(Sample(), back);
}

TEST(IpPars, FiltersRoundTrip)
{
    // Each row sets the flags, at most one address byte and the port of the second filter. Byte 4
    // with port 0 appears twice: it is ignored without KVAPI_IP_V6 and counts with it.
    struct Case {
        int flags;
        int nonZeroByte; // -1: address all zero
        uint16_t port;
        bool entered;
    } cases[] = {
        {0, -1, 0, false},
        {0, -1, 1234, true},
        {0, 3, 0, true},
        {0, 4, 0, false}, // IPv4 looks at the first 4 bytes only
        {KVAPI_IP_V6, 4, 0, true},
        {KVAPI_IP_V6, 15, 0, true},
    };
    for (const Case& c : cases) {
        KvIpPars pub = Sample();
        pub.m_Flags = c.flags;
        if (c.nonZeroByte >= 0)
            pub.m_SrcFltIp2[c.nonZeroByte] = 9;
        pub.m_SrcFltPort2 = c.port;

        IpPars internal;
        internal.FromPublic(pub);
        // Only the second filter was filled, so an entry in the first list would mean the streams
        // were crossed.
        EXPECT_TRUE(internal.m_SrcList.empty());
        ASSERT_EQ(c.entered ? 1u : 0u, internal.m_SrcList2.size()) << c.nonZeroByte << "/" << c.port;
        EXPECT_EQ(c.flags, internal.m_Flags);

        KvIpPars back;
        back.FromInternal(internal);
        // A filter that was not entered may not come back the same: the IPv4 row with byte 4 set
        // returns as zeros.
        if (c.entered) {
            ExpectSameFields(pub, back);
        }
    }
}

TEST(IpPars, FirstListEntryIsThePublicFilter)
{
    IpPars internal;
    internal.FromPublic(Sample());
    internal.m_SrcList.push_back({{10, 0, 0, 1}, 100});
    // The second entry has no place in the public form and must not displace the first.
    internal.m_SrcList.push_back({{10, 0, 0, 2}, 200});
    KvIpPars back;
    back.FromInternal(internal);
    EXPECT_EQ(10, back.m_SrcFltIp[0]);
    EXPECT_EQ(1, back.m_SrcFltIp[3]);
    EXPECT_EQ(100, back.m_SrcFltPort);

    internal.Clear();
    EXPECT_TRUE(internal.m_SrcList.empty());
    EXPECT_EQ(0, internal.m_Port);
    EXPECT_EQ(0, internal.m_IpProfile.m_MaxBitrate);
}

} // namespace
