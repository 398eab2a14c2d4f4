#pragma once
// Exact rational numbers and compact time values.
//
// Rates, clock ratios and times of day are held as exact fractions so that no rounding creeps in when
// they are multiplied, divided and compared. A KvFraction is always reduced with a positive
// denominator, so equal values have equal fields. Arithmetic and comparison are exact in 128 bits;
// only a result whose reduced terms themselves leave 64 bits wraps without detection: callers keep
// their terms small (rates in hertz over small denominators).
//
// A zero denominator never traps. x/0 is kept as 1/0 or -1/0 and reads as the largest or smallest
// value (Floor, Ceil and Round give INT64_MAX or INT64_MIN, ToDouble an infinity, comparisons put it
// beyond every finite value); 0/0 reads as 0. Both are invalid (IsValid) and pass on through
// arithmetic as infinities do: 1/0 + 1 is 1/0, 1/0 - 1/0 and 0/0 + 1 are 0/0. A denominator of
// -2^63, which has no positive 64-bit form, is halved (an odd numerator rounded toward zero).

#include <cstdint>

#include "KvapiResult.h"

// Greatest common divisor by Euclid's algorithm with signed remainders; the sign may be negative.
int64_t Gcd64(int64_t a, int64_t b);

class KvFraction
{
public:
    KvFraction() : m_Num(0), m_Den(1) {}
    KvFraction(int n) : m_Num(n), m_Den(1) {}
    KvFraction(int64_t n) : m_Num(n), m_Den(1) {}
    KvFraction(int64_t numerator, int64_t denominator) : m_Num(numerator), m_Den(denominator) { Reduce(); }
    KvFraction(const KvFraction& other) : m_Num(other.m_Num), m_Den(other.m_Den) { Reduce(); }
    KvFraction& operator=(const KvFraction& other);
    virtual ~KvFraction() = default;

    // Divides by the common divisor and moves the sign to the numerator (6/-4 becomes -3/2).
    void Reduce();

    bool operator==(const KvFraction& other) const;
    bool operator!=(const KvFraction& other) const { return !(*this == other); }
    bool operator<(const KvFraction& other) const;
    bool operator>(const KvFraction& other) const;
    bool operator<=(const KvFraction& other) const { return !(*this > other); }
    bool operator>=(const KvFraction& other) const { return !(*this < other); }

    KvFraction operator+(const KvFraction& other) const;
    KvFraction operator-(const KvFraction& other) const;
    KvFraction operator*(const KvFraction& other) const;
    KvFraction operator/(const KvFraction& other) const;
    KvFraction operator*(int factor) const;
    KvFraction& operator+=(const KvFraction& other) { return *this = *this + other; }
    KvFraction& operator-=(const KvFraction& other) { return *this = *this - other; }
    KvFraction& operator*=(const KvFraction& other) { return *this = *this * other; }
    KvFraction& operator/=(const KvFraction& other) { return *this = *this / other; }

    // False for a zero denominator (x/0 or 0/0).
    bool IsValid() const { return m_Den != 0; }

    float ToFloat() const { return static_cast<float>(ToDouble()); }
    double ToDouble() const;

    int64_t Floor() const;     // largest integer not above the value
    int32_t Floor32() const { return static_cast<int32_t>(Floor()); }
    int64_t Ceil() const;      // smallest integer not below the value
    KvFraction FracPart() const; // value - Floor(), in [0, 1)
    int FracNs() const;        // FracPart() in nanoseconds, rounded
    int64_t Round() const;     // nearest integer, halves away from zero

    // Approximates the value so that numerator and denominator fit in `bits` bits (1..62);
    // true when the value changed.
    bool LimitBits(int bits);

    // Seconds since 1970-01-01 00:00 UTC of a calendar date and time (years 1970..2100).
    KVAPI_RESULT SetFromDateTime(int year, int month, int day, int hour, int minute, int second,
                                 int millisecond);
    // The current UTC time whose sub-second part is exactly nanoseconds/10^9, on the whole second
    // that puts that instant nearest to the system clock.
    KVAPI_RESULT SetToNow(uint32_t nanoseconds);

    int64_t m_Num;
    int64_t m_Den;

private:
    int Compare(const KvFraction& other) const; // -1, 0 or 1
    int64_t Saturated() const;                  // Floor, Ceil and Round of x/0
};

// Compact fraction inside records; not kept reduced.
struct KvFraction32
{
    int32_t m_Num = 0;
    int32_t m_Den = 1;

    KvFraction ToFraction() const { return KvFraction(m_Num, m_Den); }
    bool operator==(const KvFraction32& other) const;
};
static_assert(sizeof(KvFraction32) == 8);

// Time value of frame and measurement stamps. Both fields are taken as unsigned in all arithmetic,
// so a value spans 0 to 2^32 seconds; subtraction stops at 0 and addition saturates.
struct KvTimeNs
{
    int32_t m_Seconds = 0;
    int32_t m_Nanoseconds = 0; // 0 .. 999,999,999

    KvTimeNs() = default;
    KvTimeNs(uint32_t seconds, uint32_t nanoseconds)
        : m_Seconds(static_cast<int32_t>(seconds)), m_Nanoseconds(static_cast<int32_t>(nanoseconds)) {}
    explicit KvTimeNs(int64_t ns);

    uint64_t ToNs() const;
    int64_t DiffNs(const KvTimeNs& other) const;
    KvTimeNs Plus(int64_t ns) const;
    KvTimeNs Plus(int ns) const { return Plus(static_cast<int64_t>(ns)); }
    KvTimeNs Minus(int64_t ns) const;
    KvTimeNs& operator+=(int64_t ns) { return *this = Plus(ns); }
    bool operator==(const KvTimeNs& other) const = default;
};
static_assert(sizeof(KvTimeNs) == 8);

// RF level in 0.1 dB units from dBm to dBmV (50 or 75 ohm).
KVAPI_RESULT KvapiDbm2Dbmv(int level, int& result, bool fiftyOhm);

// Lenient dotted IPv4 parser of the network-adapter queries: each byte is the low 8 bits of the
// decimal number at the position; a text with fewer dots repeats its last number.
KVAPI_RESULT ParseDottedQuad(unsigned char bytes[4], const char* text);
