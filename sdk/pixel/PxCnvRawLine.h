#pragma once
// Moving one SDI line between the 10-bit stream of the hardware (two parts, each starting on a byte)
// and the raw section of a user frame, whose symbols are 10-bit packed, 16-bit or 8-bit. A 10-bit
// raw line starts at any even bit of a byte; 16- and 8-bit lines start on a byte and go through the
// sample-width converters chosen for the processor.
//
// Input side: (bit offset, the two parts, the raw plane). Output side: (bit offset, the raw plane,
// the two parts). Only the first line address and the symbol count of each plane are read. A part
// ends at the bit where the next one starts; bits of a last partial byte beyond the line are written
// as zero, and no byte outside the line's bits is read or written.

#include <cstdint>

#include "pixel/PxCnvStepArgs.h"

namespace PixelConversions {

using RawLineFn = void (*)(int32_t bitOffset, const PxCnvPlane* first, const PxCnvPlane* second);

void RawLineToFrame10(int32_t bitOffset, const PxCnvPlane* parts, const PxCnvPlane* raw);
void RawLineToFrame16(int32_t bitOffset, const PxCnvPlane* parts, const PxCnvPlane* raw);
void RawLineToFrame8(int32_t bitOffset, const PxCnvPlane* parts, const PxCnvPlane* raw);
void RawLineFromFrame10(int32_t bitOffset, const PxCnvPlane* raw, const PxCnvPlane* parts);
void RawLineFromFrame16(int32_t bitOffset, const PxCnvPlane* raw, const PxCnvPlane* parts);
void RawLineFromFrame8(int32_t bitOffset, const PxCnvPlane* raw, const PxCnvPlane* parts);

} // namespace PixelConversions
