/*
 * Turns a pair of picture format codes into one conversion call on an MxTransform object. A pair
 * is looked up in a table that yields a slot number, and that number selects both the plane
 * requirements and the method to run, so the tables and the switch have to stay in step. Arguments
 * are checked between lookup and call: plane counts first, then the number of lines, then the data
 * pointers. A refused call therefore returns before the transform has been entered.
 */
#include "pixel/MxTransformSameSize.h"

#include <algorithm>

#include <kvapi/MxPixelFormat.h>

#include "video/MxFormatMath.h"
#include "pixel/MxTransform.h"

namespace Hlm1_0 {

namespace {

using F = MxPixelFormat;

// One row of the lookup table. Several rows may share a slot, but a slot has to be a valid index
// into kSlotArgs and have a case in Run.
struct PairSlot {
    F src;
    F dst;
    int slot;
};

// Every supported pair; the slots of a Uyvy pair serve the matching Yuyv pair because they treat
// samples by position.
constexpr PairSlot kPairs[] = {
    {F::Uyvy8, F::Uyvy8, 10},        {F::Uyvy8, F::Yuyv8, 16},          {F::Uyvy8, F::Y8, 28},
    {F::Uyvy8, F::Yuv422P8, 26},     {F::Uyvy8, F::Yuv422P2_8, 19},     {F::Uyvy8, F::Yuv420P2_8, 21},
    {F::Uyvy8, F::Bgr8, 33},         {F::Uyvy8, F::Bgrx8, 35},

    {F::Uyvy10, F::Uyvy8, 7},        {F::Uyvy10, F::Uyvy10, 11},        {F::Uyvy10, F::Uyvy16, 8},
    {F::Uyvy10, F::Uyvy10Nbo, 9},    {F::Uyvy10, F::Yuyv8, 2},          {F::Uyvy10, F::Yuyv10, 17},
    {F::Uyvy10, F::Yuyv16, 3},       {F::Uyvy10, F::Yuv420P2_8, 22},    {F::Uyvy10, F::Bgr8, 34},
    {F::Uyvy10, F::Bgrx8, 36},       {F::Uyvy10, F::V210, 38},

    {F::Uyvy16, F::Uyvy8, 5},        {F::Uyvy16, F::Uyvy10, 6},         {F::Uyvy16, F::Uyvy16, 12},
    {F::Uyvy16, F::Yuyv16, 18},      {F::Uyvy16, F::Y8, 4},             {F::Uyvy16, F::Y16, 29},
    {F::Uyvy16, F::Yuv422P16, 27},   {F::Uyvy16, F::Yuv422P2_16, 20},

    {F::Yuyv8, F::Uyvy8, 16},        {F::Yuyv8, F::Yuyv8, 10},          {F::Yuyv8, F::Y8, 30},

    {F::Yuyv10, F::Uyvy10, 17},      {F::Yuyv10, F::Uyvy16, 3},         {F::Yuyv10, F::Yuyv8, 7},
    {F::Yuyv10, F::Yuyv10, 11},      {F::Yuyv10, F::Yuyv16, 8},

    {F::Yuyv16, F::Uyvy16, 18},      {F::Yuyv16, F::Yuyv16, 12},

    {F::Y16, F::Y8, 5},

    {F::Yuv422P8, F::Uyvy8, 31},

    {F::Yuv422P16, F::Uyvy10, 0},    {F::Yuv422P16, F::Uyvy16, 32},

    {F::Yuv422P2_8, F::Uyvy8, 23},

    {F::Yuv422P2_16, F::Uyvy10, 1},  {F::Yuv422P2_16, F::Uyvy16, 24},   {F::Yuv422P2_16, F::Y8, 5},

    {F::Yuv420P2_8, F::Uyvy8, 25},   {F::Yuv420P2_8, F::Yuv420P2_8, 13},

    {F::Bgr8, F::Uyvy8, 37},         {F::Bgr8, F::Bgr8, 14},

    {F::V210, F::Uyvy10, 39},        {F::V210, F::V210, 15},
};

// Which side of each slot 0..39 takes the whole plane list (else its first plane).
struct SlotArgs {
    // When false, the source list needs just one plane, whatever its format has.
    bool srcList;
    bool dstList;
};

// Indexed by slot, so the position of an entry is its key. Each true must match a case in Run that
// passes the list s or d instead of sp or dp; otherwise a method could receive planes that were
// not checked. Slot 19 is {false, true}: it reads one packed plane and writes the list.
constexpr SlotArgs kSlotArgs[40] = {
    {true, false},  {true, false},  {false, false}, {false, false}, {false, false}, // 0-4
    {false, false}, {false, false}, {false, false}, {false, false}, {false, false}, // 5-9
    {false, false}, {false, false}, {false, false}, {true, true},   {false, false}, // 10-14
    {false, false}, {false, false}, {false, false}, {false, false}, {false, true},  // 15-19
    {false, true},  {false, true},  {false, true},  {true, false},  {true, false},  // 20-24
    {true, false},  {false, true},  {false, true},  {false, false}, {false, false}, // 25-29
    {false, false}, {true, false},  {true, false},  {false, false}, {false, false}, // 30-34
    {false, false}, {false, false}, {false, false}, {false, false}, {false, false}, // 35-39
};

// Compares codes as integers, so a value that names no enumerator simply matches no row and gives
// -1. Source and destination order matters: a conversion may exist in one direction only.
int FindSlot(int src, int dst)
{
    for (const PairSlot& p : kPairs)
        if (static_cast<int>(p.src) == src && static_cast<int>(p.dst) == dst)
            return p.slot;
    return -1;
}

// Planes of `list` the slot reads or writes have data, unless no line is converted.
bool HasData(const MxTfPlaneList& list, size_t count)
{
    // Needs count to be at most list.size(); the caller compares the two before calling.
    for (size_t i = 0; i < count; ++i)
        if (list[i].data == nullptr)
            return false;
    return true;
}

// Requires a nonempty source and destination list, because both first planes are bound before the
// switch, even for slots that use the whole list.
void Run(MxTransform& t, int slot, const MxTfPlaneList& s, const MxTfPlaneList& d)
{
    const MxTfPlane &sp = s[0], &dp = d[0];
    switch (slot) {
    case 0: t.Yuv422P16ToUyvy10(s, dp); break;
    case 1: t.Yuv422P2_16ToUyvy10(s, dp); break;
    case 2: t.Uyvy10ToYuyv8(sp, dp); break;
    case 3: t.Uyvy10ToYuyv16(sp, dp); break;
    case 4: t.Uyvy16ToY8(sp, dp); break;
    // Narrowing sample by sample ignores what each sample means. The same call thus serves Uyvy16
    // to Uyvy8, Y16 to Y8, and Yuv422P2_16 to Y8, where just the first plane is read.
    case 5: t.Sym16ToSym8(sp, dp); break;
    case 6: t.Uyvy16ToUyvy10(sp, dp); break;
    case 7: t.Uyvy10ToUyvy8(sp, dp); break;
    case 8: t.Uyvy10ToUyvy16(sp, dp); break;
    case 9: t.Uyvy10ToUyvy10Nbo(sp, dp); break;
    case 10: t.CopyUyvy8(sp, dp); break;
    case 11: t.CopyUyvy10(sp, dp); break;
    case 12: t.CopyUyvy16(sp, dp); break;
    case 13: t.CopyYuv420P2_8(s, d); break;
    case 14: t.CopyBgr8(sp, dp); break;
    case 15: t.CopyV210(sp, dp); break;
    // Swapping the two bytes' roles is its own inverse, so this slot serves both Uyvy8 to Yuyv8
    // and Yuyv8 to Uyvy8.
    case 16: t.SwapUyvyYuyv8(sp, dp); break;
    case 17: t.SwapUyvyYuyv10(sp, dp); break;
    case 18: t.SwapUyvyYuyv16(sp, dp); break;
    case 19: t.Uyvy8ToYuv422P2_8(sp, d); break;
    case 20: t.Uyvy16ToYuv422P2_16(sp, d); break;
    case 21: t.Uyvy8ToYuv420P2_8(sp, d); break;
    case 22: t.Uyvy10ToYuv420P2_8(sp, d); break;
    case 23: t.Yuv422P2_8ToUyvy8(s, dp); break;
    case 24: t.Yuv422P2_16ToUyvy16(s, dp); break;
    case 25: t.Yuv420P2_8ToUyvy8(s, dp); break;
    case 26: t.Uyvy8ToYuv422P8(sp, d); break;
    case 27: t.Uyvy16ToYuv422P16(sp, d); break;
    case 28: t.Uyvy8ToY8(sp, dp); break;
    case 29: t.Uyvy16ToY16(sp, dp); break;
    case 30: t.Yuyv8ToY8(sp, dp); break;
    case 31: t.Yuv422P8ToUyvy8(s, dp); break;
    case 32: t.Yuv422P16ToUyvy16(s, dp); break;
    case 33: t.Uyvy8ToBgr8(sp, dp); break;
    case 34: t.Uyvy10ToBgr8(sp, dp); break;
    case 35: t.Uyvy8ToBgrx8(sp, dp); break;
    case 36: t.Uyvy10ToBgrx8(sp, dp); break;
    case 37: t.Bgr8ToUyvy8(sp, dp); break;
    case 38: t.Uyvy10ToV210(sp, dp); break;
    case 39: t.V210ToUyvy10(sp, dp); break;
    default: break;
    }
}

} // namespace

KVAPI_RESULT MxTransformSameSize(MxTransform& transform, const MxTfPlaneList& src, int srcFormat,
                                 const MxTfPlaneList& dst, int dstFormat)
{
    const int slot = FindSlot(srcFormat, dstFormat);
    if (slot < 0)
        return KVAPI_E_NOT_SUPPORTED;
    const SlotArgs args = kSlotArgs[slot];
    // The plane count comes from the format only if the slot takes the list. Yuv422P2_16 to Y8
    // uses slot 5, so a source list holding just its first plane passes.
    const size_t srcPlanes = args.srcList ? static_cast<size_t>(MxFormatMath::GetNumPlanes(srcFormat)) : 1;
    const size_t dstPlanes = args.dstList ? static_cast<size_t>(MxFormatMath::GetNumPlanes(dstFormat)) : 1;
    // Has to come before the line counts below, which read dst[0], src[0] and, for slot 13,
    // dst[1].
    if (src.size() < srcPlanes || dst.size() < dstPlanes)
        return KVAPI_E_INVALID_ARG;

    // Lines the slot converts: the destination's, except where it follows the source luma plane
    // within the destination (31, 32) or copies each plane by its own count (13).
    int lines = dst[0].lines;
    // With 4 source lines and 2 destination lines, slot 31 counts 2; with no source lines it
    // counts 0 and needs no data. Slot 13 takes the larger count, so chroma lines alone are enough
    // to require data pointers.
    if (slot == 31 || slot == 32)
        lines = std::min(src[0].lines, dst[0].lines);
    else if (slot == 13 && dst[1].lines > lines)
        lines = dst[1].lines;
    // Tested before the pointers, so an empty picture succeeds even when its planes have no data.
    if (lines <= 0)
        return KVAPI_OK;
    if (!HasData(src, srcPlanes) || !HasData(dst, dstPlanes))
        return KVAPI_E_INVALID_ARG;

    Run(transform, slot, src, dst);
    return KVAPI_OK;
}

KVAPI_RESULT MxTransformSameSize(const MxTfPlaneList& src, int srcFormat, const MxTfPlaneList& dst, int dstFormat)
{
    return MxTransformSameSize(MxTransform::Impl(), src, srcFormat, dst, dstFormat);
}

} // namespace Hlm1_0
