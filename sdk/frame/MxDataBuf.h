#pragma once
// Matrix data buffers: one piece of one frame (the raw SDI words of a row, one field of its picture,
// one audio channel, or one HANC or VANC area). A buffer knows the piece's layout, computes the
// memory it needs, takes that memory from the frame's collection, lays its planes or streams over it
// and fills the transfer parameters through which a port moves the piece by DMA.
//
// Most buffers describe storage inside the public frame: they point at the frame's raw section,
// video plane set or audio channel record and fill it in place, so the application sees the result
// without a copy. Life cycle: created (0) -> Init -> initialised (1) -> Allocate -> storage
// attached (2). A buffer is never initialised twice.

#include <cstdint>
#include <memory>
#include <vector>

#include <kvapi/KvFrameBufTrPars.h>
#include <kvapi/KvMxFrame.h>
#include <kvapi/KvMxFramePieceProps.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "frame/MxRefCountObject.h"

class IMxFrame;
class MxFramePropsSdi;
class MxVidStdPropsSdi;

// Buffer kinds.
inline constexpr int MX_DATABUF_RAW = 1;
inline constexpr int MX_DATABUF_VIDEO = 2;
inline constexpr int MX_DATABUF_AUDIO = 3;
inline constexpr int MX_DATABUF_ANC = 4;

// Buffer states.
inline constexpr int MX_DATABUF_CREATED = 0;
inline constexpr int MX_DATABUF_INITIALISED = 1;
inline constexpr int MX_DATABUF_ATTACHED = 2;

// A reader or writer an action registered on a buffer.
struct MxBufUser
{
    int m_Tag = 0;       // first line or tag
    int m_NumLines = -1; // -1: the whole buffer
    int m_Mode = 0;      // 1 reader, 2 writer
};

// Bits of one symbol of a transfer symbol format: 16 for 0x80, 10 for 0x40 or 0x100, else 8.
int NumBitsPerSymbol(int symbolFormat);

class MxDataBuf : public MxRefCountObject
{
public:
    // Writes the buffer's storage into transfer parameters of the matching kind.
    virtual KVAPI_RESULT FillTransfer(KvFrameBufTrPars* pars, bool forWrite) = 0;
    // Lays the buffer out over `size` bytes at `address` (both non-zero), or detaches the layout.
    // KVAPI_E_BUF_TOO_SMALL when the storage is smaller than the layout.
    virtual KVAPI_RESULT AttachStorage(uint8_t* address, int size) = 0;

    // Takes the buffer's size (rounded up to its alignment) from the frame's collection and attaches it.
    KVAPI_RESULT Allocate(IMxFrame* frame);
    // Registers a reader (1) or writer (2); mode 0 registers nothing. False on a conflict: a writer
    // and any other user, or a reader and a writer, where either covers the whole buffer.
    bool AddUser(int mode, int tag, int numLines);
    bool CanAddUser(int mode, int numLines) const;
    // State 2 without storage of its own (the descriptor points into another buffer's storage).
    void MarkAttached() { m_State = MX_DATABUF_ATTACHED; }

    int GetKind() const { return m_Kind; }
    int GetState() const { return m_State; }
    int GetSize() const { return m_Size; }
    int GetAlignment() const { return m_Alignment; }
    const std::vector<MxBufUser>& GetUsers() const { return m_Users; }

protected:
    explicit MxDataBuf(int kind) : m_Kind(kind) {}
    // Byte count of a layout, or -1 when it does not fit an int.
    static int ToSize(int64_t bytes);
    // The sum of n part sizes (planes, streams); -1 when a part or the sum does not fit.
    template <typename PartBytes>
    static int SumSizes(int n, PartBytes part)
    {
        int64_t total = 0;
        for (int i = 0; i < n; ++i)
        {
            const int64_t b = part(i);
            if (b < 0)
                return -1;
            total += b;
        }
        return ToSize(total);
    }
    // Ends a successful Init: size known, state 1.
    KVAPI_RESULT FinishInit(int size);

    const int m_Kind;
    int m_State = MX_DATABUF_CREATED;
    int m_Size = 0;
    int m_Alignment = 32;
    std::vector<MxBufUser> m_Users;
};

class MxDataBufRawSdi : public MxDataBuf
{
public:
    // Over the frame's raw section, or over an owned descriptor when `raw` is null.
    MxDataBufRawSdi(MxRawSdiBuf* raw, int link);

    // From the row's raw settings (raw pixel format 0..6, first line, lines, line alignment) for a
    // picture of `linkCount` links of the geometry.
    KVAPI_RESULT Init(const KvMxRawConfig& raw, const MxFramePropsSdi& props, int linkCount);
    KVAPI_RESULT InitFromTransfer(const KvFrameBufTrParsRaw& pars, const MxFramePropsSdi& props, int linkCount);
    KVAPI_RESULT FillTransfer(KvFrameBufTrPars* pars, bool forWrite) override;
    KVAPI_RESULT AttachStorage(uint8_t* address, int size) override;
    // This buffer's lines lie inside the other's.
    bool IsWithin(const MxDataBufRawSdi& other) const;

    static int ComputeSize(const MxRawSdiBuf& raw, int alignment);
    MxRawSdiBuf* GetRaw() const { return m_pRaw; }
    int GetLink() const { return m_Link; }

private:
    MxRawSdiBuf* m_pRaw;
    int m_Link;
    std::unique_ptr<MxRawSdiBuf> m_pOwnedRaw;
};

class MxDataBufVideo : public MxDataBuf
{
public:
    // Field 1 or 2, over the frame's plane set or an owned one when `video` is null.
    MxDataBufVideo(int field, MxVideoBuf* video, int link);

    // From the row's video settings and the picture of the standard in their pixel format.
    KVAPI_RESULT Init(const KvMxVideoConfig& video, const KvMxVideoProps& props);
    KVAPI_RESULT InitFromTransfer(const KvFrameBufTrParsVideo& pars, const MxVidStdPropsSdi& props);
    // Lines packed with 16-byte strides, for the format, width and height already in the plane set.
    KVAPI_RESULT InitPacked();
    KVAPI_RESULT FillTransfer(KvFrameBufTrPars* pars, bool forWrite) override;
    KVAPI_RESULT AttachStorage(uint8_t* address, int size) override;
    bool IsWithin(const MxDataBufVideo& other) const;

    static int ComputeSize(const MxVideoBuf& video, int alignment);
    MxVideoBuf* GetVideo() const { return m_pVideo; }
    int GetField() const { return m_Field; }
    int GetLink() const { return m_Link; }
    int GetResolutionClass() const { return m_ResClass; } // 1 SD, 2 HD, 3 2160 lines

    bool m_Line21 = false; // one-line buffer of line 21 (525-line line data)
    bool m_Wss = false;    // one-line buffer of the WSS line (625-line line data)

private:
    MxVideoBuf* m_pVideo;
    int m_Link;
    int m_ResClass = 0;
    int m_Field;
    std::unique_ptr<MxVideoBuf> m_pOwnedVideo;
};

class MxDataBufAudio : public MxDataBuf
{
public:
    // Over the frame's channel record, or an owned one when `channel` is null.
    explicit MxDataBufAudio(KvMxAudioChannel* channel);

    // Takes the channel entry's values and sizes the samples from the geometry's largest 48 kHz
    // cadence count when the channel is extracted or its packet mode is 0.
    KVAPI_RESULT Init(int channelIndex, const KvMxRowConfigChannel& entry, const MxFramePropsSdi& props);
    // Audio never moves by DMA: KVAPI_E_NOT_SUPPORTED.
    KVAPI_RESULT FillTransfer(KvFrameBufTrPars* pars, bool forWrite) override;
    KVAPI_RESULT AttachStorage(uint8_t* address, int size) override;

    static int ComputeSize(const MxFramePropsSdi& props, int alignment);
    KvMxAudioChannel* GetChannel() const { return m_pChannel; }

    bool m_Extract = false;  // receive: samples are taken into this channel
    int m_PacketMode = 1;    // receive: 1 keeps the group's packets listed; transmit: non-zero = not embedded
    int m_DeliveryMode = 1;  // receive: V = 1 samples kept when not 0; transmit: 1 = samples are subframe words

private:
    KvMxAudioChannel* m_pChannel;
    std::unique_ptr<KvMxAudioChannel> m_pOwnedChannel;
};

// One stream of an ANC area (SD: one; HD: 0 luma, 1 chroma).
struct MxAncStream
{
    uint8_t* m_pData = nullptr;
    int m_Capacity = 0;   // bytes
    int m_NumSymbols = 0; // symbols held

    // The stream as 16-bit words (the 16-bit formats the parser and builder work on).
    uint16_t* Words() const { return reinterpret_cast<uint16_t*>(m_pData); }
    int CapacityWords() const { return m_Capacity / 2; }
};

class MxDataBufAnc : public MxDataBuf
{
public:
    MxDataBufAnc() : MxDataBuf(MX_DATABUF_ANC) {}

    // The HANC (area kind 2) or VANC (area kind 4) area of a link from a frame piece.
    KVAPI_RESULT InitHanc(const KvMxFramePieceProps& piece, int index);
    KVAPI_RESULT InitVanc(const KvMxFramePieceProps& piece, int index);
    // The same area as `other` in another pixel format, with or without the timing references.
    KVAPI_RESULT InitFrom(const MxDataBufAnc& other, int pixelFormat, int timingRefs);
    KVAPI_RESULT InitFromTransfer(const KvFrameBufTrParsAnc2& pars, const MxFramePropsSdi& props, int index);
    KVAPI_RESULT FillTransfer(KvFrameBufTrPars* pars, bool forWrite) override;
    KVAPI_RESULT AttachStorage(uint8_t* address, int size) override;

    // Symbols held after a transfer or a build, spread over the streams.
    void SetDataSize(int numSymbols);
    int GetDataSize() const;
    bool IsSameArea(const MxDataBuf& other) const;
    int GetStreamSize(int stream) const;
    int ComputeSize() const;

    MxAncStream m_Streams[2];
    int m_NumStreams = 0;
    int m_PixelFormat = -1;
    int m_AreaKind = 0;       // 2 HANC, 4 VANC
    int m_StartLine = -1;
    int m_NumLines = 0;
    int m_TimingRefs = 0;     // non-zero: the area holds the timing references too
    int m_Index = -1;         // the link of a HANC area
    int m_SymbolsPerLine = -1; // over all streams

private:
    KVAPI_RESULT InitFromPiece(const KvMxFramePieceProps& piece, int index);
    KVAPI_RESULT SetStreams(int pixelFormat);
};
