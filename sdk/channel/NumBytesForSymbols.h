#pragma once
// Bytes of n SDI symbols in a transfer symbol format: every frame size, ring stride and transfer
// size of the channels goes through this one function.

#include <cstdint>

// Symbol formats: 32 (8-bit symbols), 64 and 256 (10-bit symbols packed), 128 (16-bit words). The
// bit count is rounded up to `granularity` bits (8 for an exact size, 64 for ring strides, 256 for
// frame-buffer slots and transfers) and given in bytes. 0 for an unknown format, a granularity that
// is not a positive multiple of 8, a negative count, or a size past int32: callers treat 0 as an
// error.
//
// Unlike the frame-memory engine's NumBitsPerSymbol, which sizes buffers and takes 8 bits for any
// code it does not know, this answers 0 for an unknown code, so that a bad format is refused here
// rather than moving a frame of the wrong size.
int32_t NumBytesForSymbols(int64_t symbols, int symbolFormat, int granularity);
