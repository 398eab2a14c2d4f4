/*
 * Checks the kind or pane index against the buffer's arrays, then passes the chosen element to the
 * picture-level overload; an index out of range does nothing.
 */
#include "engine/BufferPictures.h"

#include "engine/AnalysisBuffer.h"
#include "panes/PictureHelpers.h"

int32_t LoadresourceBackgroundBMP(AnalysisBuffer& buffer, int kind)
{
    if (kind < 0 || kind >= kBackgroundKinds)
        return 0;
    const int32_t result = LoadresourceBackgroundBMP(buffer.backgrounds[kind], kind);
    // The overlay points into this buffer's own array, so it owns nothing.
    if (kind == kBackgroundPictureOverlay)
        buffer.overlay = &buffer.backgrounds[kind];
    return result;
}

void CopyPanePicture(const AnalysisBuffer& source, AnalysisBuffer& target, int pane, IXpCritSec* frameLock)
{
    if (pane < 0 || pane >= kPaneSlotCount)
        return;
    CopyPanePicture(source.pane_pictures[pane], target.pane_pictures[pane], frameLock);
}
