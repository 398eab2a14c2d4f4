#pragma once
// Bounded text formatting and small C run-time helpers with SDK results. The formats are the
// standard C ones on every platform (use PRId64 for 64-bit integers, %ls for wide text in narrow
// output and %s for narrow text in wide output).

#include <kvapi/KvapiResult.h>

#include <cstdint>
#include <cstdio>

// Formats into size bytes (terminating zero included). KVAPI_E_INVALID_ARG for a null buffer or
// format, a negative size or text that cannot be encoded; KVAPI_E_BUF_TOO_SMALL when the result does
// not fit. After a failure the buffer holds the empty text (when it has room for one byte).
KVAPI_RESULT XpSprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same for wide text; size counts wide characters. A result that does not fit, or cannot be
// encoded, gives KVAPI_E_BUF_TOO_SMALL.
KVAPI_RESULT XpSwprintf(wchar_t* buffer, int size, const wchar_t* format, ...);

// Decimal text of value.
KVAPI_RESULT XpInt64ToStr(int64_t value, char* buffer, int size);
// Wide text to narrow (multi-byte in the current locale) and back.
KVAPI_RESULT XpWideToNarrow(char* buffer, const wchar_t* text, int size);
KVAPI_RESULT XpNarrowToWide(wchar_t* buffer, const char* text, int size);

// Leading blanks, an optional sign and decimal digits; 0 for null or no number. Saturates at the
// int64 limits.
int64_t XpStrToInt64(const char* text);
// fopen with a wide file name (converted to the multi-byte form of the current locale); null on
// failure or null arguments.
FILE* XpWfopen(const wchar_t* name, const wchar_t* mode);
// Compares at most n characters without regard to ASCII case: <0, 0, >0 like strncmp. Null texts
// sort before any text.
int XpStrnicmp(const char* a, const char* b, size_t n);
