#pragma once
// libebur128 as the independent peer of the loudness meter: the same 16-bit channels, its channel
// types set to match the loudness assignment, read at the same 100 ms boundaries.

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

struct Ebur128Steps
{
    std::vector<double> momentary, short_term, integrated; // after each 100 ms step
    double range = 0.0;
    double integrated_end = -HUGE_VAL;
};

// The input channels the meter measures, in channel order, with libebur128's type for each: the meter
// maps a channel once, the later assignment deciding its kind.
struct Ebur128Layout
{
    std::vector<int> channels;
    std::vector<int> types;
};

inline Ebur128Layout Ebur128LayoutFor(const std::array<int, 6>& assignment)
{
    int kind[16] = {};
    constexpr int kKinds[6] = {1, 1, 1, 2, 2, 3}; // front, surround, LFE
    for (int a = 0; a < 6; ++a)
        if (assignment[static_cast<size_t>(a)] >= 0 && assignment[static_cast<size_t>(a)] < 16)
            kind[assignment[static_cast<size_t>(a)]] = kKinds[a];
    Ebur128Layout layout;
    for (int c = 0; c < 16; ++c)
        if (kind[c] != 0)
        {
            layout.channels.push_back(c);
            layout.types.push_back(kind[c] == 1 ? EBUR128_LEFT : kind[c] == 2 ? EBUR128_LEFT_SURROUND : EBUR128_UNUSED);
        }
    return layout;
}

// An interleaved run of the layout's channels, [from, from + count); missing samples are silence.
template <class Channels>
void Ebur128Interleave(const Channels& in, const Ebur128Layout& layout, size_t from, size_t count,
                       std::vector<int16_t>& out)
{
    const size_t n = layout.channels.size();
    out.assign(count * n, 0);
    for (size_t k = 0; k < n; ++k)
    {
        const auto& ch = in[static_cast<size_t>(layout.channels[k])];
        for (size_t i = 0; i < count && from + i < ch.size(); ++i)
            out[i * n + k] = ch[from + i];
    }
}

// libebur128 in modes M, S, I and LRA (without its histogram mode) over `samples` samples, read after
// every 4,800.
template <class Channels>
Ebur128Steps RunEbur128(const Channels& in, const std::array<int, 6>& assignment, size_t samples)
{
    const Ebur128Layout layout = Ebur128LayoutFor(assignment);
    Ebur128Steps out;
    if (layout.channels.empty())
        return out;
    ebur128_state* st = ebur128_init(static_cast<unsigned>(layout.channels.size()), 48000, EBUR128_MODE_LRA | EBUR128_MODE_I);
    for (size_t k = 0; k < layout.types.size(); ++k)
        ebur128_set_channel(st, static_cast<unsigned>(k), layout.types[k]);
    std::vector<int16_t> chunk;
    for (size_t from = 0; from + 4800 <= samples; from += 4800)
    {
        Ebur128Interleave(in, layout, from, 4800, chunk);
        ebur128_add_frames_short(st, chunk.data(), 4800);
        double m = -HUGE_VAL, s = -HUGE_VAL, i = -HUGE_VAL;
        ebur128_loudness_momentary(st, &m);
        ebur128_loudness_shortterm(st, &s);
        ebur128_loudness_global(st, &i);
        out.momentary.push_back(m);
        out.short_term.push_back(s);
        out.integrated.push_back(i);
    }
    ebur128_loudness_range(st, &out.range);
    ebur128_loudness_global(st, &out.integrated_end);
    ebur128_destroy(&st);
    return out;
}
