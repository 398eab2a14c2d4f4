#pragma once
// Line and rate arithmetic of the Matrix pixel formats and video standards, shared by the frame
// buffers, the line transforms and the engines.

class MxFormatMath
{
public:
    // Bytes of `pixels` pixels of one plane of a pixel format, rounded up to `alignment` (-1 none).
    // 0 for a format without a line layout here, for a negative count and for a size beyond int.
    static int GetLineNumBytes(int pixelFormat, int plane, int pixels, int alignment);
    // bytes rounded up to a multiple of alignment; unchanged for alignment -1 (or any below 1).
    static int RoundUp(int bytes, int alignment);
    // Planes of a pixel format; 0 for a format without a line layout here.
    static int GetNumPlanes(int pixelFormat);
    // Symbol-format flag of a DMA transfer in a raw pixel format (0..8): 0x20 8-bit, 0x40 10-bit
    // packed, 0x80 16-bit, 0x100 10-bit packed MSB first; -1 for another code.
    static int PxFmt2SymFmt(int pixelFormat);
    // Frames per second x 100 of a video standard; -1 outside 48..87.
    static int GetFrameRate100(int vidStd);
};
