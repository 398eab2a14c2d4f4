/*
 * Fills in and duplicates the parameter records that describe one frame buffer transfer. Each
 * Clone override copy-constructs its own concrete type, so a caller holding only a base reference
 * still gets the derived fields. The copy belongs to the returned pointer, which is null when the
 * allocation fails, and it refers to the same transfer buffer as the original.
 */
#include <kvapi/KvFrameBufTrPars.h>

#include <new>

namespace {

template <typename T>
std::unique_ptr<KvFrameBufTrPars> CloneOf(const T& self)
{
    return std::unique_ptr<KvFrameBufTrPars>(new (std::nothrow) T(self));
}

// The base has no public constructor; its clone goes through a local subclass that adds nothing.
struct PlainTrPars : KvFrameBufTrPars
{
    explicit PlainTrPars(const KvFrameBufTrPars& other) : KvFrameBufTrPars(other) {}
};

} // namespace

std::unique_ptr<KvFrameBufTrPars> KvFrameBufTrPars::Clone() const
{
    return std::unique_ptr<KvFrameBufTrPars>(new (std::nothrow) PlainTrPars(*this));
}

// Stores the values unchecked, so the result is KVAPI_OK even for a null buffer.
KVAPI_RESULT KvFrameBufTrPars::SetTransfer(int64_t frame, void* buf, int size, int dataFormat, int startLine,
                                           int numLines)
{
    m_Frame = frame;
    m_pBuf = static_cast<uint8_t*>(buf);
    m_BufSize = size;
    m_DataFormat = dataFormat;
    m_StartLine = startLine;
    m_NumLines = numLines;
    return KVAPI_OK;
}

std::unique_ptr<KvFrameBufTrPars> KvFrameBufTrParsVideo::Clone() const { return CloneOf(*this); }
std::unique_ptr<KvFrameBufTrPars> KvFrameBufTrParsAnc::Clone() const { return CloneOf(*this); }
std::unique_ptr<KvFrameBufTrPars> KvFrameBufTrParsRaw::Clone() const { return CloneOf(*this); }
std::unique_ptr<KvFrameBufTrPars> KvFrameBufTrParsAnc2::Clone() const { return CloneOf(*this); }

// The base is built with the second form's kind, so the common fields must be taken over one by
// one.
KvFrameBufTrParsAnc2::KvFrameBufTrParsAnc2(const KvFrameBufTrParsAnc& anc)
    : KvFrameBufTrParsAnc(KV_FRAMEBUF_TR_ANC2, anc.m_AncType, anc.m_AncMode), m_AncSel(0)
{
    m_Frame = anc.m_Frame;
    m_pBuf = anc.m_pBuf;
    m_BufSize = anc.m_BufSize;
    m_StartLine = anc.m_StartLine;
    m_NumLines = anc.m_NumLines;
    m_DataFormat = anc.m_DataFormat;
}
