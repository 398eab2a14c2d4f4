#include "frame/MxAncTeletext.h"

#include <array>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------------------------------
// Slicing: the 8-bit luma is interpolated to 54 MHz (twice by two), binarised, run-length coded, and
// the runs are turned into bit counts at the teletext rate of 6.9375 Mbit/s (288/37 samples a bit).

constexpr int kStage1Taps[8] = {-3888, 2354, 13644, 23930, 23930, 13644, 2354, -3888};
constexpr int kStage2Taps[4] = {7942, 25794, 25794, 7942};
constexpr double kLowBelow = 25.0;
constexpr double kSamplesPerBit = 288.0 / 37.0;
constexpr int kMaxLeadBits = 20;
constexpr int kDataBits = 8 * MxAncTeletext::kNumBytes;
// End of the clock run-in and the framing code's first runs: 111 then 00.
constexpr int kSyncRuns[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 2};

constexpr int kN1 = MxAncTeletext::kNumSamples;
constexpr int kN2 = 2 * kN1;
constexpr int kN4 = 4 * kN1;

// Interpolation by two: zero-stuffing, then the FIR (taps / 65536).
template <size_t Taps>
void Interpolate2(const double* in, int n, const int (&taps)[Taps], double* out)
{
    for (int j = 0; j < 2 * n; ++j)
    {
        double acc = 0.0;
        for (size_t k = 0; k < Taps; ++k)
        {
            const int m = j - static_cast<int>(k);
            if (m >= 0 && (m & 1) == 0)
                acc += taps[k] * in[m / 2];
        }
        out[j] = acc / 65536.0;
    }
}

} // namespace

bool MxAncTeletext::Slice(const uint16_t* words, int numWords, uint8_t (&bytes)[kNumBytes])
{
    if (words == nullptr || numWords < kLineWords)
        return false;

    // The first interpolation is kept; the second is formed sample by sample while the runs are
    // counted, so that the slicer needs little stack.
    std::array<double, kN1> luma;
    for (int i = 0; i < kN1; ++i)
        luma[static_cast<size_t>(i)] = (words[2 * i + 1] >> 2) & 0xFF;
    std::array<double, kN2> x2;
    Interpolate2(luma.data(), kN1, kStage1Taps, x2.data());

    // Alternating runs starting with a low one (possibly empty), as bit counts.
    std::array<uint16_t, kN4 + 2> runs;
    int numRuns = 0;
    bool high = false;
    int length = 0;
    for (int i = 0; i < kN4; ++i)
    {
        double acc = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const int m = i - k;
            if (m >= 0 && (m & 1) == 0)
                acc += kStage2Taps[k] * x2[static_cast<size_t>(m / 2)];
        }
        const bool h = acc / 65536.0 >= kLowBelow;
        if (h != high)
        {
            runs[static_cast<size_t>(numRuns++)] = static_cast<uint16_t>(length);
            high = h;
            length = 0;
        }
        ++length;
    }
    runs[static_cast<size_t>(numRuns++)] = static_cast<uint16_t>(length);
    for (int r = 0; r < numRuns; ++r)
    {
        uint16_t& v = runs[static_cast<size_t>(r)];
        v = static_cast<uint16_t>(std::floor(v / kSamplesPerBit + 0.5));
    }

    if (runs[0] >= kMaxLeadBits)
        return false;
    int start = -1;
    int before = runs[0];
    for (int k = 1; k + 15 < numRuns && before < kMaxLeadBits; k += 2)
    {
        bool match = true;
        for (int i = 0; i < 14 && match; ++i)
            match = runs[static_cast<size_t>(k + i)] == kSyncRuns[i];
        if (match && runs[static_cast<size_t>(k + 15)] >= 2)
        {
            start = k;
            break;
        }
        before += runs[static_cast<size_t>(k)] + runs[static_cast<size_t>(k + 1)];
    }
    if (start < 0)
        return false;

    // The run after the framing code's single one starts with its last two zeros.
    for (uint8_t& b : bytes)
        b = 0;
    int bit = 0;
    int r = start + 15;
    int count = runs[static_cast<size_t>(r)] - 2;
    for (;;)
    {
        const bool one = (r & 1) != 0;
        for (; count > 0 && bit < kDataBits; --count, ++bit)
            if (one)
                bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | 1u << (bit % 8));
        if (bit == kDataBits || ++r >= numRuns)
            break;
        count = runs[static_cast<size_t>(r)];
    }
    return bit == kDataBits;
}

// ---------------------------------------------------------------------------------------------------
// Synthesis: 444 levels at the bit rate, interpolated by two with a short shaping filter, resampled
// from 888 to 864 samples' spacing (13.875 MHz to 13.5 MHz) by linear interpolation.

namespace {

constexpr int kLevels = 444;
constexpr int kHigh = 620;
constexpr int kLow = 64;
constexpr double kShapeTaps[6] = {-0.10061663171799783, 0.10577704488862091, 0.5449754973403936,
                                  0.5449754973403936,  0.10577704488862091, -0.10061663171799783};
constexpr int kFramingBits[8] = {1, 1, 1, 0, 0, 1, 0, 0};

} // namespace

void MxAncTeletext::Synthesize(const uint8_t (&bytes)[kNumBytes], uint16_t* words)
{
    std::array<double, kLevels> level;
    level.fill(kLow);
    int n = 0;
    for (int i = 0; i < 16; ++i)
        level[static_cast<size_t>(n++)] = (i & 1) ? kLow : kHigh;
    for (int b : kFramingBits)
        level[static_cast<size_t>(n++)] = b ? kHigh : kLow;
    for (int i = 0; i < kDataBits; ++i)
        level[static_cast<size_t>(n++)] = ((bytes[i / 8] >> (i % 8)) & 1) ? kHigh : kLow;

    constexpr int kInterp = 2 * kLevels;
    std::array<double, kInterp> y;
    for (int j = 0; j < kInterp; ++j)
    {
        double acc = 0.0;
        for (int k = 0; k < 6; ++k)
        {
            const int m = j - k;
            if (m >= 0 && (m & 1) == 0)
                acc += kShapeTaps[k] * level[static_cast<size_t>(m / 2)];
        }
        y[static_cast<size_t>(j)] = acc;
    }

    for (int s = 0; s < kNumSamples; ++s)
    {
        const int pos = s * 888; // in units of 1/864 of an interpolated sample
        const int idx = pos / 864;
        const int frac = pos % 864;
        const double a = y[static_cast<size_t>(idx)];
        const double b = idx + 1 < kInterp ? y[static_cast<size_t>(idx + 1)] : a;
        const double v = (a * (864 - frac) + b * frac) / 864.0;
        long q = std::lround(2.0 * v);
        if (q < kLow)
            q = kLow;
        if (q > kHigh)
            q = kHigh;
        words[2 * s] = 0x200;
        words[2 * s + 1] = static_cast<uint16_t>(q);
    }
}
