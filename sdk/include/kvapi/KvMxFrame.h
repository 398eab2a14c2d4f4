#pragma once
// The frame a Matrix callback receives for one row and one frame time: status, video standard,
// time-of-day stamp and four optional sections (raw SDI words, the picture of each field, the embedded
// audio channels and the ancillary data). The engines build and own the frames; an application reads
// the sections and may edit the ancillary packets while it holds the frame inside its callback.

#include <cstdint>
#include <vector>

#include "KvFixedVector.h"
#include "KvFraction.h"
#include "KvMxAncPacket.h"
#include "KvMxAudioChannel.h"
#include "KvapiResult.h"

// Frame status (m_Status). 0: the frame holds data; 5: no input signal (no standard detected).
inline constexpr int KV_FRMSTATUS_SKIPPED = 1;
inline constexpr int KV_FRMSTATUS_DISABLED = 2;
inline constexpr int KV_FRMSTATUS_DUPLICATE = 3;
inline constexpr int KV_FRMSTATUS_LATE = 4;
inline constexpr int KV_FRMSTATUS_NO_SIGNAL = 6; // no signal of the row's standard
inline constexpr int KV_FRMSTATUS_DEV_DISCONNECTED = 7;
inline constexpr int KV_FRMSTATUS_ERROR_INTERNAL = 8;

// Ancillary areas and data streams of the ANC operations.
inline constexpr int KV_ANC_HANC = 2;
inline constexpr int KV_ANC_VANC = 4;

// Raw SDI words of the selected lines.
struct MxRawSdiBuf
{
    uint8_t* m_pData = nullptr;
    int m_Size = 0;          // bytes
    int m_Stride = -1;       // bytes per line; -1 (or 0): lines packed back to back
    int m_StartLine = -1;    // first frame line, 1-based
    int m_NumLines = 0;
    int m_SymbolFormat = -1; // 0 8-bit, 1 10-bit packed LSB first, 2 16-bit, 3 10-bit packed MSB first,
                             // 4..6 the same widths in YUYV order
    int m_PixelsPerLine = 0; // half the symbols per line (2640 for 1080i50)
    int m_NumLinesXfer = 0;  // lines of the transfer

    // Writes a complete black SDI frame of the standard into the buffer (defined with the
    // raw-frame writers of the frame model).
    KVAPI_RESULT FillBlack(int flag, int vidStd, int linkStd);
};

// One plane of a field's picture.
struct MxVideoPlane
{
    uint8_t* m_pData = nullptr;
    int m_Size = -1;         // bytes, -1 unset
    int m_Component = -1;    // component code of the pixel format
    int m_Width = 0;         // symbols per line
    int m_BitsPerSymbol = 0;
    int m_Stride = -1;       // bytes per line; -1: lines packed back to back
    int m_StartLine = 0;     // first line, 1-based within the field
    int m_NumLines = 0;
};

// The picture of one field.
struct MxVideoBuf
{
    MxVideoPlane m_Planes[3];
    int m_NumPlanes = 0;
    int m_PixelFormat = -1; // MxPixelFormat code, -1 none
    int m_Scaling = 1;      // divisor: 1 full size, 2 half, 4 quarter
    int m_Width = 0;        // pixels after scaling
    int m_Height = 0;       // lines after scaling

    // Fills every line of every plane with colour 0 black, 1 red, 2 green, 3 blue or 4 white.
    KVAPI_RESULT Fill(int colour);
};

// An SD VBI line captured as a bit string (720 bits, bit i in byte i / 8 at bit i mod 8).
struct MxSdLineData
{
    uint8_t m_Bits[90] = {};
    uint8_t m_Present = 0;
    int m_Line = -1;
};

// A teletext line sliced from an SD VBI line (first received bit in bit 0 of byte 0).
struct MxTeletextLine
{
    int m_Line = 0;
    uint8_t m_Data[42] = {};
};

// Per-field records the engines fill from line 21 and the wide-screen signalling line.
struct MxLine21Data
{
    int m_Byte1 = 0;
    int m_Byte2 = 0;
    int m_Valid = 0;
};
struct MxWssData
{
    uint16_t m_Bits = 0;
    uint8_t m_NumBits = 0;
};

class MxRowConfig;

class KvMxFrame
{
public:
    KvMxFrame(const KvMxFrame&) = delete;
    KvMxFrame& operator=(const KvMxFrame&) = delete;

    // Adds a packet to the HANC (kind 2) or VANC (kind 4) list of a link; the words are copied into
    // the frame's ancillary memory. Needs a row whose first ANC kind is in mode 0.
    virtual KVAPI_RESULT AncAddPacket(const KvMxAncPacket& packet, int kind, int stream, int link) = 0;
    // Marks the matching packets for deletion (mode 1) or to be dropped (mode 2). numLines -1: to the last line.
    virtual KVAPI_RESULT AncDelPacket(int did, int sdid, int firstLine, int numLines, int kind, int stream,
                                      int mode, int link) = 0;
    // Copies the descriptors of the matching packets; count is the array's capacity on entry and the
    // number of matches on return. With a null array it only counts. did/sdid -1: any; kinds 2, 4 or 6.
    virtual KVAPI_RESULT AncGetPacket(int did, int sdid, KvMxAncPacket* packets, int& count, int kinds,
                                      int stream, int link, int firstLine, int numLines) = 0;
    virtual ~KvMxFrame();

    // Stores the time of day and its count of 54 MHz ticks.
    void SetTimestamp(const KvTimeNs& t);

    MxRowConfig* m_pRowConfig = nullptr; // the row's resolved configuration; one reference held
    int m_Status = 0;
    int m_VidStd = -1;
    void* m_pReserved = nullptr;
    bool m_ReservedFlag = false;
    bool m_TimeValid = false;
    int64_t m_TimeTicks = 0; // 54 MHz ticks
    KvTimeNs m_TimeOfDay;
    bool m_RawValid = false;
    int m_RawFormat = 0;
    MxRawSdiBuf m_Raw;
    bool m_VideoValid = false;
    MxVideoBuf m_Video[2]; // field 1, field 2 (empty for progressive standards)
    bool m_AudioValid = false;
    KvFixedVector<KvMxAudioChannel> m_AudioChannels;
    KvFixedVector<KvMxAudioService> m_AudioServices;
    bool m_AncValid = false;
    MxSdLineData m_SdLineData[2];
    MxLine21Data m_Line21[2];
    MxWssData m_Wss[2];
    std::vector<MxTeletextLine> m_Teletext;

protected:
    KvMxFrame();
};
