#pragma once
// Raw SDI frame words: the quick check that a raw frame buffer starts and ends with the timing
// references of its standard. (MxRawSdiBuf itself, with FillBlack, is declared with the frame.)

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvSdiSymbolPtr.h>
#include <kvapi/KvapiResult.h>

// Symbol-format codes of frame-buffer transfers: 0x20 8-bit, 0x40 10-bit packed least significant bit
// first, 0x80 16-bit, 0x100 10-bit packed most significant bit first.
//
// KVAPI_OK when `buffer` holds a whole raw frame of the (single-link) standard that starts with the
// EAV of line 1 and has the EAV of the last line where the frame geometry puts it: for HD both carry
// the right line numbers, for SD the field-1 and field-2 blanking EAVs. KVAPI_E_BUF_TOO_SMALL when the
// buffer is shorter than a frame, KVAPI_E_OUT_OF_SYNC otherwise; the standard's own error when it is
// not a single-link standard, KVAPI_E_INVALID_BUF without a buffer.
KVAPI_RESULT CheckSdiFrameSync(const void* buffer, int size, int vidStd, int formatFlags);

// The line number an HD EAV at `symbol` carries (both streams must agree), or -1 when the words there
// are no EAV with a line number.
int ReadHdLineNumber(const KvSdiSymbolPtr& words, int64_t symbol);
