/*
 * Checks port lists and the logical port built on them against device doubles that live on the
 * test's stack. Two tests walk a table of cases, building a fresh device and list for each row;
 * one expands the list and validates the result, the other validates it directly. The rest check
 * lookups, equality, the balance of device references and the refusal of bad standards. Devices
 * are declared before the lists that use them, so the lists are destroyed first and give back
 * their references to a device that still exists.
 */
#include "matrix/MxPortList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvVidStd.h>

#include "matrix/MxPortTestSupport.h"

namespace {

// The capability number of a video standard is the standard's number plus 44, so standard 10 is
// looked up as capability 54.
int Cap(int vidStd)
{
    return vidStd + 44;
}

// The port numbers in list order, so that one comparison checks both the ports chosen and their
// order.
std::vector<int> Ports(const MxPortList& l)
{
    std::vector<int> v;
    for (const MxPortEntry& e : l.GetEntries())
        v.push_back(e.m_Port);
    return v;
}

// One row of the expansion table. An expectLink of -1 means that no link standard was chosen, and
// expectCompanions counts internal ports only: the quad link row has four ports and no companions.
struct ExpandCase
{
    const char* name;
    int vidStd;
    std::vector<int> port1Caps; // besides MATRIX2 and INPUT
    int expectLink;
    std::vector<int> expectPorts;
    int expectCompanions;
    // Result of validating the expanded list as an input. Expansion itself succeeds in every row,
    // so a port that fits no link standard shows up only here.
    KVAPI_RESULT expectValidate;
};

TEST(MxPortList, ExpandsA2160LinePortFromItsCapabilities)
{
    const ExpandCase cases[] = {
        {"12G single link on a card with frame memory", KVAPI_VIDSTD_2160P59_94,
         {KVAPI_CAP_12GSDI, Cap(KVAPI_VIDSTD_2160P59_94)}, KVAPI_VIDLNK_4K_SMPTE2082, {1, 5, 6, 7}, 3, KVAPI_OK},
        {"6G only at 29.97", KVAPI_VIDSTD_2160P29_97, {KVAPI_CAP_6GSDI, Cap(KVAPI_VIDSTD_2160P29_97)},
         KVAPI_VIDLNK_4K_SMPTE2081, {1, 5, 6, 7}, 3, KVAPI_OK},
        {"quad link only at 59.94", KVAPI_VIDSTD_2160P59_94,
         {KVAPI_CAP_QUADLINK, Cap(KVAPI_VIDSTD_1080P59_94)}, KVAPI_VIDLNK_4K_QUAD_2SI, {1, 2, 3, 4}, 0, KVAPI_OK},
        {"6G port cannot carry 59.94: nothing fits", KVAPI_VIDSTD_2160P59_94, {KVAPI_CAP_6GSDI}, -1, {1, 5, 6, 7},
         3, KVAPI_E_INVALID_LINKSTD},
        {"1080-line standards are not expanded", KVAPI_VIDSTD_1080I50, {Cap(KVAPI_VIDSTD_1080I50)}, -1, {1}, 0,
         KVAPI_OK},
    };
    for (const ExpandCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxTestDevice dev(1234, 8);
        // The other ports are internal ones carrying what the linked port carries.
        dev.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INTINPUT, Cap(KVAPI_VIDSTD_1080P59_94),
                          Cap(KVAPI_VIDSTD_2160P59_94), Cap(KVAPI_VIDSTD_2160P29_97)});
        // Caps replaces the whole set of a port. Run after AllPortsCaps, it takes away from port 1
        // the 2160-line capabilities the other ports keep, so the choice of link rests on the row
        // alone.
        std::vector<int> caps = {KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT};
        caps.insert(caps.end(), c.port1Caps.begin(), c.port1Caps.end());
        dev.Caps(1, caps); // port 1 has exactly the case's capabilities
        // These linked ports are the companions 5, 6 and 7 in the expected lists; the quad link
        // row must pass them over and take 2, 3 and 4.
        dev.SubPorts(1, {5, 6, 7});
        MxPortList list;
        list.m_VidStd = c.vidStd;
        // The value 10 is there to be told apart from the 9 expected on the added ports.
        ASSERT_EQ(list.Append(&dev, 1, 10, 0), KVAPI_OK);
        MxPortList out;
        ASSERT_EQ(list.ExpandLogical4kPort(out), KVAPI_OK);
        EXPECT_EQ(out.m_LinkStd, c.expectLink);
        EXPECT_EQ(Ports(out), c.expectPorts);
        EXPECT_EQ(out.CountCompanions(), c.expectCompanions);
        // The 1080-line row keeps its single entry, so entry 1 exists only after a real expansion.
        if (out.GetNumEntries() > 1)
        {
            EXPECT_EQ(out.GetEntries()[1].m_Value, 9); // added ports carry the value less one
        }
        EXPECT_EQ(out.Validate(true), c.expectValidate);
        EXPECT_EQ(list.GetNumEntries(), 1); // the source is left as it was
    }
}

// One row of the validation table: the standards and ports of a list, the kind of card, the
// direction asked for and the expected answer.
struct ValidateCase
{
    const char* name;
    int vidStd;
    int linkStd;
    std::vector<int> ports;
    // Runs parallel to ports and is indexed without a check, so it needs at least as many
    // elements: ports {1, 2} go with offsets {0, 0}.
    std::vector<int> offsets;
    bool blockBased;
    bool input;
    KVAPI_RESULT expect;
};

// The offset rows come in pairs around the limit, which is itself allowed: for 1080i50, 2640
// passes while 2641 and -2641 are refused. Without a standard there is no line length to measure
// against, and 100000 passes.
TEST(MxPortList, Validate)
{
    const ValidateCase cases[] = {
        {"one 1080i50 input", KVAPI_VIDSTD_1080I50, -1, {1}, {0}, false, true, KVAPI_OK},
        {"two entries with 1080i50", KVAPI_VIDSTD_1080I50, -1, {1, 2}, {0, 0}, false, true, KVAPI_E_INVALID_VIDSTD},
        {"1080i50 with link 0 on a card with frame memory", KVAPI_VIDSTD_1080I50, 0, {1}, {0}, false, true,
         KVAPI_E_INVALID_LINKSTD},
        {"an output list validated as input", KVAPI_VIDSTD_1080I50, -1, {3}, {0}, false, true,
         KVAPI_E_NOT_SUPPORTED},
        {"the same list as output", KVAPI_VIDSTD_1080I50, -1, {3}, {0}, false, false, KVAPI_OK},
        {"a port without MATRIX2", KVAPI_VIDSTD_1080I50, -1, {4}, {0}, false, true, KVAPI_E_NOT_SUPPORTED},
        {"no such standard", 1000, -1, {1}, {0}, false, true, KVAPI_E_INVALID_VIDSTD},
        {"12G single link without its companions", KVAPI_VIDSTD_2160P50, 3, {1}, {0}, false, true,
         KVAPI_E_INVALID_VIDSTD},
        {"12G single link on a block-based card needs none", KVAPI_VIDSTD_2160P50, 3, {1}, {0}, true, true,
         KVAPI_E_NOT_SUPPORTED /* port 1 lacks the 2160p50 capability */},
        {"quad link with a 12G link standard missing", KVAPI_VIDSTD_2160P50, -1, {1, 2, 5, 6}, {0, 0, 0, 0}, false,
         true, KVAPI_E_INVALID_LINKSTD},
        {"square division on a block-based card", KVAPI_VIDSTD_2160P50, 1, {1, 2, 5, 6}, {0, 0, 0, 0}, true, true,
         KVAPI_E_INVALID_LINKSTD},
        {"offset at half a line of 1080i50", KVAPI_VIDSTD_1080I50, -1, {1}, {2640}, false, true, KVAPI_OK},
        {"offset below minus half a line", KVAPI_VIDSTD_1080I50, -1, {1}, {-2641}, false, true, KVAPI_E_CONFIG},
        {"offset beyond half a line of 1080i50", KVAPI_VIDSTD_1080I50, -1, {1}, {2641}, false, true, KVAPI_E_CONFIG},
        {"offset at half a line of 1080p60", KVAPI_VIDSTD_1080P60, -1, {2}, {2200}, false, true, KVAPI_OK},
        {"offset beyond half a line of 1080p60", KVAPI_VIDSTD_1080P60, -1, {2}, {2201}, false, true, KVAPI_E_CONFIG},
        {"offset at half a line of 525i59.94", KVAPI_VIDSTD_525I59_94, -1, {2}, {858}, false, true, KVAPI_OK},
        {"offset beyond half a line of 525i59.94", KVAPI_VIDSTD_525I59_94, -1, {2}, {-859}, false, true,
         KVAPI_E_CONFIG},
        {"no standard: offsets are not bounded", -1, -1, {1}, {100000}, false, true, KVAPI_OK},
    };
    for (const ValidateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxTestDevice dev(77, 8, c.blockBased);
        // No 2160-line standard is among these capabilities. That is why the 12G row on a
        // block-based card passes the count of ports and stops at the capability check instead.
        const std::vector<int> inCaps = {KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT, Cap(KVAPI_VIDSTD_1080I50),
                                                   Cap(KVAPI_VIDSTD_1080P60), Cap(KVAPI_VIDSTD_525I59_94),
                                                   Cap(KVAPI_VIDSTD_1080P50)};
        dev.Caps(1, inCaps).Caps(2, inCaps).Caps(5, inCaps).Caps(6, inCaps);
        // Port 3 can only send and port 4 lacks MATRIX2, so each fails as an input for a reason of
        // its own.
        dev.Caps(3, {KVAPI_CAP_MATRIX2, KVAPI_CAP_OUTPUT, Cap(KVAPI_VIDSTD_1080I50)});
        dev.Caps(4, {KVAPI_CAP_INPUT, Cap(KVAPI_VIDSTD_1080I50)});
        MxPortList list;
        list.m_VidStd = c.vidStd;
        list.m_LinkStd = c.linkStd;
        for (size_t i = 0; i < c.ports.size(); ++i)
            list.Append(&dev, c.ports[i], 0, c.offsets[i]);
        EXPECT_EQ(list.Validate(c.input), c.expect);
    }
    // A list without entries is refused before its standards matter.
    EXPECT_EQ(MxPortList().Validate(true), KVAPI_E_NOT_ATTACHED);
}

// Follows one list as it grows from empty to one entry to two, because several queries change
// their answer at each step.
TEST(MxPortList, QueriesOverTheEntries)
{
    MxTestDevice a(1, 8);
    MxTestDevice b(2, 8);
    a.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT});
    b.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT});
    // Replaces the set given just above, leaving port 3 of the second device as the only port with
    // QUADLINK.
    b.Caps(3, {KVAPI_CAP_MATRIX2, KVAPI_CAP_QUADLINK});
    a.IoStd(2, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50);

    MxPortList list;
    // Starts at 0 so that the -1 expected below proves the call wrote it; vidStd does the same.
    int port = 0;
    EXPECT_EQ(list.FindQuadLinkPort(port), nullptr);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(list.GetMaxPortOffset(), -1);
    int vidStd = 0;
    EXPECT_EQ(list.GetVidStdFromIoConfig(vidStd), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(vidStd, -1);

    list.Append(&a, 2, 0, -30);
    EXPECT_EQ(list.GetVidStdFromIoConfig(vidStd), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080P50);
    EXPECT_EQ(list.FindQuadLinkPort(port), &list.GetEntries()[0]); // none has QUADLINK: the first
    EXPECT_EQ(port, 2);

    // The second entry ends the single-port case: the standard read before must go back to -1, and
    // the quad link port now wins over the first entry.
    list.Append(&b, 3, 0, 12);
    EXPECT_EQ(list.GetVidStdFromIoConfig(vidStd), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(vidStd, -1);
    EXPECT_EQ(list.FindQuadLinkPort(port), &list.GetEntries()[1]);
    EXPECT_EQ(port, 3);
    EXPECT_TRUE(list.IsQuadLinkPort(3));
    EXPECT_FALSE(list.IsQuadLinkPort(2));
    EXPECT_EQ(list.GetPortOffset(3), 12);
    EXPECT_EQ(list.GetPortOffset(9), 0);
    EXPECT_EQ(list.GetMaxPortOffset(), 12);

    // Equality is by serial number and port, entry by entry.
    MxTestDevice aTwin(1, 8);
    MxPortList same;
    // A different object with serial number 1, and with value 5 and offset 0 where the list has 0
    // and -30. None of these differences may count.
    same.Append(&aTwin, 2, 5, 0);
    same.Append(&b, 3, 0, 0);
    EXPECT_TRUE(same == list);
    // The same two ports in the other order, which makes a different list.
    MxPortList swapped;
    swapped.Append(&b, 3, 0, 0);
    swapped.Append(&a, 2, 0, 0);
    EXPECT_FALSE(swapped == list);
}

// Counts references through copying, assignment, expansion and clearing. The device sits outside
// the inner block, so the count can be read again after every holder has been destroyed.
TEST(MxPortList, EveryReferenceTakenIsGivenBack)
{
    MxTestDevice dev(5, 8);
    dev.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT, KVAPI_CAP_12GSDI, KVAPI_CAP_QUADLINK});
    dev.SubPorts(1, {5, 6, 7});
    {
        MxPortList list;
        list.m_VidStd = KVAPI_VIDSTD_2160P50;
        list.Append(&dev, 1, 0, 0);
        MxPortList copy(list);
        MxPortList expanded;
        list.ExpandLogical4kPort(expanded);
        EXPECT_EQ(dev.ExtraRefs(), 6); // list, copy, and four in the expansion
        expanded = copy;               // the target's four go, the copy's one comes
        expanded = expanded;           // nothing changes
        EXPECT_EQ(dev.ExtraRefs(), 3);
        // The source is also the target here. Its one reference becomes four, so with one each in
        // list and expanded the count is 6.
        copy.ExpandLogical4kPort(copy); // expanding into itself
        EXPECT_EQ(copy.GetNumEntries(), 4);
        EXPECT_EQ(dev.ExtraRefs(), 6);
        list.Clear();
        EXPECT_EQ(list.m_VidStd, -1);
        EXPECT_EQ(dev.ExtraRefs(), 5);

        // Three logical ports with one entry each add 3 to the 5 still held.
        KvMxPort port(KVAPI_VIDSTD_2160P50, -1);
        port.PortList().Append(&dev, 1, 0, 0);
        KvMxPort portCopy(port);
        KvMxPort assigned;
        assigned = portCopy;
        EXPECT_EQ(dev.ExtraRefs(), 8);
    }
    EXPECT_EQ(dev.ExtraRefs(), 0);
    // Without this, a list that never took a reference would also end at zero and pass.
    EXPECT_GT(dev.AddRefCalls(), 0);
}

// A logical port with a missing or unknown standard, or an unknown link standard, hands out no
// port list. A refused device must leave the list of a good port empty.
TEST(KvMxPort, RefusesBadStandardsAndDevices)
{
    EXPECT_EQ(KvMxPort().GetPortList(), nullptr);
    EXPECT_EQ(KvMxPort(1000, -1).GetPortList(), nullptr);
    EXPECT_EQ(KvMxPort(KVAPI_VIDSTD_1080I50, 7).GetPortList(), nullptr);
    KvMxPort good(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082);
    ASSERT_NE(good.GetPortList(), nullptr);
    EXPECT_EQ(good.GetPortList()->m_VidStd, KVAPI_VIDSTD_2160P50);
    EXPECT_EQ(good.GetPortList()->m_LinkStd, KVAPI_VIDLNK_4K_SMPTE2082);

    EXPECT_EQ(good.AddPhysicalPort(nullptr, 1, 0, 0), KVAPI_E_NOT_ATTACHED);
    EXPECT_TRUE(good.GetPortList()->IsEmpty());
}

} // namespace
