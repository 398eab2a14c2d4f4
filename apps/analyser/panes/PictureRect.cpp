/*
 * Copies a rectangle between two packed pictures row by row, after trimming it to both.
 */
#include "panes/PictureRect.h"

#include <algorithm>
#include <cstring>

int CopyPictureRect(const PaneTarget& source, const PaneTarget& target, int targetX, int targetY, int widthWords, int rows,
                    int sourceX, int sourceY)
{
    if (!source.Valid() || !target.Valid() || widthWords <= 0 || rows <= 0)
        return 1;
    int w = widthWords, h = rows;
    const auto clip = [&](int& from, int& to) {
        if (from < 0)
        {
            w += from;
            to -= from;
            from = 0;
        }
    };
    const auto clipRows = [&](int& from, int& to) {
        if (from < 0)
        {
            h += from;
            to -= from;
            from = 0;
        }
    };
    // A source x of -3 moves the target 3 pixels right and shortens the row by 3; the swapped call
    // treats a negative target the same way.
    clip(sourceX, targetX);
    clip(targetX, sourceX);
    clipRows(sourceY, targetY);
    clipRows(targetY, sourceY);
    // Either size may end at zero or below when the rectangle misses a picture; the loop then
    // copies nothing.
    w = std::min({w, source.width - sourceX, target.width - targetX});
    h = std::min({h, source.height - sourceY, target.height - targetY});
    for (int r = 0; r < h && w > 0; ++r)
        std::memmove(target.Row(targetY + r) + static_cast<ptrdiff_t>(targetX) * 2,
                     source.Row(sourceY + r) + static_cast<ptrdiff_t>(sourceX) * 2, static_cast<size_t>(w) * 2);
    return 1;
}
