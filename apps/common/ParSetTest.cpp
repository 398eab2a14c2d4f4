/*
 * Checks the default bytes, the copying and the comparisons of ParSet. Two functions build
 * expected default images by writing values at literal offsets into zeroed buffers, and the first
 * test compares them byte by byte with what new objects hold. The later tests change one object
 * through its fields, then look at what a second object took over or whether a comparison reports
 * the change.
 */
#include "ParSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// An image built from the table of defaults alone, without the record definitions, so that a field
// put at the wrong place or given the wrong default shows up as a byte difference.
class ExpectedImage
{
public:
    explicit ExpectedImage(size_t size) : m_Bytes(size, 0) {}

    // Writes the values one after another, four bytes each in the byte order of the machine,
    // starting at offset. Three values at 58952 therefore fill bytes 58952 to 58963.
    void I32(size_t offset, std::initializer_list<int32_t> values)
    {
        for (int32_t v : values)
        {
            // Asking at() for the last of the four bytes makes a write past the end throw instead
            // of corrupting memory; subtracting 3 then leads back to the first byte.
            std::memcpy(&m_Bytes.at(offset + 3) - 3, &v, 4);
            offset += 4;
        }
    }
    void I64(size_t offset, int64_t v) { std::memcpy(&m_Bytes.at(offset + 7) - 7, &v, 8); }
    void U8(size_t offset, uint8_t v) { m_Bytes.at(offset) = v; }
    void Text16(size_t offset, std::u16string_view text)
    {
        for (char16_t c : text)
        {
            // Low byte first, so "-" becomes 0x2D 0x00. No terminator is written, because the
            // zeroed buffer already supplies it.
            m_Bytes.at(offset) = static_cast<uint8_t>(c & 0xFF);
            m_Bytes.at(offset + 1) = static_cast<uint8_t>(c >> 8);
            offset += 2;
        }
    }

    // Offset of the first byte that differs, or -1.
    long long FirstDifference(const void* image) const
    {
        // The image must have at least as many readable bytes as the buffer, since only the
        // buffer's size limits the loop. Padding is compared as well.
        const auto* p = static_cast<const uint8_t*>(image);
        for (size_t i = 0; i < m_Bytes.size(); ++i)
            if (p[i] != m_Bytes[i])
                return static_cast<long long>(i);
        return -1;
    }

private:
    std::vector<uint8_t> m_Bytes;
};

ExpectedImage DefaultParSetImage()
{
    // Every byte that no line below sets is expected to be zero.
    ExpectedImage e(328464);
    e.I32(58232, {709});
    e.I32(58248, {1});
    e.I32(58952, {-1, -1, -1});
    e.I32(58968, {-1, -1, -1});
    e.I32(58980, {4});
    e.U8(58984, 1);
    e.U8(58985, 1);
    e.U8(58986, 1);
    e.I32(59016, {-1, -1, 8});
    e.I32(59032, {9});
    e.I32(59044, {6});
    e.I32(60648, {1});
    e.U8(60652, 1);
    e.I32(60656, {3});
    // A zero in a list writes what the buffer already holds and moves the later values on to their
    // places: here 5 lands at 60668 + 3 * 4 = 60680.
    e.I32(60668, {1, 1, 0, 5, 20, 20, 0, 134});
    e.I32(60724, {64});
    e.I32(60804, {3, 1});
    e.I32(60824, {128, 1});
    e.I32(60852, {3, -1});
    e.I32(60884, {1});
    e.I32(322444, {0, 1, 0});
    e.I32(322688, {1});
    e.I32(322704, {1, -1});
    e.I32(322724, {25, 25});
    e.I32(324360, {1});
    // Index 2 is left out, so the word at 324740 + 432 = 325172 is expected to stay 0.
    for (int k : {0, 1, 3, 4})
        e.I32(324740 + 216 * k, {1});
    e.U8(327752, 1);
    e.I32(327824, {35, 1});
    e.U8(327840, 1);
    e.I32(327844, {7});
    e.U8(327848, 1);
    e.I32(327852, {704});
    e.I32(327864, {1, 15});
    e.I32(327872, {0, 1, -1, -1, -1, -1});
    e.I32(327928, {0, 0, -1, -1, -1, -1});
    e.I32(327956, {0, 1, -1, -1, -1, -1});
    e.I32(327984, {0, 1, 2, 3, 4, 5});
    e.I32(328016, {5, 0, 2, 1});
    e.U8(328040, 1);
    e.U8(328041, 1);
    e.I32(328044, {120, 8, 10, 1, 1, 75, 8});
    e.I32(328112, {1, 1, 0, 1});
    e.I32(328140, {1});
    e.I32(328160, {4, 0, 0, 0, 0, 1, 2, 940, 1023, 940, 940, 940, 940, 250, 250, 250, 250, 0, 250, 250, 250, 0});
    e.I32(328260, {1});
    e.I32(328304, {1});
    for (int k = 0; k < 6; ++k)
    {
        // Six blocks with the same defaults, 2024 bytes apart; the last one starts at 33944 + 5 *
        // 2024 = 44064.
        const size_t pane = 33944 + 2024 * k;
        e.I32(pane + 20, {-1, -1});
        e.Text16(pane + 28, u"-");
        e.Text16(pane + 78, u"-");
        for (int n = 0; n < 4; ++n)
            e.I32(pane + 1336 + 76 * n + 4, {1});
        // These bytes start entries 1 and 4 of the 76-byte steps, at pane + 1412 and pane + 1640.
        // Entry 4 lies beyond the loop above, so its word at + 4 stays 0.
        e.U8(pane + 1336 + 76 * 1, 1);
        e.U8(pane + 1336 + 76 * 4, 1);
    }
    const std::u16string_view titles[] = {u"SDI Mode", u"Anc Data", u"CC", u"AFD", u"Service Name", u"CRC/EDH"};
    for (int m = 0; m < 6; ++m)
        e.Text16(323400 + 96 * m, titles[m]);
    return e;
}

ExpectedImage DefaultStatInfoImage()
{
    ExpectedImage e(515152);
    e.I32(20664, {-1});
    e.I64(22176, -1);
    e.I32(22304, {-1});
    e.I32(22320, {-1});
    e.I32(22328 + 239588, {-1}); // line index of the embedded stream record
    return e;
}

TEST(ParSetTest, DefaultImagesMatchTheDefaultTable)
{
    auto set = std::make_unique<ParSet>();
    // Comparing with -1 rather than testing a bool makes a failure print the offset of the first
    // wrong byte.
    EXPECT_EQ(DefaultParSetImage().FirstDifference(&set->Image()), -1);
    EXPECT_EQ(DefaultStatInfoImage().FirstDifference(&set->Stat()), -1);

    // A status record made on its own must start with the same bytes as the one reached through a
    // ParSet.
    auto stat = std::make_unique<StatInfo_>();
    EXPECT_EQ(DefaultStatInfoImage().FirstDifference(stat.get()), -1);
}

TEST(ParSetTest, ReceivedImageKeepsTheReceiversSlots)
{
    auto sender = std::make_unique<ParSet>();
    sender->decoder_level = 25;
    sender->sources[3].card_type = 1000;
    // A foreign image carries the sender's process-local words; the receiver must not take them.
    sender->load_doc_slot = 0xDEADBEEF;
    sender->save_doc_slot = 0xFEEDFACE;
    sender->stat_info_slot = 0xBAADF00D;

    auto receiver = std::make_unique<ParSet>();
    // The address is taken before the assignment, so that the later check notices if the status
    // record was replaced.
    StatInfo_* ownStatus = &receiver->Stat();
    receiver->AssignImage(sender->Image());

    // The sender's three slot values are all nonzero, so a slot taken over from it cannot pass for
    // the expected 0.
    EXPECT_EQ(receiver->load_doc_slot, 0u);
    EXPECT_EQ(receiver->save_doc_slot, 0u);
    EXPECT_EQ(receiver->stat_info_slot, 0u);
    EXPECT_EQ(&receiver->Stat(), ownStatus);
    EXPECT_EQ(receiver->decoder_level, 25);
    EXPECT_EQ(receiver->sources[3].card_type, 1000);
    // Every other byte is the sender's.
    receiver->load_doc_slot = sender->load_doc_slot;
    receiver->save_doc_slot = sender->save_doc_slot;
    receiver->stat_info_slot = sender->stat_info_slot;
    // This holds only once the three slots have been made equal above. Comparing the whole image
    // also covers the fields that this test does not name.
    EXPECT_EQ(std::memcmp(&receiver->Image(), &sender->Image(), sizeof(ParSetImage)), 0);
}

TEST(ParSetTest, CopiesOwnTheirStatusRecords)
{
    auto working = std::make_unique<ParSet>();
    working->Stat().no_capture_device = 0;
    working->cc_channel = 3;

    // The copy constructor must create a second status record with the same contents, not share
    // the first.
    auto applied = std::make_unique<ParSet>(*working);
    EXPECT_NE(&applied->Stat(), &working->Stat());
    EXPECT_EQ(applied->Stat().no_capture_device, 0);
    EXPECT_EQ(applied->cc_channel, 3);

    working->Stat().cpu_load = 42;
    *applied = *working;
    EXPECT_EQ(applied->Stat().cpu_load, 42);
    // Changing the source after the assignment tells a copy from a shared record: with a shared
    // one the next check would read 7 instead of 42.
    working->Stat().cpu_load = 7;
    EXPECT_EQ(applied->Stat().cpu_load, 42);
}
} // namespace

// Each comparison against the field changes that it must and must not see.
TEST(ParSetTest, ComparisonsSeeExactlyTheirFields)
{
    using Change = void (*)(ParSetImage&);
    using Compare = bool (ParSet::*)(const ParSetImage&) const;
    // One row is one change, made to a copy, and one comparison called through a member pointer.
    // Rows with differs set to false pin down what a comparison must ignore.
    struct Row
    {
        const char* name;
        Change change;
        Compare compare;
        bool differs;
    };
    // Apart from layout_index, the changes flip a bit or add to the value, so they alter the field
    // whatever its default is. The two width rows show that view_rect[2] counts only in some
    // layouts: it is ignored with layout_index 0 and reported with 3.
    const Row rows[] = {
        {"freeze", [](ParSetImage& s) { s.freeze ^= 1; }, &ParSet::PictureSettingsDiffer, true},
        {"scroll_y", [](ParSetImage& s) { s.scroll_y += 3; }, &ParSet::PictureSettingsDiffer, true},
        {"cr byte", [](ParSetImage& s) { s.cr ^= 1; }, &ParSet::PictureSettingsDiffer, true},
        {"highlight_mode is no picture setting", [](ParSetImage& s) { s.highlight_mode ^= 1; }, &ParSet::PictureSettingsDiffer, false},
        {"threshold 5", [](ParSetImage& s) { s.highlight.highlight_thresholds[5] += 1; }, &ParSet::HighlightSettingsDiffer, true},
        {"highlight_sum", [](ParSetImage& s) { s.highlight.highlight_sum ^= 1; }, &ParSet::HighlightSettingsDiffer, true},
        {"highlight_redraw is no setting", [](ParSetImage& s) { s.highlight.highlight_redraw[0] ^= 1; }, &ParSet::HighlightSettingsDiffer, false},
        {"layout_modify", [](ParSetImage& s) { s.layout_modify ^= 1; }, &ParSet::LayoutDiffers, true},
        {"view_mode", [](ParSetImage& s) { s.view_mode += 1; }, &ParSet::LayoutDiffers, true},
        {"width in layout 0", [](ParSetImage& s) { s.layout_index = 0; s.view_rect[2] += 5; }, &ParSet::ViewRectDiffers, false},
        {"width in layout 3", [](ParSetImage& s) { s.layout_index = 3; s.view_rect[2] += 5; }, &ParSet::ViewRectDiffers, true},
        {"height", [](ParSetImage& s) { s.view_rect[3] += 5; }, &ParSet::ViewRectDiffers, true},
        {"position", [](ParSetImage& s) { s.view_pos[1] += 5; }, &ParSet::ViewRectDiffers, true},
        {"goniometer", [](ParSetImage& s) { s.show_goniometer ^= 1; }, &ParSet::AudioViewDiffers, true},
        {"graph_mask is no audio setting", [](ParSetImage& s) { s.graph_mask ^= 1; }, &ParSet::AudioViewDiffers, false},
        {"graph_mask", [](ParSetImage& s) { s.graph_mask ^= 1; }, &ParSet::GraphDiffers, true},
        {"vectorscope", [](ParSetImage& s) { s.show_vectorscope ^= 1; }, &ParSet::GraphDiffers, true},
        {"tab 5", [](ParSetImage& s) { s.info_tab[5].flag ^= 1; }, &ParSet::InfoTabsDiffer, true},
        {"tab title is no flag", [](ParSetImage& s) { s.info_tab[0].title[0] ^= 1; }, &ParSet::InfoTabsDiffer, false},
    };
    for (const Row& row : rows)
    {
        auto applied = std::make_unique<ParSet>();
        // Starting from a copy leaves the row's change as the only difference between the two
        // objects.
        auto set = std::make_unique<ParSet>(*applied);
        row.change(*set);
        EXPECT_EQ(((*applied).*row.compare)(*set), row.differs) << row.name;
        // An object never differs from itself; this catches a comparison that returns true
        // regardless of its input.
        EXPECT_FALSE(((*applied).*row.compare)(*applied)) << row.name;
    }
}
