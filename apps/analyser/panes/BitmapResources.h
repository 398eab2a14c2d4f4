#pragma once
// The bitmaps embedded in the engine (Windows BMP images, found by resource id) and the reading of
// their headers. Headers are checked before any pixel is read.

#include <cstddef>
#include <cstdint>

struct BitmapResource
{
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The embedded image of an id; empty when there is none.
BitmapResource FindBitmapResource(int id);

struct BmpInfo
{
    int32_t header_size = 0;
    int32_t width = 0;
    int32_t height = 0;      // absolute value
    bool top_down = false;   // negative height in the file
    int32_t bits = 0;        // 24 or 32
    size_t row_bytes = 0;    // padded to 4 bytes
    const uint8_t* pixels = nullptr;
};

// Reads a BMP's headers: uncompressed 24- or 32-bit, sizes 1..16,384, pixels wholly inside the
// image. False for anything else.
bool ReadBmp(const uint8_t* data, size_t size, BmpInfo& info);
