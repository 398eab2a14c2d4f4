/*
 * Turns one luma line into run lengths and reads caption bytes or wide-screen signalling bits from
 * them. Both decoders build a Runs first, where even indices are low runs and odd ones high, check
 * the leading runs against the expected run-in, then walk the rest to collect bits, lowest first.
 * A line that fails a check returns KVAPI_OK just like a decoded one, so only the record tells
 * them apart.
 */
#include "matrix/MxLineDataSlicer.h"

#include <algorithm>

namespace Hlm1_0 {

namespace {

// Runs of samples below and at or above the threshold, alternating from a (possibly empty) low run
// at the start of the line.
struct Runs
{
    // One slot for the leading low run plus one per sample, which is what a line changing level at
    // every sample needs.
    int len[kMxLineDataSamples + 1];
    int count = 0;

    Runs(const uint8_t* luma, int samples, int threshold)
    {
        len[0] = 0;
        count = 1;
        bool high = false;
        const int n = luma != nullptr ? std::clamp(samples, 0, kMxLineDataSamples) : 0;
        for (int i = 0; i < n; ++i)
        {
            const bool h = luma[i] >= threshold;
            if (h == high)
                ++len[count - 1];
            else
            {
                len[count++] = 1;
                high = h;
            }
        }
    }
};

bool Within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Elements of a WSS run: one element is 2.7 samples.
int Elements(int samples) { return (10 * samples + 13) / 27; }

} // namespace

KVAPI_RESULT DecodeLine21(MxLine21Data& record, const uint8_t* luma, int count)
{
    Runs r(luma, count, 64);
    if (r.count < 16 || !Within(r.len[0], 15, 25) || !Within(r.len[14], 49, 59) || r.len[15] < 10)
        return KVAPI_OK;
    for (int i = 1; i <= 13; ++i)
        if (!Within(r.len[i], 10, 16))
            return KVAPI_OK;
    // What is left of this run after the start bit is data; a slightly short start bit goes
    // negative and still rounds to zero bits. For 0x94 the runs 27, 54 and 27 give 0, 2 and 1
    // bits, so bit 2 is the first one set.
    r.len[15] -= 27; // the start bit
    unsigned bits = 0;
    int pos = 0;
    bool high = true;
    for (int i = 15; i < r.count && pos < 16; ++i, high = !high)
    {
        const int n = (r.len[i] + 13) / 27;
        if (high)
            for (int b = pos; b < pos + n && b < 16; ++b)
                bits |= 1u << b;
        pos += n;
    }
    if (pos >= 16)
    {
        record.m_Byte1 = static_cast<int>(bits & 0xFF);
        record.m_Byte2 = static_cast<int>((bits >> 8) & 0xFF);
        record.m_Valid = 1;
    }
    return KVAPI_OK;
}

KVAPI_RESULT DecodeWss(MxWssData& record, const uint8_t* luma, int count)
{
    record = MxWssData();
    const Runs r(luma, count, 100);
    if (r.count < 16 || !Within(r.len[0], 10, 20))
        return KVAPI_OK;
    static constexpr int kRunIn[14] = {5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 4, 5};
    for (int i = 0; i < 14; ++i)
        if (Elements(r.len[i + 1]) != kRunIn[i])
            return KVAPI_OK;
    const int e15 = Elements(r.len[15]);
    if (e15 < 5)
        return KVAPI_OK;
    // The start code's last run may run on into a first bit of value 1.
    int index = e15 == 5 ? 16 : 15;
    int value = e15 == 5 ? 0 : 1;
    unsigned bits = 0;
    int j = 0;
    while (index < r.count - 1 && j < 16)
    {
        // The run at index ends with the current bit's first half, so the next run starts with its
        // second half. Three elements mean the next bit has the same value; six take in the next
        // bit's first half too, so the value flips.
        const int e = Elements(r.len[index + 1]);
        if (e != 3 && e != 6)
            break;
        if (value != 0)
            bits |= 1u << j;
        ++j;
        if (e == 3)
            index += 2;
        else
        {
            value = 1 - value;
            index += 1;
        }
    }
    if (j < 4)
        return KVAPI_OK;
    // Rounds down to a complete group of bits: nine bits read give 8.
    const int n = j >= 14 ? 14 : j >= 11 ? 11 : j >= 8 ? 8 : 4;
    record.m_Bits = static_cast<uint16_t>(bits & ((1u << n) - 1));
    record.m_NumBits = static_cast<uint8_t>(n);
    return KVAPI_OK;
}

} // namespace Hlm1_0
