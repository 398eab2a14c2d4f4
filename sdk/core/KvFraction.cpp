/*
 * Arithmetic on fractions with 64-bit terms, a nanosecond time type built on unsigned counts, and
 * two small conversions. The fraction operators form their products in 128 bits and hand them to
 * FromWide, which brings the result back to 64 bits. Reduce leaves the denominator positive or
 * zero, and comparison and rounding rely on that; a zero denominator stands for a value beyond all
 * finite ones, with the sign of the numerator. Calendar input passes a range check and a day count
 * before it becomes a fraction of seconds. KvTimeNs works on one count of nanoseconds and clamps
 * at both ends instead of wrapping.
 */
#include <kvapi/KvFraction.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/KvDate.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int kMjdUnixEpoch = 40587; // 1970-01-01
constexpr int kMjdLast = 88127;      // 2100-12-31

// |v| without overflow: INT64_MIN has no positive int64 counterpart.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// -v and v / g as two's-complement wraps: INT64_MIN / -1 traps instead of wrapping.
int64_t WrapNeg(int64_t v) { return static_cast<int64_t>(0 - static_cast<uint64_t>(v)); }
int64_t DivBy(int64_t v, int64_t g) { return g == -1 ? WrapNeg(v) : v / g; }

unsigned __int128 Magnitude128(__int128 v)
{
    return v < 0 ? 0 - static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
}

unsigned __int128 Gcd128(unsigned __int128 a, unsigned __int128 b)
{
    // 128-bit division is a library call: step down to 64 bits as soon as both terms fit.
    while (b != 0 && (a >> 64 || b >> 64)) {
        unsigned __int128 r = a % b;
        a = b;
        b = r;
    }
    uint64_t x = static_cast<uint64_t>(a), y = static_cast<uint64_t>(b);
    while (y != 0) {
        uint64_t r = x % y;
        x = y;
        y = r;
    }
    return x;
}

// The position of the highest set bit counted from one: 0 gives 0 and 5 (binary 101) gives 3.
int BitLength(uint64_t v)
{
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

// The reduced fraction num/den of an exact 128-bit result.
KvFraction FromWide(__int128 num, __int128 den)
{
    // The sign moves to the numerator first, so only a zero or positive denominator is left to
    // handle below.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    KvFraction f;
    if (den == 0) {
        f.m_Num = num > 0 ? 1 : num < 0 ? -1 : 0;
        f.m_Den = 0;
        return f;
    }
    unsigned __int128 g = Gcd128(Magnitude128(num), static_cast<unsigned __int128>(den));
    num /= static_cast<__int128>(g);
    den /= static_cast<__int128>(g);
    // A result that leaves 64 bits wraps; reducing again restores a positive denominator.
    f.m_Num = static_cast<int64_t>(static_cast<uint64_t>(num));
    f.m_Den = static_cast<int64_t>(static_cast<uint64_t>(den));
    if (num < INT64_MIN || num > INT64_MAX || den > INT64_MAX)
        f.Reduce();
    return f;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, as it indexes the table directly; SetFromDateTime
// checks it before calling.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

} // namespace

// The remainder keeps the sign of the dividend, so the result may be negative: Gcd64(4, -6) gives
// -2. Reduce copes with this, as 4/-2 and -6/-2 give -2/3.
int64_t Gcd64(int64_t a, int64_t b)
{
    while (b != 0) {
        int64_t r = b == -1 ? 0 : a % b; // INT64_MIN % -1 traps
        a = b;
        b = r;
    }
    return a;
}

void KvFraction::Reduce()
{
    if (m_Den == 0) {
        // x/0 keeps only its sign, so every positive (negative) one reads as the same saturated value.
        m_Num = m_Num > 0 ? 1 : m_Num < 0 ? -1 : 0;
        return;
    }
    if (m_Den == INT64_MIN) {
        // -2^63 cannot be negated. An even numerator halves exactly; an odd one is halved and rounded
        // toward zero, which moves the value by at most 2^-63.
        if (m_Num % 2 == 0) {
            m_Num /= 2;
            m_Den /= 2;
        } else {
            // Halving the denominator also flips its sign, so the numerator is negated with it: 3
            // / -2^63 becomes -1 / 2^62.
            m_Num = -(m_Num / 2);
            m_Den = int64_t(1) << 62;
        }
    }
    int64_t g = Gcd64(m_Num, m_Den);
    if (g != 0 && g != 1) {
        m_Num = DivBy(m_Num, g);
        m_Den = DivBy(m_Den, g);
    }
    // The denominator can no longer be INT64_MIN here, so plain negation is defined for it. The
    // numerator still can be, hence WrapNeg.
    if (m_Den < 0) {
        m_Num = WrapNeg(m_Num);
        m_Den = -m_Den;
    }
}

// Assignment also reduces, so terms that were stored unreduced in the source do not carry over as
// they are.
KvFraction& KvFraction::operator=(const KvFraction& other)
{
    m_Num = other.m_Num;
    m_Den = other.m_Den;
    Reduce();
    return *this;
}

// Compares the stored terms, not the values, so it relies on both sides being reduced.
bool KvFraction::operator==(const KvFraction& other) const
{
    return m_Num == other.m_Num && m_Den == other.m_Den;
}

int KvFraction::Compare(const KvFraction& other) const
{
    // 0/0 counts as 0; x/0 lies beyond every finite value on the side of its sign.
    const int64_t an = m_Den == 0 && m_Num == 0 ? 0 : m_Num, ad = m_Den == 0 && m_Num == 0 ? 1 : m_Den;
    const int64_t bn = other.m_Den == 0 && other.m_Num == 0 ? 0 : other.m_Num;
    const int64_t bd = other.m_Den == 0 && other.m_Num == 0 ? 1 : other.m_Den;
    if (ad == 0 || bd == 0) {
        // A term beyond the finite range gets rank 2 or -2 and a finite one 0, so two such values
        // with the same sign compare as equal.
        int sa = ad == 0 ? (an > 0 ? 2 : -2) : 0, sb = bd == 0 ? (bn > 0 ? 2 : -2) : 0;
        return sa < sb ? -1 : sa > sb ? 1 : 0;
    }
    // Cross products of two int64 terms always fit in 128 bits.
    __int128 l = static_cast<__int128>(an) * bd, r = static_cast<__int128>(bn) * ad;
    return l < r ? -1 : l > r ? 1 : 0;
}

bool KvFraction::operator<(const KvFraction& other) const { return Compare(other) < 0; }

bool KvFraction::operator>(const KvFraction& other) const { return Compare(other) > 0; }

KvFraction KvFraction::operator+(const KvFraction& other) const
{
    return FromWide(static_cast<__int128>(m_Num) * other.m_Den + static_cast<__int128>(other.m_Num) * m_Den,
                    static_cast<__int128>(m_Den) * other.m_Den);
}

KvFraction KvFraction::operator-(const KvFraction& other) const
{
    return FromWide(static_cast<__int128>(m_Num) * other.m_Den - static_cast<__int128>(other.m_Num) * m_Den,
                    static_cast<__int128>(m_Den) * other.m_Den);
}

KvFraction KvFraction::operator*(const KvFraction& other) const
{
    return FromWide(static_cast<__int128>(m_Num) * other.m_Num, static_cast<__int128>(m_Den) * other.m_Den);
}

// Dividing by a zero fraction is allowed: 3/4 divided by 0/1 gives 3/0, which FromWide turns into
// 1/0. A negative divisor makes the denominator negative, and FromWide moves the sign up.
KvFraction KvFraction::operator/(const KvFraction& other) const
{
    return FromWide(static_cast<__int128>(m_Num) * other.m_Den, static_cast<__int128>(m_Den) * other.m_Num);
}

KvFraction KvFraction::operator*(int factor) const
{
    return FromWide(static_cast<__int128>(m_Num) * factor, m_Den);
}

int64_t KvFraction::Saturated() const { return m_Num > 0 ? INT64_MAX : m_Num < 0 ? INT64_MIN : 0; }

int64_t KvFraction::Floor() const
{
    if (m_Den == 0)
        return Saturated();
    // Integer division cuts toward zero, so a negative value with a remainder needs one less: -7/2
    // gives -3 and then -4. Ceil mirrors this for positive values.
    int64_t q = m_Num / m_Den;
    return (m_Num % m_Den != 0 && m_Num < 0) ? q - 1 : q;
}

int64_t KvFraction::Ceil() const
{
    if (m_Den == 0)
        return Saturated();
    int64_t q = m_Num / m_Den;
    return (m_Num % m_Den != 0 && m_Num > 0) ? q + 1 : q;
}

KvFraction KvFraction::FracPart() const
{
    if (m_Den == 0)
        return KvFraction();
    // The part above Floor, so it is not negative even for negative values: -7/2 leaves -1, which
    // becomes 1, and the result is 1/2.
    int64_t r = m_Num % m_Den;
    if (r < 0)
        r += m_Den;
    return KvFraction(r, m_Den);
}

// Rounds halves up, and a fraction just below one can reach the full 1000000000:
// 9999999999/10000000000 does. Callers must not assume a result below one second.
int KvFraction::FracNs() const
{
    // Exact in 128 bits: the fraction's denominator may be large (a time of day in nanoseconds).
    KvFraction f = FracPart();
    __int128 scaled = static_cast<__int128>(f.m_Num) * kNsPerSecond;
    __int128 q = scaled / f.m_Den;
    __int128 r = scaled % f.m_Den;
    if (r >= f.m_Den - r)
        q++;
    return static_cast<int>(q);
}

int64_t KvFraction::Round() const
{
    if (m_Den == 0)
        return Saturated();
    // Halves go away from zero: 5/2 gives 3 and -5/2 gives -3. Comparing r with m_Den - r avoids
    // doubling r, which could overflow.
    int64_t q = m_Num / m_Den;
    int64_t r = m_Num % m_Den;
    if (r > 0 && r >= m_Den - r)
        return q + 1;
    if (r < 0 && -r >= m_Den + r)
        return q - 1;
    return q;
}

double KvFraction::ToDouble() const
{
    if (m_Den == 0)
        return m_Num == 0 ? 0.0 : m_Num > 0 ? HUGE_VAL : -HUGE_VAL;
    return static_cast<double>(m_Num) / static_cast<double>(m_Den);
}

bool KvFraction::LimitBits(int bits)
{
    Reduce();
    // The reduction above has already taken place when a bit count out of range is refused. 62 is
    // the largest shift whose result is still a positive int64.
    if (bits < 1 || bits > 62)
        return false;
    const int64_t limit = int64_t(1) << bits;
    bool changed = false;
    if (Magnitude(m_Den) >= static_cast<uint64_t>(limit)) {
        // The extra 1 brings the denominator below the limit: with 8 bits the limit is 256, and
        // 1000 gives e = 3 + 1 = 4 and a denominator of 250.
        int64_t e = static_cast<int64_t>(Magnitude(m_Den / limit)) + 1;
        m_Num /= e;
        m_Den /= e;
        Reduce();
        changed = true;
    }
    if (Magnitude(m_Num) < static_cast<uint64_t>(limit))
        return changed;

    // The denominator cannot be zero here: Reduce turns x/0 into a numerator of -1, 0 or 1, which
    // is below the smallest limit of 2 and has returned above.
    int64_t q = m_Num / m_Den;
    m_Num = m_Num % m_Den;
    int n = BitLength(Magnitude(q));
    if (bits < n) {
        // Not even the integer part fits: saturate.
        m_Num = q > 0 ? limit - 1 : -(limit - 1);
        m_Den = 1;
        return true;
    }
    int64_t r = static_cast<int64_t>(Magnitude(m_Den / (int64_t(1) << (bits - n))));
    if (r < 1)
        r = 1;
    m_Num /= r;
    m_Den /= r;
    m_Num += q * m_Den;
    Reduce();
    return true;
}

KVAPI_RESULT KvFraction::SetFromDateTime(int year, int month, int day, int hour, int minute, int second,
                                         int millisecond)
{
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return KVAPI_E_INVALID_ARG;
    // A day past the end of its month would silently become a day of the next month.
    if (day > DaysInMonth(year, month))
        return KVAPI_E_INVALID_ARG;
    // The day number sets the real range. The year check lets 1900 to 1969 through, but those
    // dates lie before day 40587 and are refused here.
    int mjd = DateToMjd(year, month, day);
    if (mjd < kMjdUnixEpoch || mjd > kMjdLast)
        return KVAPI_E_INVALID_ARG;

    // Whole days since 1970 plus the time of day: 1970-01-02 00:00:01 gives 1 * 86400 + 1 = 86401.
    // The object is first written after this, so a refused date leaves it as it was.
    int64_t seconds = static_cast<int64_t>(mjd - kMjdUnixEpoch) * 86400 + hour * 3600 + minute * 60 + second;
    *this = KvFraction(seconds) + KvFraction(millisecond, 1000);
    return KVAPI_OK;
}

// Takes the place within the second from the caller and the second itself from the system clock,
// and picks the second that brings the two closest together.
KVAPI_RESULT KvFraction::SetToNow(uint32_t nanoseconds)
{
    if (nanoseconds > kNsPerSecond)
        return KVAPI_E_INVALID_ARG;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    gmtime_r(&ts.tv_sec, &utc);
    KvFraction now;
    KVAPI_RESULT r = now.SetFromDateTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                         utc.tm_min, utc.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    if (KvapiFailed(r))
        return r;

    // Near a second boundary the two may lie on different sides. Clock 100.990 with 10 ms given
    // means the next second, 101.010; clock 100.010 with 990 ms given means the one before,
    // 99.990.
    int64_t s = now.Floor();
    int64_t c = now.FracNs();
    int64_t ns = nanoseconds;
    if (ns < c && c - ns > 500000000)
        s++;
    else if (ns >= c && ns - c > 499999999)
        s--;
    *this = KvFraction(s) + KvFraction(ns, kNsPerSecond);
    return KVAPI_OK;
}

bool KvFraction32::operator==(const KvFraction32& other) const
{
    if (this == &other)
        return true;
    return ToFraction() == other.ToFraction();
}

namespace {
// The largest 32-bit second plus 999,999,999 ns. It fits in int64 as well as uint64.
constexpr uint64_t kMaxTimeNs = 4294967295ull * 1000000000ull + 999999999ull;

// The count must not exceed kMaxTimeNs, because the cast of the seconds to 32 bits would drop the
// upper bits. The callers clamp before they call.
KvTimeNs FromUnsignedNs(uint64_t ns)
{
    return KvTimeNs(static_cast<uint32_t>(ns / kNsPerSecond), static_cast<uint32_t>(ns % kNsPerSecond));
}
} // namespace

// Saturates like the arithmetic: a negative count is 0 and one past the largest time is that time.
KvTimeNs::KvTimeNs(int64_t ns)
    : KvTimeNs(FromUnsignedNs(ns < 0 ? 0 : std::min(static_cast<uint64_t>(ns), kMaxTimeNs)))
{
}

// The fields are read as unsigned 32-bit values, so seconds above 2147483647 count as late times
// and not as negative ones.
uint64_t KvTimeNs::ToNs() const
{
    return static_cast<uint64_t>(static_cast<uint32_t>(m_Seconds)) * kNsPerSecond +
           static_cast<uint32_t>(m_Nanoseconds);
}

// Works field by field in signed 64 bits, so the result is negative when this time is the earlier
// one. The largest gap, about 4.3e18 ns, still fits.
int64_t KvTimeNs::DiffNs(const KvTimeNs& other) const
{
    int64_t ds = static_cast<int64_t>(static_cast<uint32_t>(m_Seconds)) - static_cast<uint32_t>(other.m_Seconds);
    int64_t dn = static_cast<int64_t>(static_cast<uint32_t>(m_Nanoseconds)) -
                 static_cast<uint32_t>(other.m_Nanoseconds);
    return ds * kNsPerSecond + dn;
}

// A negative amount is subtracted in two steps: for -5 it takes away 4 and then 1. The upper bound
// is tested by subtraction from kMaxTimeNs, so the sum itself is formed only when it fits.
KvTimeNs KvTimeNs::Plus(int64_t ns) const
{
    if (ns < 0)
        return Minus(-(ns + 1)).Minus(int64_t(1)); // -(INT64_MIN) does not exist
    uint64_t now = ToNs();
    uint64_t add = static_cast<uint64_t>(ns);
    // A nanosecond field past 999,999,999 can put the value itself above the largest time.
    return FromUnsignedNs(now > kMaxTimeNs || add > kMaxTimeNs - now ? kMaxTimeNs : now + add);
}

// Stops at zero when more is taken away than there is. A negative amount goes to Plus in two steps
// for the same reason as there.
KvTimeNs KvTimeNs::Minus(int64_t ns) const
{
    if (ns < 0)
        return Plus(-(ns + 1)).Plus(int64_t(1));
    uint64_t now = ToNs();
    uint64_t sub = static_cast<uint64_t>(ns);
    return FromUnsignedNs(sub > now ? 0 : std::min(now - sub, kMaxTimeNs));
}

// A fixed offset is added: -500 becomes -30 with fiftyOhm and -12 without it.
KVAPI_RESULT KvapiDbm2Dbmv(int level, int& result, bool fiftyOhm)
{
    result = level + (fiftyOhm ? 470 : 488);
    return KVAPI_OK;
}

KVAPI_RESULT ParseDottedQuad(unsigned char bytes[4], const char* text)
{
    if (text == nullptr || bytes == nullptr)
        return KVAPI_E_INVALID_ARG;
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        // The number is read through q while p stays at the start of the part, since the search
        // for the next dot begins at p. Characters between the digits and the dot are therefore
        // skipped, and a part without digits gives 0.
        const char* q = p;
        while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\f' || *q == '\v')
            q++;
        bool negative = false;
        if (*q == '+' || *q == '-')
            negative = *q++ == '-';
        // Only the low 8 bits matter, so accumulate modulo 2^32 instead of overflowing.
        uint32_t v = 0;
        while (*q >= '0' && *q <= '9')
            v = v * 10 + static_cast<uint32_t>(*q++ - '0');
        // Negation modulo 2^32 keeps the low byte of the two's complement, so "-1" gives 255;
        // without a sign, "256" gives 0.
        if (negative)
            v = 0u - v;
        bytes[i] = static_cast<unsigned char>(v & 0xFF);
        if (const char* dot = std::strchr(p, '.'))
            p = dot + 1;
    }
    return KVAPI_OK;
}
