/*
 * Checks that a new data record starts empty and that its frame lookup gives null for a row
 * without a frame and for indexes outside the rows.
 */
#include <kvapi/KvMxData.h>

#include <gtest/gtest.h>

namespace {

TEST(KvMxData, NewRecordAndRowLookup)
{
    KvMxData d;
    EXPECT_EQ(d.m_Frame, 0);
    EXPECT_EQ(d.m_Phase, 0);
    EXPECT_EQ(d.m_NumSkipped, 0);
    EXPECT_TRUE(d.m_Rows.empty());
    EXPECT_EQ(d.Frame(0), nullptr);
    d.m_Rows.resize(2);
    auto* frame = reinterpret_cast<KvMxFrame*>(&d); // only compared, never used
    d.m_Rows[1].m_CurFrame = frame;
    EXPECT_EQ(d.Frame(1), frame);
    EXPECT_EQ(d.Frame(0), nullptr);
    EXPECT_EQ(d.Frame(2), nullptr);
    EXPECT_EQ(d.Frame(-1), nullptr);
}

} // namespace
