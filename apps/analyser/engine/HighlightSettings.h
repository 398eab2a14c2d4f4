#pragma once
// The buffer's copy of the 26 highlight words, read in their order: unit, three enables, three
// modes, three ranges {low, high}, four colours {Y, Cb, Cr}, the colour index. Components are
// 0 Y, 1 Cb, 2 Cr. The words come from the GUI: every reader keeps them in range itself.

#include <cstdint>

struct HighlightSettings
{
    const int32_t* words = nullptr; // 26 words

    int Unit() const { return words[0]; }
    bool Enabled(int c) const { return words[1 + c] == 1; }
    int Mode(int c) const { return words[4 + c]; }
    int Low(int c) const { return words[7 + 2 * c]; }
    int High(int c) const { return words[8 + 2 * c]; }
    // Colour number n (0 to 3) as {Y, Cb, Cr}; the caller checks n.
    int ColourY(int n) const { return words[13 + 3 * n]; }
    int ColourCb(int n) const { return words[14 + 3 * n]; }
    int ColourCr(int n) const { return words[15 + 3 * n]; }
    int ColourIndex() const { return words[25]; }

    // A range value in the units of a record of `levels` levels: 10-bit values on 256 levels are
    // divided by 4, 8-bit values on 1,024 levels multiplied by 4.
    int64_t ToDepth(int value, int levels) const
    {
        if (Unit() == 4 && levels == 256)
            return value / 4;
        if (Unit() == 8 && levels == 1024)
            return static_cast<int64_t>(value) * 4;
        return value;
    }
};

inline constexpr int kHighlightColours = 4;
