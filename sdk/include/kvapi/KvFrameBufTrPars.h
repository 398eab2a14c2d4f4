#pragma once
// Parameters of one frame-memory transfer: which frame, the caller's buffer, which lines and in
// which symbol format. The frame-buffer API and the frame-memory engine build these records and hand
// them to the port's frame channel.

#include <cstdint>
#include <memory>

#include "KvapiResult.h"

// Symbol formats of a transfer buffer.
inline constexpr int KV_FRAMEBUF_FMT_8B = 0x20;     // 8-bit symbols
inline constexpr int KV_FRAMEBUF_FMT_10B = 0x40;    // 10-bit symbols packed least significant bit first
inline constexpr int KV_FRAMEBUF_FMT_16B = 0x80;    // 16-bit words, 10-bit value in the low bits
inline constexpr int KV_FRAMEBUF_FMT_10BNBO = 0x100; // 10-bit symbols packed most significant bit first

// Transfer kinds (m_Kind).
inline constexpr int KV_FRAMEBUF_TR_VIDEO = 0;
inline constexpr int KV_FRAMEBUF_TR_ANC = 1;
inline constexpr int KV_FRAMEBUF_TR_RAW = 2;
inline constexpr int KV_FRAMEBUF_TR_ANC2 = 3;

class KvFrameBufTrPars
{
public:
    virtual ~KvFrameBufTrPars() = default;
    // A heap copy of the whole record (of its own class); null when memory runs out.
    virtual std::unique_ptr<KvFrameBufTrPars> Clone() const;

    KVAPI_RESULT SetTransfer(int64_t frame, void* buf, int size, int dataFormat, int startLine, int numLines);

    int64_t m_Frame = -1;
    uint8_t* m_pBuf = nullptr; // caller's buffer, 32-byte aligned
    int m_BufSize = 0;         // in: capacity in bytes; out: bytes transferred or needed
    int m_StartLine = -1;      // first line (-1 where the operation allows it)
    int m_NumLines = -1;       // -1: to the end of the area
    int m_DataFormat = KV_FRAMEBUF_FMT_10B;
    int m_Kind;

protected:
    explicit KvFrameBufTrPars(int kind) : m_Kind(kind) {}
    KvFrameBufTrPars(const KvFrameBufTrPars&) = default;
    KvFrameBufTrPars& operator=(const KvFrameBufTrPars&) = default;
};

class KvFrameBufTrParsVideo : public KvFrameBufTrPars
{
public:
    explicit KvFrameBufTrParsVideo(int field = 1, int scaling = 1, int stride = -1, int videoFormat = 0)
        : KvFrameBufTrPars(KV_FRAMEBUF_TR_VIDEO), m_Field(field), m_Scaling(scaling), m_Stride(stride),
          m_VideoFormat(videoFormat) {}
    KvFrameBufTrParsVideo(const KvFrameBufTrParsVideo&) = default;
    KvFrameBufTrParsVideo& operator=(const KvFrameBufTrParsVideo&) = default;
    std::unique_ptr<KvFrameBufTrPars> Clone() const override;

    int m_Field;       // 1 or 2
    int m_Scaling;     // 1 full, 2 half, 3 quarter
    int m_Stride;      // line stride in bytes, -1 or a multiple of 16
    int m_VideoFormat; // 0, 3 or 4
};

class KvFrameBufTrParsAnc : public KvFrameBufTrPars
{
public:
    explicit KvFrameBufTrParsAnc(int ancType = 2, int ancMode = 0)
        : KvFrameBufTrPars(KV_FRAMEBUF_TR_ANC), m_AncType(ancType), m_AncMode(ancMode) {}
    KvFrameBufTrParsAnc(const KvFrameBufTrParsAnc&) = default;
    KvFrameBufTrParsAnc& operator=(const KvFrameBufTrParsAnc&) = default;
    std::unique_ptr<KvFrameBufTrPars> Clone() const override;

    int m_AncType; // 2 HANC, 4 VANC
    int m_AncMode; // for Matrix transfers: non-zero when the area includes the timing references

protected:
    KvFrameBufTrParsAnc(int kind, int ancType, int ancMode)
        : KvFrameBufTrPars(kind), m_AncType(ancType), m_AncMode(ancMode) {}
};

class KvFrameBufTrParsRaw : public KvFrameBufTrPars
{
public:
    explicit KvFrameBufTrParsRaw(int rawMode = 0, int stride = -1)
        : KvFrameBufTrPars(KV_FRAMEBUF_TR_RAW), m_RawMode(rawMode), m_Stride(stride) {}
    KvFrameBufTrParsRaw(const KvFrameBufTrParsRaw&) = default;
    KvFrameBufTrParsRaw& operator=(const KvFrameBufTrParsRaw&) = default;
    std::unique_ptr<KvFrameBufTrPars> Clone() const override;

    int m_RawMode; // 0 UYVY order; 3 YUYV order (only 0 is accepted by the frame-buffer API)
    int m_Stride;  // line stride in bytes, -1 or a multiple of 16
};

// ANC transfer of the second form: an area may be split over two buffers (luma and chroma streams).
class KvFrameBufTrParsAnc2 : public KvFrameBufTrParsAnc
{
public:
    explicit KvFrameBufTrParsAnc2(int ancType = 2, int ancMode = 0, int ancSel = 0)
        : KvFrameBufTrParsAnc(KV_FRAMEBUF_TR_ANC2, ancType, ancMode), m_AncSel(ancSel) {}
    // The same transfer given in the first ANC form.
    explicit KvFrameBufTrParsAnc2(const KvFrameBufTrParsAnc& anc);
    KvFrameBufTrParsAnc2(const KvFrameBufTrParsAnc2&) = default;
    KvFrameBufTrParsAnc2& operator=(const KvFrameBufTrParsAnc2&) = default;
    std::unique_ptr<KvFrameBufTrPars> Clone() const override;

    int m_AncSel;              // non-zero: two streams, the second in m_pBuf2 (frame-memory PCIe ports take 0)
    uint8_t* m_pBuf2 = nullptr; // second stream's buffer
    int m_BufSize2 = 0;        // second stream's capacity or bytes
};
