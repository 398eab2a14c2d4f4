#pragma once
// The simulated card's own packer: which words of a raw frame a transfer moves (the HANC part, the
// active part or whole lines, scaled, luma only or reordered, with or without timing references) and
// how they are laid out in the caller's memory (8-bit, 10-bit packed either bit order, 16-bit;
// continuous or at a line stride). Written apart from the SDK's pixel transforms on purpose, so that
// a slip on either side shows in the tests that compare the two.
//
// Frames are 16-bit words, one 10-bit symbol each, lines in wire order starting at the EAV group.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kvapi/KvVidStd.h>

// The driver's 44-byte transfer form, decoded.
struct SdiTransferForm {
    int64_t m_Frame = 0;
    int m_StartLine = -1;  // 1-based; -1 = 1
    int m_NumLines = -1;   // -1 = to the last line
    int m_Kind = 0;        // 1 HANC part (EAV group .. SAV), 2 active part, 7 whole lines
    int m_Width = 0;       // 0 8-bit, 1 10-bit LSB first, 2 16-bit, 3 10-bit MSB first
    int m_LumaFlag = 0;    // 1: luma only
    int m_Sel1 = 0;        // kind 2: 0 C-Y, 1 luma only, 3 Y-C; kind 7: 0 or 3
    int m_Scale = 0;       // 0 full, 1 half, 2 quarter (kind 2 only)
    int m_Sel3 = 0;        // 0 no timing references, 2 or 6 with
    int m_Stride = -1;     // bytes per line, -1 = packed lines

    static SdiTransferForm FromBytes(const uint8_t* form44);
    void ToBytes(uint8_t* form44) const;
};

enum class SdiTransferCheck { Ok, InvalidArg, NotSupported };

// A transfer resolved against a standard's geometry.
struct SdiTransferPlan {
    int m_Kind = 0;
    int m_FirstLine = 1;    // 1-based source line
    int m_SourceLines = 0;  // source lines the request spans
    int m_Lines = 0;        // lines transferred (source lines / scale)
    int m_Step = 1;         // scale factor: 1, 2 or 4
    int m_Bits = 16;
    bool m_MsbFirst = false;
    bool m_EightBit = false;
    bool m_Luma = false;
    bool m_SwapPairs = false;
    bool m_TimingRefs = false;   // kind 2: timing references around each line
    bool m_AncLines = false;     // kind 1 written with timing references: lines may end early at their SAV
    int m_WordsPerLine = 0;  // words of a line's region (before timing references are added)
    int64_t m_Stride = -1;   // bytes, -1 packed
    int64_t m_Size = 0;      // bytes the transfer moves

    // Words of transferred line k, timing references included.
    int LineWords(const KvVidStdInfo& info, int k) const;
};

// Checks a form against a standard (nboSupported: the port has the most-significant-bit-first width).
SdiTransferCheck SdiPlanTransfer(const KvVidStdInfo& info, const SdiTransferForm& form, bool nboSupported,
                                 SdiTransferPlan& plan);

// Packs the planned region of a frame into dst; at most room bytes are written. Returns the bytes written.
size_t SdiPackRegion(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint16_t* frame, uint8_t* dst,
                     size_t room);
// The same from a frame given as one pointer per line (rows[0] = line 1).
size_t SdiPackRows(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint16_t* const* rows, uint8_t* dst,
                   size_t room);

// The reverse for writes into a frame: the transferred words of each line (8-bit values shifted left by
// 2) land where a read would take them from, except the words of the timing references, line numbers
// and CRCs, which stay the frame's own. HANC written with timing references (16-bit) is read line by
// line up to each SAV, the rest of the line's HANC becoming blanking, and ends at an end marker (four
// 0x3FF words per stream) or its last line. Scaled forms and timing references around active parts
// are not accepted. Returns the bytes consumed.
size_t SdiUnpackRegion(const KvVidStdInfo& info, const SdiTransferPlan& plan, const uint8_t* src, size_t size,
                       uint16_t* frame);

// What the card's serializer completes on a frame it sends: the checksum of every ANC packet in the
// HANC and VANC of each stream, then (HD) the line CRCs. The frame's timing references and line
// numbers are the card's own already.
// SD: the EDH packets of both fields (RP 165), the first carrying previousField2 (the field before,
// flagged invalid when not known), the second this frame's field 1; returns this frame's field 2
// for the next frame.
struct SdiEdhCrcs;
SdiEdhCrcs SdiSerialise(const KvVidStdInfo& info, uint16_t* frame, const SdiEdhCrcs* previousField2 = nullptr);
