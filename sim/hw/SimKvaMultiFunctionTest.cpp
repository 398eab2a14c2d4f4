// Cards of several PCIe functions in the configuration file and in the register page: the functions
// of one card, their shared identifier in both places the page can hold it, the port map every
// function carries, and the configurations that are refused with file, line and field.

#include <gtest/gtest.h>

#include <cstring>

#include "hw/SimKvaCard.h"
#include "hw/SimKvaConfig.h"

namespace {

// Every text is parsed under the fixed name split.xml, which the expected messages of the refusal
// test begin with.
bool Parse(const std::string& text, std::vector<SimKvaFixture>& cards, std::string& error)
{
    return SimKvaParseConfig(text.data(), text.size(), "split.xml", cards, error);
}

// Functions 0 and 2 of card X stand around an unrelated card, while function 1 appears only in the
// port map. This checks that functions are matched by their card attribute and not by being
// neighbours, and that a function may be absent.
TEST(SimKvaMultiFunction, FunctionsOfOneCardInterleaveWithOthers)
{
    std::vector<SimKvaFixture> cards;
    std::string error;
    ASSERT_TRUE(Parse(R"(<kvsim>
  <kvacard default="1" type="2150" serial="7" card="X" function="0" functions="3" cardId="0x0102030405060708">
    <subdvc function="0" ports="1:1 2:2"/>
    <subdvc function="1" ports="3:1"/>
    <subdvc function="2" ports="4:1 5:2"/>
  </kvacard>
  <kvacard default="1"/>
  <kvacard default="1" type="2150" serial="7" card="X" function="2" functions="3" cardId="0x0102030405060708"
           cardIdSelector="0xCE58F0"/>
</kvsim>)", cards, error)) << error;
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].m_Function, 0);
    EXPECT_EQ(cards[0].m_Serial, 7);
    EXPECT_EQ(cards[2].m_Function, 2);
    EXPECT_EQ(cards[2].m_Serial, 0);  // further functions carry no serial
    // With identifier 0, SimKvaWriteCardId returns before it writes anything, so the register-page
    // loop below leaves this card out.
    EXPECT_EQ(cards[1].m_CardId, 0);
    // The map given with function 0 serves every function, the absent one's rows included.
    for (size_t i : {0u, 2u}) {
        ASSERT_EQ(cards[i].m_SubDvcPortMap.size(), 3u);
        ASSERT_EQ(cards[i].m_SubDvcPortMap[1].size(), 1u);
        // Row 1 comes from ports="3:1", card port 3 before the colon and sub-port 1 after it. In
        // row 2, "4:1 5:2", the second pair gives sub-port 2.
        EXPECT_EQ(cards[i].m_SubDvcPortMap[1][0].m_CardPort, 3);
        EXPECT_EQ(cards[i].m_SubDvcPortMap[2][1].m_SubPort, 2);
    }

    // Both places of the identifier in the page.
    for (const SimKvaFixture& f : {cards[0], cards[2]}) {
        SimKvaCard card(f, 0);
        uint32_t selector = 0, high = 0, low = 0;
        // The selector decides where the identifier lies: 0xCE58F0 puts its halves at 268 and 272,
        // the other layout at 260 and 264. The offsets are spelled out here so that a change in
        // the writer shows up.
        const bool late = f.m_CardIdSelector == 0xCE58F0u;
        std::memcpy(&selector, card.RegisterPage() + 256, 4);
        std::memcpy(&high, card.RegisterPage() + (late ? 268 : 260), 4);
        std::memcpy(&low, card.RegisterPage() + (late ? 272 : 264), 4);
        EXPECT_EQ(selector, f.m_CardIdSelector);
        // 0x0102030405060708 splits into two different halves, the high one at the lower offset,
        // so swapped halves would fail.
        EXPECT_EQ(high, 0x01020304u);
        EXPECT_EQ(low, 0x05060708u);
        EXPECT_EQ(card.DeviceInfo()[20], f.m_Function);
    }
}

// Each row breaks one rule, and its expected text is only the start of the message, so the wording
// after it may change.
TEST(SimKvaMultiFunction, RefusedConfigurationsNameFileLineAndField)
{
    struct Row {
        const char* m_Name;
        const char* m_Text;
        const char* m_Error;
    };
    const Row rows[] = {
        {"repeated function", R"(<kvsim>
<kvacard card="X" function="0" functions="2" cardId="5"/>
<kvacard card="X" function="0" functions="2" cardId="5"/>
</kvsim>)", "split.xml:3: function: repeats function 0"},
        {"two identifiers", R"(<kvsim>
<kvacard card="X" function="0" functions="2" cardId="5"/>
<kvacard card="X" function="1" functions="2" cardId="6"/>
</kvsim>)", "split.xml:3: cardId: differs"},
        {"undeclared function", R"(<kvsim>
<kvacard card="X" function="0" functions="2" cardId="5">
  <subdvc function="2" ports="1:1"/>
</kvacard>
</kvsim>)", "split.xml:2: subdvc: maps a port to function 2"},
        {"function past the declared", R"(<kvsim>
<kvacard card="X" function="3" functions="2" cardId="5"/>
</kvsim>)", "split.xml:2: function: not below"},
        {"no identifier", R"(<kvsim>
<kvacard card="X" function="0" functions="2"/>
</kvsim>)", "split.xml:2: cardId: missing"},
        {"bad pair", R"(<kvsim>
<kvacard card="X" function="0" functions="2" cardId="5">
  <subdvc function="0" ports="1-1"/>
</kvacard>
</kvsim>)", "split.xml:3: ports: not a list"},
        {"function without a card", R"(<kvsim>
<kvacard function="1"/>
</kvsim>)", "split.xml:2: card: missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        std::vector<SimKvaFixture> cards;
        std::string error;
        EXPECT_FALSE(Parse(row.m_Text, cards, error));
        // A refusal must hand back no cards at all, not even the valid first one of the "repeated
        // function" row.
        EXPECT_TRUE(cards.empty());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(error.rfind(row.m_Error, 0), 0u) << error;
    }
}

}  // namespace
