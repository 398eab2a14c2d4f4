/*
 * Picks and runs the MxTransform slot that joins four link pieces into one picture or divides a
 * picture into them. Both directions follow one path: the link standard gives a division, a
 * constant table turns the division and the two pixel formats into a slot number, the plane lists
 * are checked, and a switch makes the virtual call. The slots check nothing themselves, so every
 * refusal has to happen before the switch. Nothing is kept between calls; the overloads without a
 * transform argument use the process-wide implementation.
 */
#include "pixel/MxTransformCombine4k.h"

#include <kvapi/MxPixelFormat.h>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformLines.h"

namespace Hlm1_0 {

namespace {

using F = MxPixelFormat;
using TfLines::NonNeg;

// The two divisions of the picture.
enum class Division { Interleave, Square, None };

Division DivisionOf(int linkStandard)
{
    switch (linkStandard) {
    case 0: case 2: case 3: return Division::Interleave;
    case 1: return Division::Square;
    default: return Division::None;
    }
}

// One format pair and its slot under each division. The slot numbers are those in MxTransform's
// declarations, and the switches below repeat them, so a new row also needs a case there.
struct Route {
    F piece, picture;
    int interleave, square; // slots, -1 where the division has none
};

// For example, Uyvy8 pieces to a Yuv420P2_8 picture give slot 58 under the square division and -1
// under interleave, which the caller reports as not supported.
constexpr Route kCombine[] = {
    {F::Uyvy8, F::Uyvy8, 46, 54},       {F::Uyvy8, F::Yuv422P8, 50, -1},    {F::Uyvy8, F::Yuv420P2_8, -1, 58},
    {F::Uyvy10, F::Uyvy10, 47, 55},     {F::Uyvy10, F::Uyvy16, 48, -1},     {F::Uyvy10, F::Yuv422P16, 51, 59},
    {F::Uyvy10, F::V210, 53, 57},       {F::Uyvy16, F::Uyvy16, 49, 56},     {F::Uyvy16, F::Yuv422P16, 52, -1},
};

// Rows still name the piece format first, although here the picture is the source: Uyvy10 pieces
// from a Uyvy16 picture are slot 65, square only.
constexpr Route kSplit[] = {
    {F::Uyvy8, F::Uyvy8, 70, 62},       {F::Uyvy10, F::Uyvy10, 71, 63},     {F::Uyvy16, F::Uyvy16, 72, 64},
    {F::Uyvy10, F::Uyvy16, -1, 65},     {F::Uyvy8, F::Yuv422P8, 73, 66},    {F::Uyvy16, F::Yuv422P16, 74, 67},
    {F::Uyvy10, F::Yuv422P16, 75, 68},  {F::Uyvy10, F::V210, 76, 69},
};

template <size_t N>
int FindSlot(const Route (&table)[N], int piece, int picture, Division division)
{
    // The first matching row decides, so a format pair may appear only once per table. Any
    // division other than Interleave reads the square column, which is why callers filter out None
    // beforehand.
    for (const Route& r : table)
        if (static_cast<int>(r.piece) == piece && static_cast<int>(r.picture) == picture)
            return division == Division::Interleave ? r.interleave : r.square;
    return -1;
}

// Picture width in pixels, from the first plane of its format.
int PictureWidth(const MxTfPlane& p, int format)
{
    // Planar formats hold one luma symbol per pixel in their first plane; the packed ones, V210
    // included, are counted as two symbols per pixel.
    switch (static_cast<F>(format)) {
    case F::Yuv422P8: case F::Yuv422P16: case F::Yuv420P2_8: return NonNeg(p.symbols);
    default: return NonNeg(p.symbols) / 2;
    }
}

// Planes of the picture formats the tables hold.
int PlaneCount(int format)
{
    switch (static_cast<F>(format)) {
    case F::Yuv422P8: case F::Yuv422P16: return 3;
    case F::Yuv420P2_8: return 2;
    default: return 1;
    }
}

// The checks both dispatchers make before any slot runs.
KVAPI_RESULT CheckLists(const MxTfPlaneList& pieces, size_t piecesNeeded, const MxTfPlaneList& picture,
                        int pictureFormat)
{
    const int planes = PlaneCount(pictureFormat);
    // Must precede the code below, which indexes the picture list without further size checks.
    if (pieces.size() < piecesNeeded || picture.size() < static_cast<size_t>(planes))
        return KVAPI_E_INVALID_ARG;
    for (int k = 0; k < planes; ++k)
        if (picture[static_cast<size_t>(k)].data == nullptr)
            return KVAPI_E_INVALID_ARG;
    // A Uyvy picture of 7680 symbols is 3840 pixels wide, so half is 1920 and each piece needs
    // 3840 symbols. Halving the piece's symbols works because every table row has packed Uyvy
    // pieces.
    const int half = PictureWidth(picture[0], pictureFormat) / 2;
    // Covers every piece in the list, including those beyond the required count; a piece without
    // data is exempt.
    for (const MxTfPlane& p : pieces)
        if (p.data != nullptr && NonNeg(p.symbols) / 2 != half)
            return KVAPI_E_INVALID_ARG;
    return KVAPI_OK;
}

} // namespace

KVAPI_RESULT MxTransformCombine4k(MxTransform& t, const MxTfPlaneList& pieces, int pieceFormat,
                                  const MxTfPlaneList& picture, int pictureFormat, int linkStandard)
{
    const Division division = DivisionOf(linkStandard);
    const int slot = division == Division::None ? -1 : FindSlot(kCombine, pieceFormat, pictureFormat, division);
    // Comes before the list checks, so an unsupported request gets this answer even when its
    // planes are bad too, and PlaneCount only sees formats from the table.
    if (slot < 0)
        return KVAPI_E_NOT_SUPPORTED;
    if (const KVAPI_RESULT r = CheckLists(pieces, 4, picture, pictureFormat); r != KVAPI_OK)
        return r;
    const MxTfPlane& pic = picture[0];
    // Single-plane pictures are passed as their one plane, planar ones as the whole list.
    switch (slot) {
    case 46: t.Combine2siUyvy8(pieces, pic); break;
    case 47: t.Combine2siUyvy10(pieces, pic); break;
    case 48: t.Combine2siUyvy10ToUyvy16(pieces, pic); break;
    case 49: t.Combine2siUyvy16(pieces, pic); break;
    case 50: t.Combine2siUyvy8ToYuv422P8(pieces, picture); break;
    case 51: t.Combine2siUyvy10ToYuv422P16(pieces, picture); break;
    case 52: t.Combine2siUyvy16ToYuv422P16(pieces, picture); break;
    case 53: t.Combine2siUyvy10ToV210(pieces, pic); break;
    case 54: t.CombineSqdUyvy8(pieces, pic); break;
    case 55: t.CombineSqdUyvy10(pieces, pic); break;
    case 56: t.CombineSqdUyvy16(pieces, pic); break;
    case 57: t.CombineSqdUyvy10ToV210(pieces, pic); break;
    case 58: t.CombineSqdUyvy8ToYuv420P2_8(pieces, picture); break;
    case 59: t.CombineSqdUyvy10ToYuv422P16(pieces, picture); break;
    // Reached only if the table names a slot that has no case here.
    default: return KVAPI_E_INTERNAL;
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxTransformCombine4k(const MxTfPlaneList& pieces, int pieceFormat, const MxTfPlaneList& picture,
                                  int pictureFormat, int linkStandard)
{
    return MxTransformCombine4k(MxTransform::Impl(), pieces, pieceFormat, picture, pictureFormat, linkStandard);
}

KVAPI_RESULT MxTransformSplit4k(MxTransform& t, const MxTfPlaneList& picture, int pictureFormat,
                                const MxTfPlaneList& pieces, int pieceFormat, int linkStandard)
{
    const Division division = DivisionOf(linkStandard);
    const int slot = division == Division::None ? -1 : FindSlot(kSplit, pieceFormat, pictureFormat, division);
    if (slot < 0)
        return KVAPI_E_NOT_SUPPORTED;
    // The list goes on to the slot unchanged, so with two pieces the square slots see a list of
    // two.
    if (const KVAPI_RESULT r = CheckLists(pieces, division == Division::Square ? 2 : 4, picture, pictureFormat);
        r != KVAPI_OK)
        return r;
    const MxTfPlane& pic = picture[0];
    switch (slot) {
    case 62: t.SplitSqdUyvy8(pic, pieces); break;
    case 63: t.SplitSqdUyvy10(pic, pieces); break;
    case 64: t.SplitSqdUyvy16(pic, pieces); break;
    case 65: t.SplitSqdUyvy16ToUyvy10(pic, pieces); break;
    case 66: t.SplitSqdYuv422P8ToUyvy8(picture, pieces); break;
    case 67: t.SplitSqdYuv422P16ToUyvy16(picture, pieces); break;
    case 68: t.SplitSqdYuv422P16ToUyvy10(picture, pieces); break;
    case 69: t.SplitSqdV210ToUyvy10(pic, pieces); break;
    case 70: t.Split2siUyvy8(pic, pieces); break;
    case 71: t.Split2siUyvy10(pic, pieces); break;
    case 72: t.Split2siUyvy16(pic, pieces); break;
    case 73: t.Split2siYuv422P8ToUyvy8(picture, pieces); break;
    case 74: t.Split2siYuv422P16ToUyvy16(picture, pieces); break;
    case 75: t.Split2siYuv422P16ToUyvy10(picture, pieces); break;
    case 76: t.Split2siV210ToUyvy10(pic, pieces); break;
    default: return KVAPI_E_INTERNAL;
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxTransformSplit4k(const MxTfPlaneList& picture, int pictureFormat, const MxTfPlaneList& pieces,
                                int pieceFormat, int linkStandard)
{
    return MxTransformSplit4k(MxTransform::Impl(), picture, pictureFormat, pieces, pieceFormat, linkStandard);
}

} // namespace Hlm1_0
