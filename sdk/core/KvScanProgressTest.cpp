// Scan-progress events and stream selections in their compact XML form: the names and order the
// service uses (checked with libxml2), the defaults, round trips and reads that must change nothing.

#include <kvapi/KvScanProgress.h>

#include <gtest/gtest.h>

#include <string>

#include "core/XmlPeerTestSupport.h"

using namespace Kvapi;

namespace {

// Writes the record and describes what libxml2 parsed from it, so expectations do not depend on
// the spacing or quoting of the raw text.
template <class T>
std::string Described(const T& r)
{
    std::u16string text;
    EXPECT_EQ(r.ToXml(text), KVAPI_OK);
    return ParsedByLibxml(text);
}

// The frequency, event, flag and result all differ from their defaults, so a field lost in a round
// trip cannot go unnoticed.
KvBlindScanProgress Found()
{
    KvBlindScanProgress p;
    p.m_Frequency = 11727000000;
    p.m_EventCode = 3;
    p.m_ChannelFound = true;
    p.m_Result = 4;
    // The type is set before DvbS() is dereferenced, so that there are DVB-S parameters to fill.
    p.m_DemodPars.SetModType(0);
    *p.m_DemodPars.DvbS() = {4, 0x30, 27500000};
    return p;
}

}  // namespace

TEST(KvScanProgress, Defaults)
{
    const KvBlindScanProgress b;
    EXPECT_EQ(b.m_Frequency, -1);
    EXPECT_EQ(b.m_EventCode, 2);
    EXPECT_FALSE(b.m_ChannelFound);
    EXPECT_EQ(b.m_Result, 0);
    EXPECT_EQ(b.m_DemodPars, KvDemodPars());
    const KvSpectrumScanProgress s;
    EXPECT_EQ(s.m_Frequency, -1);
    EXPECT_EQ(s.m_Level, 0);
    EXPECT_EQ(s.m_EventCode, 2);
    EXPECT_EQ(s.m_Result, 0);
}

TEST(KvScanProgress, DocumentsAsTheServiceWritesThem)
{
    // Flags are written as 1 and numbers in decimal, so 0x30 appears as 48.
    EXPECT_EQ(Described(Found()), "BSprog(evnt=3,chf=1,res=4,frq=11727000000){KvDemodPars(mod=0){S(cr=4,inv=48,symb=27500000)}}");
    // The record's initializer order is frequency, level, event, result, which is not the order of
    // the written attributes.
    EXPECT_EQ(Described(KvSpectrumScanProgress{474000000, -523, 3, 0}), "SPSprog(evnt=3,res=0,frq=474000000,lvl=-523)");
    EXPECT_EQ(Described(DvbC2Sel{1, 2, 3}), "c2sel(did=1,pid=2,cid=3)");
    EXPECT_EQ(Described(DvbT2Sel{4, -1}), "t2sel(pid=4,cid=-1)");
}

TEST(KvScanProgress, ReadBack)
{
    std::u16string text;
    const KvBlindScanProgress found = Found();
    ASSERT_EQ(found.ToXml(text), KVAPI_OK);
    KvBlindScanProgress b;
    ASSERT_EQ(b.FromXml(text), KVAPI_OK);
    EXPECT_EQ(b, found);

    // The frequency is 64-bit and saturates there; the other numbers at 32 bits.
    KvSpectrumScanProgress s;
    // The attributes are in reverse order and one value has a leading blank, and both are
    // accepted. 4294967296 is 2^32, which would read as 0 if it were cut to 32 bits.
    ASSERT_EQ(s.FromXml(u"<SPSprog lvl=\" -12\" frq=\"99999999999999999999\" res=\"4294967296\" evnt=\"2\"/>"), KVAPI_OK);
    EXPECT_EQ(s.m_Frequency, INT64_MAX);
    EXPECT_EQ(s.m_Result, INT32_MAX);
    EXPECT_EQ(s.m_Level, -12);

    DvbC2Sel c2;
    ASSERT_EQ(c2.FromXml(u"<c2sel cid=\"3\" pid=\"2\" did=\"1\"/>"), KVAPI_OK);
    EXPECT_EQ(c2, (DvbC2Sel{1, 2, 3}));
    DvbT2Sel t2;
    ASSERT_EQ((DvbT2Sel{7, 8}.ToXml(text)), KVAPI_OK);
    ASSERT_EQ(t2.FromXml(text), KVAPI_OK);
    EXPECT_EQ(t2, (DvbT2Sel{7, 8}));
}

TEST(KvScanProgress, FailedReadsLeaveTheRecordAsItWas)
{
    // A filled record, so that a partial write or a reset to defaults would both be seen.
    const KvBlindScanProgress held = Found();
    // A wrong element, a missing or empty attribute, and missing parameters give the internal
    // error. Parameters that are present but fail pass on their own error code.
    const struct {
        const char* what;
        const char16_t* text;
        KVAPI_RESULT expected;
    } bs[] = {
        {"no element", u"<SPSprog evnt=\"1\" res=\"0\" frq=\"1\" lvl=\"1\"/>", KVAPI_E_INTERNAL},
        {"no frq", u"<BSprog evnt=\"1\" chf=\"1\" res=\"0\"><KvDemodPars mod=\"-1\"/></BSprog>", KVAPI_E_INTERNAL},
        {"empty chf", u"<BSprog evnt=\"1\" chf=\"\" res=\"0\" frq=\"5\"><KvDemodPars mod=\"-1\"/></BSprog>", KVAPI_E_INTERNAL},
        {"no parameters", u"<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"5\"/>", KVAPI_E_INTERNAL},
        {"parameters fail", u"<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"5\"><KvDemodPars mod=\"14\"/></BSprog>",
         KVAPI_E_INVALID_MODTYPE},
    };
    for (const auto& c : bs) {
        // Starts each case from a fresh copy, so one failure cannot hide behind another.
        KvBlindScanProgress b = held;
        EXPECT_EQ(b.FromXml(c.text), c.expected) << c.what;
        EXPECT_EQ(b, held) << c.what;
    }
    const KvSpectrumScanProgress sHeld{5, 6, 7, 8};
    KvSpectrumScanProgress s = sHeld;
    // Three valid attributes come with a missing lvl, and none of the three may be stored.
    EXPECT_EQ(s.FromXml(u"<SPSprog evnt=\"1\" res=\"0\" frq=\"1\"/>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(s, sHeld);
    DvbC2Sel c2{1, 2, 3};
    EXPECT_EQ(c2.FromXml(u"<c2sel did=\"9\" pid=\"9\"/>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(c2, (DvbC2Sel{1, 2, 3}));
    DvbT2Sel t2{1, 2};
    EXPECT_EQ(t2.FromXml(u"<t2sel pid=\"9\" cid=\"\"/>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(t2, (DvbT2Sel{1, 2}));
}

TEST(KvScanProgress, ParametersWithoutTheFormCannotBeWritten)
{
    KvBlindScanProgress b;
    // A modulation type with no XML form makes the write fail. The output string must then keep
    // its old text and not hold half a document.
    b.m_DemodPars.SetModType(53);
    std::u16string text = u"unchanged";
    EXPECT_EQ(b.ToXml(text), KVAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(text, u"unchanged");
}
