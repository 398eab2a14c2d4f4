#pragma once
// What the decoders of one analyser instance keep from frame to frame. The instance owns it; the
// handlers are process-wide functions and reach it only through the analysis buffer.

#include "decode/AncDecodeFaults.h"
#include "decode/Cc608Decoder.h"
#include "decode/EdhCrcCheck.h"

struct AncDecoderState
{
    AncDecodeFaults faults;
    EdhState edh;                 // empty when the instance starts
    Cc608Decoder cc608[2];        // 0: ST 334 caption packets (SDID 0x02), 1: CDPs (SDID 0x01)
};
