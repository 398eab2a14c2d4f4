/*
 * Checks the defaults of the transfer parameter records, their duplication through the base class
 * and the step from the first ANC form to the second. The records are filled by their constructors
 * and SetTransfer, then read back field by field.
 */
#include <kvapi/KvFrameBufTrPars.h>

#include <gtest/gtest.h>

namespace {

TEST(KvFrameBufTrPars, DefaultsAndKinds)
{
    KvFrameBufTrParsVideo v;
    KvFrameBufTrParsAnc a;
    KvFrameBufTrParsRaw r;
    KvFrameBufTrParsAnc2 a2(4, 1, 1);
    EXPECT_EQ(v.m_Frame, -1);
    EXPECT_EQ(v.m_pBuf, nullptr);
    EXPECT_EQ(v.m_BufSize, 0);
    EXPECT_EQ(v.m_StartLine, -1);
    EXPECT_EQ(v.m_NumLines, -1);
    EXPECT_EQ(v.m_Kind, 0);
    EXPECT_EQ(v.m_Field, 1);
    EXPECT_EQ(v.m_Stride, -1);
    EXPECT_EQ(a.m_Kind, 1);
    EXPECT_EQ(a.m_AncMode, 0);
    EXPECT_EQ(r.m_Kind, 2);
    EXPECT_EQ(r.m_RawMode, 0);
    EXPECT_EQ(a2.m_Kind, 3);
    EXPECT_EQ(a2.m_AncType, 4);
    EXPECT_EQ(a2.m_AncSel, 1);
    EXPECT_EQ(a2.m_pBuf2, nullptr);
    EXPECT_EQ(a2.m_BufSize2, 0);
}

TEST(KvFrameBufTrPars, SetTransferAndCloneKeepEveryField)
{
    // Static storage gives both records a real address to carry; the test compares pointers and
    // does not touch the bytes.
    alignas(32) static uint8_t buf[64];
    KvFrameBufTrParsVideo v(2, 3, 4096, 4);
    // The frame number needs more than 32 bits, so a narrowing on the way would show.
    EXPECT_EQ(v.SetTransfer(123456789012LL, buf, 64, 0x80, 21, 540), KVAPI_OK);
    // Cloning through the base proves that the virtual call picks the derived copy.
    const KvFrameBufTrPars& base = v;
    std::unique_ptr<KvFrameBufTrPars> c = base.Clone();
    ASSERT_NE(c, nullptr);
    // The kind has to be right before the static_cast below is valid.
    ASSERT_EQ(c->m_Kind, 0);
    const auto& cv = static_cast<const KvFrameBufTrParsVideo&>(*c);
    EXPECT_EQ(cv.m_Frame, 123456789012LL);
    EXPECT_EQ(cv.m_pBuf, buf);
    EXPECT_EQ(cv.m_BufSize, 64);
    EXPECT_EQ(cv.m_DataFormat, 0x80);
    EXPECT_EQ(cv.m_StartLine, 21);
    EXPECT_EQ(cv.m_NumLines, 540);
    EXPECT_EQ(cv.m_Field, 2);
    EXPECT_EQ(cv.m_Scaling, 3);
    EXPECT_EQ(cv.m_Stride, 4096);
    EXPECT_EQ(cv.m_VideoFormat, 4);

    KvFrameBufTrParsAnc2 a2(4, 1, 1);
    // The second buffer exists only in the derived record, so a copy made as the base would lose
    // it.
    a2.m_pBuf2 = buf + 32;
    a2.m_BufSize2 = 32;
    std::unique_ptr<KvFrameBufTrPars> c2 = static_cast<const KvFrameBufTrPars&>(a2).Clone();
    ASSERT_EQ(c2->m_Kind, 3);
    const auto& ca2 = static_cast<const KvFrameBufTrParsAnc2&>(*c2);
    EXPECT_EQ(ca2.m_pBuf2, buf + 32);
    EXPECT_EQ(ca2.m_BufSize2, 32);
    EXPECT_EQ(ca2.m_AncMode, 1);
}

TEST(KvFrameBufTrPars, SecondAncFormFromTheFirst)
{
    KvFrameBufTrParsAnc a(4, 3);
    a.SetTransfer(7, nullptr, 0, 0x40, 1, 20);
    KvFrameBufTrParsAnc2 a2(a);
    EXPECT_EQ(a2.m_Kind, 3);
    EXPECT_EQ(a2.m_AncType, 4);
    EXPECT_EQ(a2.m_AncMode, 3);
    EXPECT_EQ(a2.m_AncSel, 0);
    EXPECT_EQ(a2.m_Frame, 7);
    EXPECT_EQ(a2.m_NumLines, 20);
}

} // namespace
