/*
 * Runs the property and VPD calls of a device against a fake HAL that holds the items in maps and
 * records each request. The tests set the fake's contents or read mode, make a call, then compare
 * the result, the caller's memory and the recorded arguments. That covers both directions: what
 * reaches the HAL and what comes back from it. The recorded calls pile up within a test, so exact
 * comparisons depend on what ran before them or on clearing the list first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "device/DeviceTestSupport.h"

namespace {

using Call = RegisterSpaceHal::PropertyCall;
using VpdCall = RegisterSpaceHal::VpdCall;

class DevicePropertiesTest : public testing::Test {
protected:
    // m_Hal is a reference to the fake inside m_Dev, so m_Dev must be declared, and thereby
    // constructed, before it.
    DevicePropertiesTest() : m_Dev(new RegisterSpaceHal), m_Hal(m_Dev.Hal())
    {
        DescribeCard(m_Hal, Card(1));
        EXPECT_EQ(m_Dev.Init(), KVAPI_OK);
        // Drops any property requests recorded during Init, so a test sees only its own.
        m_Hal.m_PropertyCalls.clear();
    }

    TestFamilyDevice m_Dev;
    RegisterSpaceHal& m_Hal;
};

// --- properties ----------------------------------------------------------------------------------------

template <typename T>
using Getter = KVAPI_RESULT (Device::*)(const char*, int, T&, int, int, int, int, int);

// Runs one getter through raw values and their expected narrowed results, checking the forwarded
// arguments each time. It ends with a failing read. ASSERT_EQ leaves only this helper, so the test
// goes on with the next getter.
template <typename T>
void ExpectNarrowing(TestFamilyDevice& dev, Getter<T> getter, int code, std::vector<std::pair<int64_t, T>> cases)
{
    RegisterSpaceHal& hal = dev.Hal();
    for (const auto& [raw, expected] : cases) {
        hal.m_Properties["P"] = {KVAPI_OK, raw};
        hal.m_PropertyCalls.clear();
        T value{};
        // The numbers are all different, so two swapped arguments would show in the recorded call:
        // port 2, type 700, selector 5, revision 3, version 4, variant 6.
        ASSERT_EQ((dev.*getter)("P", 2, value, 700, 5, 3, 4, 6), KVAPI_OK) << code;
        EXPECT_EQ(value, expected) << "code " << code << " raw " << raw;
        // The selector goes nowhere on a HAL: sub-device -1.
        EXPECT_EQ(hal.m_PropertyCalls, (std::vector<Call>{{"P", 2, 700, -1, 3, 4, 6, code}}));
    }
    // A failure leaves the output cleared.
    hal.m_Properties["P"] = {KVAPI_E_COMMUNICATION, 5};
    // Starts from the last expected value, so the check for clearing means something only while
    // the last row of each list is nonzero. Keep that in mind when adding rows.
    T value = cases.back().second;
    EXPECT_EQ((dev.*getter)("P", 2, value, 700, 5, 3, 4, 6), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(value, T{}) << code;
}

TEST_F(DevicePropertiesTest, EachGetterAsksItsCodeAndNarrowsAtTheLimitsOfItsType)
{
    // 0x100000000 has 32 zero low bits; it would read as false if the value were cut to an int
    // before the test against zero.
    ExpectNarrowing<bool>(m_Dev, &Device::GetPropertyBool, 0, {{0, false}, {1, true}, {0x100000000, true}, {-1, true}});
    ExpectNarrowing<uint32_t>(m_Dev, &Device::GetPropertyUInt, 6, {{0xFFFFFFFF, 0xFFFFFFFFu}, {0x100000000, 0u}, {-1, 0xFFFFFFFFu}});
    ExpectNarrowing<uint8_t>(m_Dev, &Device::GetPropertyUInt8, 7, {{255, 255}, {256, 0}, {-1, 255}});
    // 0x12345 needs 17 bits; dropping the top one leaves 0x2345.
    ExpectNarrowing<uint16_t>(m_Dev, &Device::GetPropertyUInt16, 8, {{65535, 65535}, {65536, 0}, {0x12345, 0x2345}});
    ExpectNarrowing<uint32_t>(m_Dev, &Device::GetPropertyUInt32, 9, {{0xFFFFFFFF, 0xFFFFFFFFu}, {0x1FFFFFFFF, 0xFFFFFFFFu}});
    ExpectNarrowing<uint64_t>(m_Dev, &Device::GetPropertyUInt64, 10, {{-1, UINT64_MAX}, {INT64_MAX, uint64_t{INT64_MAX}}});
    // 0x80000000 is one more than INT_MAX as a 64-bit number and wraps to INT_MIN when cut to 32
    // bits.
    ExpectNarrowing<int32_t>(m_Dev, &Device::GetPropertyInt, 1, {{INT_MAX, INT_MAX}, {0x80000000, INT_MIN}, {-1, -1}});
    ExpectNarrowing<int8_t>(m_Dev, &Device::GetPropertyInt8, 2, {{127, 127}, {128, -128}, {255, -1}});
    ExpectNarrowing<int16_t>(m_Dev, &Device::GetPropertyInt16, 3, {{32767, 32767}, {32768, -32768}, {-32768, -32768}});
    ExpectNarrowing<int32_t>(m_Dev, &Device::GetPropertyInt32, 4, {{INT_MIN, INT_MIN}, {0x100000001, 1}});
    ExpectNarrowing<int64_t>(m_Dev, &Device::GetPropertyInt64, 5, {{INT64_MIN, INT64_MIN}, {INT64_MAX, INT64_MAX}});
}

TEST_F(DevicePropertiesTest, StringPropertiesNeedABuffer)
{
    m_Hal.m_TextProperties["NAME"] = "card";
    char text[8];
    // Goes in as the room of 8 bytes and comes back as 4, the characters of "card" without the
    // terminator.
    int length = sizeof text;
    ASSERT_EQ(m_Dev.GetPropertyString("NAME", -1, text, length, -1, -1, 0, 0, -1), KVAPI_OK);
    EXPECT_STREQ(text, "card");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(m_Dev.GetPropertyString("NAME", -1, nullptr, length, -1, -1, 0, 0, -1), KVAPI_E_INVALID_BUF);
}

// --- VPD -----------------------------------------------------------------------------------------------

TEST_F(DevicePropertiesTest, KeywordsOf2To15CharactersInEveryOperation)
{
    // The read-only and section operations are called through this interface, on the same device
    // object.
    IDeviceInt& in = m_Dev;
    // Lengths 1, 2, 15 and 16 sit on both sides of each limit, and null is the case without any
    // length.
    for (const char* keyword : {"P", "PN", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", static_cast<const char*>(nullptr)}) {
        const size_t length = keyword != nullptr ? std::strlen(keyword) : 0;
        const bool valid = length >= 2 && length <= 15;
        std::u16string wide;
        for (size_t i = 0; i < length; ++i)
            wide += static_cast<char16_t>(keyword[i]);
        // Null must stay null in the wide form too; an empty string would only test the length
        // check.
        const char16_t* wideKeyword = keyword != nullptr ? wide.c_str() : nullptr;
        if (keyword != nullptr)
            m_Hal.m_Vpd[keyword] = "x";
        char buffer[64];
        char16_t text[64];
        int size = 64;
        // The lambdas capture by reference, so each one sees the keyword and the freshly reset
        // size when it runs, not when the table is built.
        const std::vector<std::pair<const char*, std::function<KVAPI_RESULT()>>> operations = {
            {"VpdDelete", [&] { return m_Dev.VpdDelete(keyword); }},
            {"VpdRead wide text", [&] { return m_Dev.VpdRead(wideKeyword, text); }},
            {"VpdRead 64", [&] { return m_Dev.VpdRead(keyword, buffer); }},
            {"VpdRead", [&] { return m_Dev.VpdRead(keyword, buffer, size); }},
            {"VpdRead wide", [&] { return m_Dev.VpdRead(wideKeyword, buffer, size); }},
            {"VpdWrite wide text", [&] { return m_Dev.VpdWrite(wideKeyword, u"y"); }},
            {"VpdWrite text", [&] { return m_Dev.VpdWrite(keyword, "y"); }},
            {"VpdWrite", [&] { return m_Dev.VpdWrite(keyword, "y", 1); }},
            {"VpdWrite wide data", [&] { return m_Dev.VpdWrite(wideKeyword, "y", 1); }},
            {"VpdDeleteRo", [&] { return in.VpdDeleteRo(keyword, -1); }},
            {"VpdWriteRo", [&] { return in.VpdWriteRo(keyword, "y", 1, false, -1); }},
            {"VpdWriteRo text", [&] { return in.VpdWriteRo(keyword, "y", true, -1); }},
            {"VpdReadSection", [&] { return in.VpdReadSection(2, keyword, buffer, size); }},
            {"VpdWriteSection", [&] { return in.VpdWriteSection(4, keyword, "y", 1, 1); }},
        };
        for (const auto& [name, operation] : operations) {
            // The sum over reads, writes and deletes catches a request of any kind, without the
            // table having to say which kind an operation sends.
            const size_t before = m_Hal.m_VpdReadCalls.size() + m_Hal.m_VpdWriteCalls.size() + m_Hal.m_VpdDeleteCalls.size();
            size = 64;
            // The item is put back before each operation, because VpdDelete runs first and the
            // reads after it would otherwise not find it.
            m_Hal.m_Vpd[keyword != nullptr ? keyword : "PN"] = "x";
            const KVAPI_RESULT result = operation();
            const size_t sent = m_Hal.m_VpdReadCalls.size() + m_Hal.m_VpdWriteCalls.size() + m_Hal.m_VpdDeleteCalls.size();
            if (valid) {
                EXPECT_EQ(result, KVAPI_OK) << name << " " << keyword;
            } else {
                EXPECT_EQ(result, KVAPI_E_KEYWORD) << name << " " << (keyword != nullptr ? keyword : "(null)");
                // An invalid keyword must be refused before the HAL is called, not merely answered
                // with the right code.
                EXPECT_EQ(sent, before) << name << ": nothing sent";
            }
        }
    }
}

TEST_F(DevicePropertiesTest, SectionsModesAndPortsOfTheVpdOperations)
{
    IDeviceInt& in = m_Dev;
    // Two items that differ only in case show that the identification string is chosen by an exact
    // match.
    m_Hal.m_Vpd = {{"VPDID", "Card 2178"}, {"vpdid", "other"}, {"PN", "ABC"}};
    char buffer[32] = {};
    int size = sizeof buffer;
    ASSERT_EQ(m_Dev.VpdRead("VPDID", buffer, size), KVAPI_OK);
    EXPECT_EQ(std::string(buffer, size), "Card 2178");
    size = sizeof buffer;
    ASSERT_EQ(m_Dev.VpdRead("vpdid", buffer, size), KVAPI_OK);
    EXPECT_EQ(std::string(buffer, size), "other");
    // Each row holds section, keyword, length, whether a buffer was passed, mode and port. "VPDID"
    // goes out as section 1 with a null keyword, "vpdid" as an ordinary item in section 6.
    EXPECT_EQ(m_Hal.m_VpdReadCalls, (std::vector<VpdCall>{{1, "(null)", 32, true, 0, -1}, {6, "vpdid", 32, true, 0, -1}}));

    ASSERT_EQ(m_Dev.VpdWrite("PN", "XYZ"), KVAPI_OK);
    ASSERT_EQ(in.VpdWriteRo("SN", "12", 2, true, 3), KVAPI_OK);
    ASSERT_EQ(in.VpdWriteRo("SN", "12", false, 3), KVAPI_OK);
    ASSERT_EQ(in.VpdWriteId("Card", true, 1), KVAPI_OK);
    ASSERT_EQ(in.VpdWriteId("Card", false, 1), KVAPI_OK);
    ASSERT_EQ(in.VpdWriteSection(2, "EC", "A", 1, 3), KVAPI_OK);
    // The rows follow the six calls in order. The flag shows as mode 3 or 2, the text forms send
    // their length without the terminator, and the forms without a port parameter send -1.
    EXPECT_EQ(m_Hal.m_VpdWriteCalls, (std::vector<VpdCall>{{4, "PN", 3, true, 1, -1},
                                                           {2, "SN", 2, true, 3, 3},
                                                           {2, "SN", 2, true, 2, 3},
                                                           {1, "VPDID", 4, true, 3, 1},
                                                           {1, "VPDID", 4, true, 2, 1},
                                                           {2, "EC", 1, true, 3, -1}}));
    ASSERT_EQ(m_Dev.VpdDelete("PN"), KVAPI_OK);
    ASSERT_EQ(in.VpdDeleteRo("SN", 2), KVAPI_OK);
    EXPECT_EQ(m_Hal.m_VpdDeleteCalls, (std::vector<VpdCall>{{4, "PN", 0, false, 0, -1}, {2, "SN", 0, false, 0, 2}}));

    // Null texts and buffers, negative sizes.
    char16_t text[8];
    // The casts pick an overload, since a bare nullptr would fit both a narrow and a wide text.
    EXPECT_EQ(m_Dev.VpdWrite("PN", static_cast<const char*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Dev.VpdWrite("PN", nullptr, 2), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Dev.VpdWrite("PN", "x", -1), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_Dev.VpdWrite(u"PN", static_cast<const char16_t*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Dev.VpdRead(u"PN", static_cast<char16_t*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Dev.VpdRead("PN", static_cast<char*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(in.VpdWriteId(nullptr, false, -1), KVAPI_E_INVALID_BUF);
    // Set just before the call because the earlier reads stored their lengths in size.
    size = -1;
    EXPECT_EQ(m_Dev.VpdRead("PN", buffer, size), KVAPI_E_INVALID_SIZE);
    (void)text;
}

TEST_F(DevicePropertiesTest, WideFormsTakeTheLowByteAndKeepTheItemLimits)
{
    m_Hal.m_VpdMaxStd = 8;
    m_Hal.m_VpdMaxItem = 12;
    // The fixture has already run Init with the former limits; it runs again so that the device
    // takes over the ones just set.
    ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
    // A wide keyword's high bytes are dropped: U+0150 'P' reads as "PN".
    ASSERT_EQ(m_Dev.VpdWrite(std::u16string{char16_t(0x150), u'N'}.c_str(), u"\x0141\x0142"), KVAPI_OK);
    // The stored item proves both cuts: the keyword became "PN", and U+0141 and U+0142 became 0x41
    // and 0x42, "AB".
    EXPECT_EQ(m_Hal.m_Vpd["PN"], "AB");

    char16_t text[16];
    // The filler makes a missing terminator visible, and below it shows that a refused item wrote
    // nothing.
    std::fill(std::begin(text), std::end(text), u'#');
    ASSERT_EQ(m_Dev.VpdRead(u"PN", text), KVAPI_OK);
    EXPECT_EQ(std::u16string(text), u"AB");

    // Items must be shorter than the limits: 8 for a standard keyword, 12 for a longer one.
    m_Hal.m_Vpd["PN"] = "1234567";
    EXPECT_EQ(m_Dev.VpdRead(u"PN", text), KVAPI_OK);
    m_Hal.m_Vpd["PN"] = "12345678";
    std::fill(std::begin(text), std::end(text), u'#');
    // Eight bytes are not shorter than the limit of 8. The read itself succeeds, and the length
    // check then refuses the item before the first character is stored.
    EXPECT_EQ(m_Dev.VpdRead(u"PN", text), KVAPI_E_EEPROM_FORMAT);
    EXPECT_EQ(text[0], u'#');
    m_Hal.m_Vpd["LONG"] = "12345678901";
    EXPECT_EQ(m_Dev.VpdRead(u"LONG", text), KVAPI_OK);
    EXPECT_EQ(m_Dev.VpdWrite(u"PN", u"1234567"), KVAPI_OK);
    // On the write side the same limit answers with the keyword error, although "PN" is a valid
    // keyword.
    EXPECT_EQ(m_Dev.VpdWrite(u"PN", u"12345678"), KVAPI_E_KEYWORD);
    EXPECT_EQ(m_Dev.VpdWrite(u"LONG", u"123456789012"), KVAPI_E_KEYWORD);
}

TEST_F(DevicePropertiesTest, TheSixtyFourByteFormEndsA70ByteItemAfter63Bytes)
{
    // In this mode the fake shortens an item to the room it is given, so the 70-byte item arrives
    // as 64 bytes and not as an error.
    m_Hal.m_VpdReads = RegisterSpaceHal::VpdReads::CutToLength;
    std::string item(70, 'a');
    // A running alphabet, unlike 70 equal letters, would reveal a copy that starts at the wrong
    // place.
    for (int i = 0; i < 70; ++i)
        item[i] = static_cast<char>('A' + i % 26);
    m_Hal.m_Vpd["PN"] = item;
    char buffer[64];
    ASSERT_EQ(m_Dev.VpdRead("PN", buffer), KVAPI_OK);
    // Building the string from the bare pointer relies on the terminator at index 63.
    EXPECT_EQ(std::string(buffer), item.substr(0, 63));
    // The HAL is asked for the full 64 bytes even though only 63 of them are kept.
    EXPECT_EQ(m_Hal.m_VpdReadCalls.back().m_Length, 64);

    // A short item ends after itself.
    m_Hal.m_Vpd["PN"] = "ABC";
    ASSERT_EQ(m_Dev.VpdRead("PN", buffer), KVAPI_OK);
    EXPECT_STREQ(buffer, "ABC");
}

// Drivers that copy more than they were asked for, or copy after a failure, never reach the caller.
TEST_F(DevicePropertiesTest, VpdReadsAreGuardedAgainstHalsThatBreakTheContract)
{
    IDeviceInt& in = m_Dev;
    m_Hal.m_Vpd["PN"] = "ABCDEFGH";
    m_Hal.m_Vpd["LONGKEY"] = "12345";
    // One way for a HAL to answer a read, with the size passed in and the result, size and bytes
    // the caller must end up with.
    struct Row {
        const char* m_Case;
        RegisterSpaceHal::VpdReads m_Mode;
        const char* m_Keyword;
        int m_Size;
        KVAPI_RESULT m_Result;
        int m_SizeAfter;
        const char* m_Buffer; // the first bytes of the caller's buffer afterwards
    };
    using M = RegisterSpaceHal::VpdReads;
    const std::vector<Row> rows = {
        {"length 0 fills 63 bytes", M::FillOnZero, "PN", 0, KVAPI_OK, 8, "########"},
        {"length 0 fills 0xFFFF bytes", M::FillOnZero, "LONGKEY", 0, KVAPI_OK, 5, "#####"},
        {"copies on not found", M::CopyOnNotFound, "XX", 4, KVAPI_E_NOT_FOUND, 4, "########"},
        {"copies on not found, length 0", M::CopyOnNotFound, "XX", 0, KVAPI_E_NOT_FOUND, 0, "########"},
        {"a short length refused", M::Keep, "PN", 4, KVAPI_E_EEPROM_READ, 4, "########"},
        {"a short length cut", M::CutToLength, "PN", 4, KVAPI_OK, 4, "ABCD####"},
        {"room enough", M::Keep, "PN", 12, KVAPI_OK, 8, "ABCDEFGH#"},
    };
    for (const Row& row : rows) {
        m_Hal.m_VpdReads = row.m_Mode;
        // Both public ways into the guarded read get the same rows. The second names section 6
        // itself, which VpdRead chooses on its own.
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(testing::Message() << row.m_Case << (form == 0 ? " VpdRead" : " VpdReadSection"));
            // The caller's buffer is exactly as large as it says, so ASan sees any byte beyond it.
            auto buffer = std::make_unique<char[]>(row.m_Size > 0 ? row.m_Size : 1);
            // Any byte the device does not write stays '#', so a stray copy after a failure or a
            // length query is seen.
            std::memset(buffer.get(), '#', row.m_Size > 0 ? row.m_Size : 1);
            std::string seen(16, '#');
            int size = row.m_Size;
            const KVAPI_RESULT result = form == 0 ? m_Dev.VpdRead(row.m_Keyword, buffer.get(), size)
                                                  : in.VpdReadSection(6, row.m_Keyword, buffer.get(), size);
            EXPECT_EQ(result, row.m_Result);
            EXPECT_EQ(size, row.m_SizeAfter);
            std::memcpy(seen.data(), buffer.get(), row.m_Size > 0 ? row.m_Size : 1);
            // Only bytes that the buffer really has are compared: with size 4, "ABCD####" is cut
            // to "ABCD". With size 12 the ninth byte, still '#', shows that no terminator is
            // added.
            const std::string expected = std::string(row.m_Buffer).substr(0, row.m_Size > 0 ? row.m_Size : 1);
            EXPECT_EQ(seen.substr(0, expected.size()), expected);
            // A length of 0 hands the HAL no buffer.
            if (row.m_Size == 0) {
                // The caller did pass a buffer here, so this shows that ReadVpd withheld it.
                EXPECT_FALSE(m_Hal.m_VpdReadCalls.back().m_Buffer);
            }
            // The length passed to the HAL must not exceed the caller's size, even though the
            // device reads into much larger room of its own.
            EXPECT_LE(m_Hal.m_VpdReadCalls.back().m_Length, row.m_Size > 0 ? row.m_Size : 0);
        }
    }

    // A null buffer only asks for the length.
    int size = 99;
    // The 99 is not forwarded: the HAL is asked with length 0, and the item's 8 bytes replace the
    // 99.
    ASSERT_EQ(m_Dev.VpdRead("PN", nullptr, size), KVAPI_OK);
    EXPECT_EQ(size, 8);
    EXPECT_FALSE(m_Hal.m_VpdReadCalls.back().m_Buffer);
    EXPECT_EQ(m_Hal.m_VpdReadCalls.back().m_Length, 0);
}

} // namespace
