#pragma once
// A set of up to 256 capabilities (bit n = capability n). A plain value: copy and compare freely.
// The same type serves as a set of IO-configuration codes.

#include <cstdint>

#include "KvCapsList.h"

class KvCaps
{
public:
    static constexpr int kNumBits = 256;

    constexpr KvCaps() = default;
    // The set holding only n; the empty set when n lies outside 0..255.
    constexpr explicit KvCaps(int n)
    {
        if (n >= 0 && n < kNumBits)
            m_Words[n / 64] = uint64_t{1} << (n % 64);
    }

    // The set of first..last (the part inside 0..255).
    static constexpr KvCaps Range(int first, int last)
    {
        KvCaps c;
        for (int n = first; n <= last; ++n)
            c |= KvCaps(n);
        return c;
    }

    constexpr void Clear()
    {
        for (auto& w : m_Words)
            w = 0;
    }

    constexpr bool operator==(const KvCaps& o) const
    {
        for (int i = 0; i < 4; ++i)
            if (m_Words[i] != o.m_Words[i])
                return false;
        return true;
    }
    constexpr bool operator!=(const KvCaps& o) const { return !(*this == o); }

    constexpr bool IsEmpty() const { return (m_Words[0] | m_Words[1] | m_Words[2] | m_Words[3]) == 0; }
    constexpr bool Any() const { return !IsEmpty(); }

    // True when capability n is in the set (false for n outside 0..255).
    constexpr bool Has(int n) const
    {
        return n >= 0 && n < kNumBits && ((m_Words[n / 64] >> (n % 64)) & 1) != 0;
    }
    // True when every member of sub is in the set.
    constexpr bool Contains(const KvCaps& sub) const { return (*this & sub) == sub; }

    constexpr KvCaps operator&(const KvCaps& o) const
    {
        KvCaps r = *this;
        return r &= o;
    }
    constexpr KvCaps operator|(const KvCaps& o) const
    {
        KvCaps r = *this;
        return r |= o;
    }
    constexpr KvCaps operator~() const
    {
        KvCaps r;
        for (int i = 0; i < 4; ++i)
            r.m_Words[i] = ~m_Words[i];
        return r;
    }
    constexpr KvCaps& operator&=(const KvCaps& o)
    {
        for (int i = 0; i < 4; ++i)
            m_Words[i] &= o.m_Words[i];
        return *this;
    }
    constexpr KvCaps& operator|=(const KvCaps& o)
    {
        for (int i = 0; i < 4; ++i)
            m_Words[i] |= o.m_Words[i];
        return *this;
    }

    // Number of the lowest member, -1 for the empty set.
    constexpr int LowestBit() const
    {
        for (int i = 0; i < 4; ++i) {
            const uint64_t w = m_Words[i];
            if (w != 0) {
                int bit = 0;
                while (((w >> bit) & 1) == 0)
                    ++bit;
                return i * 64 + bit;
            }
        }
        return -1;
    }

    // The capability-table name of the lowest member ("INPUT"). The empty text when the set is empty
    // or its lowest member is not a capability of the table. Never null.
    const char* ToString() const;

    // Word i (0..3) holds capabilities 64 i .. 64 i + 63.
    constexpr uint64_t Word(int i) const { return (i >= 0 && i < 4) ? m_Words[i] : 0; }

private:
    uint64_t m_Words[4] = {0, 0, 0, 0};
};

// One constant per capability: KVAPI_CAP_INPUT = 47, KVAPI_CAP_12GSDI = 73 ...
#define KVAPI_CAP_CONSTANT(num, name) inline constexpr int KVAPI_CAP_##name = num;
KVAPI_CAP_LIST(KVAPI_CAP_CONSTANT)
#undef KVAPI_CAP_CONSTANT
