/*
 * Turns a symbol count into a byte size in 64-bit arithmetic, and gives 0 for input it refuses.
 */
#include "channel/NumBytesForSymbols.h"

#include <climits>

namespace {

int BitsPerSymbol(int symbolFormat)
{
    switch (symbolFormat) {
    case 32:
        return 8;
    case 64:
    case 256:
        return 10;
    case 128:
        return 16;
    default:
        return 0;
    }
}

} // namespace

int32_t NumBytesForSymbols(int64_t symbols, int symbolFormat, int granularity)
{
    const int bits = BitsPerSymbol(symbolFormat);
    if (bits == 0 || granularity < 8 || granularity % 8 != 0 || symbols < 0 || symbols > INT64_MAX / bits)
        return 0;
    const int64_t totalBits = symbols * bits;
    // Rounds up without adding to totalBits first, which could overflow: 3 symbols of 10 bits are
    // 30 bits, so one 64-bit unit, 8 bytes.
    const int64_t units = totalBits / granularity + (totalBits % granularity != 0 ? 1 : 0);
    const int64_t bytesPerUnit = granularity / 8;
    if (units > INT32_MAX / bytesPerUnit)
        return 0;
    return static_cast<int32_t>(units * bytesPerUnit);
}
