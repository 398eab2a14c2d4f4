// SSE4.1 level of the named converters: the V210 packings.

#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvVectorKernels.h"

namespace PixelConversions {

void Uyvy10_V210_Sse41(const PxCnvStepArgs* args) { RunShape(args, kOneToOne, Uyvy10_V210_Vec<VSse>); }
void V210_Uyvy10_Sse41(const PxCnvStepArgs* args) { RunShape(args, kOneToOne, V210_Uyvy10_Vec<VSse>); }

} // namespace PixelConversions
