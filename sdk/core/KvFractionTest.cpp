/*
 * Checks fraction arithmetic, rounding, bit limiting and date conversion, then saturating
 * nanosecond times and two small conversion helpers. Most fraction cases go through ExpectFrac,
 * which looks at the stored terms, so a result has to be reduced as well as equal in value. Fixed
 * cases cover signs, zero denominators and the ends of the 64-bit range. A randomized test then
 * compares the operators with 128-bit cross products. The tests share no state and can run in any
 * order.
 */
#include <kvapi/KvFraction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "core/KvDate.h"

namespace {

// Compares the stored terms and not the value, so an unreduced 2/4 fails where 1/2 is expected.
void ExpectFrac(const KvFraction& f, int64_t num, int64_t den)
{
    EXPECT_EQ(f.m_Num, num);
    EXPECT_EQ(f.m_Den, den);
}

TEST(KvFraction, ConstructionReducesAndMovesTheSign)
{
    ExpectFrac(KvFraction(6, -4), -3, 2);
    ExpectFrac(KvFraction(-6, 4), -3, 2);
    ExpectFrac(KvFraction(-6, -4), 3, 2);
    // The greatest common divisor of 0 and 5 is 5, so zero ends up as 0/1 whatever its denominator
    // was.
    ExpectFrac(KvFraction(0, 5), 0, 1);
    ExpectFrac(KvFraction(), 0, 1);
    ExpectFrac(KvFraction(7), 7, 1);
    KvFraction f(1, 2);
    // Writing the fields directly skips reduction, so f really holds 4/8 until it is copied.
    f.m_Num = 4;
    f.m_Den = 8;
    KvFraction copy(f); // copies reduce, whatever the source holds
    ExpectFrac(copy, 1, 2);
    EXPECT_EQ(Gcd64(12, 18), 6);
    EXPECT_EQ(Gcd64(7, 0), 7);
}

TEST(KvFraction, ArithmeticAndComparison)
{
    // Over the common denominator 12 this is 2/12 + 3/12 = 5/12, and the difference below is 2/12
    // - 3/12 = -1/12.
    ExpectFrac(KvFraction(1, 6) + KvFraction(1, 4), 5, 12);
    ExpectFrac(KvFraction(1, 6) - KvFraction(1, 4), -1, 12);
    ExpectFrac(KvFraction(2, 3) * KvFraction(9, 4), 3, 2);
    ExpectFrac(KvFraction(2, 3) / KvFraction(4, 9), 3, 2);
    ExpectFrac(KvFraction(2, 3) / KvFraction(-4, 9), -3, 2);
    ExpectFrac(KvFraction(5, 6) * 3, 5, 2);
    KvFraction f(1, 2);
    // The compound operators chain on the reduced value: 1/2 + 1/3 = 5/6, and 5/6 * 6 = 5/1.
    f += KvFraction(1, 3);
    f *= KvFraction(6);
    ExpectFrac(f, 5, 1);
    EXPECT_TRUE(KvFraction(1, 3) < KvFraction(1, 2));
    EXPECT_FALSE(KvFraction(1, 2) > KvFraction(1, 2));
    EXPECT_TRUE(KvFraction(2, 4) == KvFraction(1, 2));
    EXPECT_TRUE(KvFraction(-1, 2) < KvFraction(1, 3));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Equality has to go by value here, since 2/4 and 1/2 have different terms.
    EXPECT_TRUE((KvFraction32{2, 4} == KvFraction32{1, 2}));
    EXPECT_FALSE((KvFraction32{2, 4} == KvFraction32{1, 3}));
}

// INT64_MIN is a valid numerator: reducing, multiplying and limiting it must neither trap (INT64_MIN
// divided by -1) nor misread its magnitude. A quotient that leaves 64 bits wraps like any overflow.
TEST(KvFraction, MostNegativeNumerator)
{
    // The magnitude 2^63 has only factors of two, so a denominator of 5 cancels nothing, while the
    // 2 on the next line halves it exactly.
    ExpectFrac(KvFraction(INT64_MIN, 5), INT64_MIN, 5);
    ExpectFrac(KvFraction(INT64_MIN, 2), INT64_MIN / 2, 1);
    ExpectFrac(KvFraction(INT64_MIN) * KvFraction(1, 5), INT64_MIN, 5);
    ExpectFrac(KvFraction(1, 5) * KvFraction(INT64_MIN), INT64_MIN, 5);
    // The true quotient is +2^63, one more than INT64_MAX, so it wraps back to INT64_MIN.
    ExpectFrac(KvFraction(INT64_MIN) / KvFraction(-1), INT64_MIN, 1);
    ExpectFrac(KvFraction(INT64_MIN, -1), INT64_MIN, 1);
    // The divisor can come back negative when an argument is negative, so code that needs a
    // positive one has to deal with the sign itself.
    EXPECT_EQ(Gcd64(INT64_MIN, -1), -1);

    KvFraction f(INT64_MIN);
    // Eight bits allow a magnitude of at most 2^8 - 1 = 255. The value is far beyond that, so it
    // clamps there and keeps its sign.
    EXPECT_TRUE(f.LimitBits(8));
    ExpectFrac(f, -255, 1);
    KvFraction g(INT64_MIN, 3);
    // The same clamp at 32 bits: 2^63/3 is still far above 2^32 - 1 = 4294967295.
    EXPECT_TRUE(g.LimitBits(32));
    ExpectFrac(g, -4294967295LL, 1);
}

// Operands whose cross products leave 64 bits still compare and add exactly.
TEST(KvFraction, LargeOperandsStayExact)
{
    // The cross product 4000000000000000000 * 3 is above INT64_MAX, so a 64-bit comparison would
    // see a wrapped value.
    EXPECT_TRUE(KvFraction(int64_t(4000000000000000000)) > KvFraction(1, 3));
    EXPECT_TRUE(KvFraction(1, 3) < KvFraction(int64_t(4000000000000000000)));
    EXPECT_TRUE(KvFraction(INT64_MIN) < KvFraction(1, INT64_MAX));
    // With M = INT64_MAX the cross products are (M-1)^2 and M(M-2), which differ by exactly 1.
    // Comparing as doubles would see 1.0 on both sides.
    EXPECT_TRUE(KvFraction(INT64_MAX - 1, INT64_MAX) > KvFraction(INT64_MAX - 2, INT64_MAX - 1));
    // The numerators differ by 3 over a shared denominator of 3, so the large terms cancel to 1/1.
    ExpectFrac(KvFraction(INT64_MAX, 3) - KvFraction(INT64_MAX - 3, 3), 1, 1);
    // INT64_MAX / 2 is 2^62 - 1, so the sum 2^63 - 2 is the largest even value that still fits.
    ExpectFrac(KvFraction(INT64_MAX / 2) + KvFraction(INT64_MAX / 2), INT64_MAX - 1, 1);
    ExpectFrac(KvFraction(INT64_MAX / 4, 3) * 2, (INT64_MAX / 4) * 2, 3);
    // Both raw products are 2 * INT64_MAX, which does not fit in 64 bits, although the reduced
    // result is 1/1.
    ExpectFrac(KvFraction(INT64_MAX, 2) * KvFraction(2, INT64_MAX), 1, 1);
    // Only a result that itself leaves 64 bits wraps.
    ExpectFrac(KvFraction(INT64_MAX) + KvFraction(1), INT64_MIN, 1);
}

// A zero denominator never traps: x/0 saturates to the side of its sign, 0/0 reads as 0, and both
// are invalid; a denominator of -2^63 still ends positive.
TEST(KvFraction, ZeroAndMostNegativeDenominators)
{
    // The three invalid forms plus a finite operand, used by the rest of the test.
    const KvFraction pos(25, 0), neg(-7, 0), nan(0, 0), one(1);
    ExpectFrac(pos, 1, 0);
    ExpectFrac(neg, -1, 0);
    ExpectFrac(nan, 0, 0);
    ExpectFrac((KvFraction32{25, 0}.ToFraction()), 1, 0);
    // Dividing by 0/1 multiplies by its reciprocal 1/0, so the quotient takes the sign of the
    // dividend, and 0 / 0 gives 0/0.
    ExpectFrac(KvFraction(1) / KvFraction(0), 1, 0);
    ExpectFrac(KvFraction(-3) / KvFraction(0), -1, 0);
    ExpectFrac(KvFraction(0) / KvFraction(0), 0, 0);
    EXPECT_TRUE(one.IsValid());
    // The saturated integer and floating-point readings expected of one invalid fraction.
    struct Reads {
        KvFraction f;
        int64_t floor;
        double real;
    };
    for (const Reads& c : {Reads{pos, INT64_MAX, HUGE_VAL}, Reads{neg, INT64_MIN, -HUGE_VAL}, Reads{nan, 0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.f.m_Num << "/" << c.f.m_Den);
        EXPECT_FALSE(c.f.IsValid());
        EXPECT_EQ(c.f.Floor(), c.floor);
        // Floor32 gives the low 32 bits of the saturated floor and does not clamp at the 32-bit
        // limits: INT64_MAX becomes -1 and INT64_MIN becomes 0.
        EXPECT_EQ(c.f.Floor32(), static_cast<int32_t>(c.floor));
        EXPECT_EQ(c.f.Ceil(), c.floor);
        EXPECT_EQ(c.f.Round(), c.floor);
        // The fractional part of an invalid fraction is a valid 0/1, so the zero denominator does
        // not spread through it.
        ExpectFrac(c.f.FracPart(), 0, 1);
        EXPECT_EQ(c.f.FracNs(), 0);
        EXPECT_EQ(c.f.ToDouble(), c.real);
        EXPECT_EQ(c.f.ToFloat(), static_cast<float>(c.real));
        KvFraction limited = c.f;
        // Limiting reports no change and keeps the zero denominator, so the fraction stays
        // invalid.
        EXPECT_FALSE(limited.LimitBits(32));
        ExpectFrac(limited, c.f.m_Num, 0);
    }
    // One operation, evaluated while the table is built, with the terms its result should have.
    struct Op {
        KvFraction result;
        int64_t num, den;
    };
    // The results agree with ordinary cross products: 1/0 + 1/1 = (1*1 + 1*0)/(0*1) = 1/0, 1/0 -
    // 1/0 cancels to 0/0, and 1 / (1/0) = 0/1.
    for (const Op& c : {Op{pos + one, 1, 0}, Op{neg - one, -1, 0}, Op{pos + neg, 0, 0}, Op{pos - pos, 0, 0},
                        Op{nan + one, 0, 0}, Op{pos * KvFraction(-2), -1, 0}, Op{pos * KvFraction(0), 0, 0},
                        Op{neg * 3, -1, 0}, Op{one / pos, 0, 1}, Op{pos / pos, 0, 0}, Op{nan * one, 0, 0}}) {
        ExpectFrac(c.result, c.num, c.den);
    }
    // Order: -1/0 < every finite value < 1/0; 0/0 compares as 0.
    EXPECT_TRUE(neg < KvFraction(INT64_MIN));
    EXPECT_TRUE(pos > KvFraction(INT64_MAX));
    EXPECT_TRUE(neg < pos);
    // Neither strict comparison may hold between equal values, the infinite ones included.
    EXPECT_FALSE(pos < pos);
    EXPECT_FALSE(pos > pos);
    // Plain cross multiplication would give 0 on both sides and call these equal, so 0/0 has to be
    // read as zero before comparing.
    EXPECT_TRUE(nan < KvFraction(1, 3));
    EXPECT_TRUE(nan > KvFraction(-1, 3));
    EXPECT_FALSE(nan < KvFraction(0));
    EXPECT_FALSE(nan > KvFraction(0));

    // A positive 2^63 does not fit, so both terms are halved. -2/2^62 then reduces to -1/2^61.
    ExpectFrac(KvFraction(5, INT64_MIN), -1, int64_t(1) << 61); // -2.5 / 2^62, rounded toward zero
    // An even numerator loses nothing: 6 and 2^63 share a factor of 2, which leaves exactly
    // -3/2^62.
    ExpectFrac(KvFraction(6, INT64_MIN), -3, int64_t(1) << 62);
    ExpectFrac(KvFraction(INT64_MIN, INT64_MIN), 1, 1);
    ExpectFrac(KvFraction(-5, INT64_MIN), 1, int64_t(1) << 61);
}

TEST(KvFraction, FloorCeilFracPartRound)
{
    // Halves round away from zero: 5/2 gives 3 and -7/2 gives -4. The fractional part is measured
    // up from the floor, so it is never negative: -7/2 - (-4) = 1/2, and -1/3 - (-1) = 2/3.
    struct Case {
        int64_t num, den, floor, ceil, round, fracNum, fracDen;
    } cases[] = {
        {-7, 2, -4, -3, -4, 1, 2}, {5, 2, 2, 3, 3, 1, 2},  {1, 3, 0, 1, 0, 1, 3},
        {2, 3, 0, 1, 1, 2, 3},     {-1, 3, -1, 0, 0, 2, 3}, {-2, 3, -1, 0, -1, 1, 3},
        {6, 3, 2, 2, 2, 0, 1},     {-6, 3, -2, -2, -2, 0, 1},
    };
    for (const auto& c : cases) {
        KvFraction f(c.num, c.den);
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        EXPECT_EQ(f.Floor(), c.floor);
        EXPECT_EQ(f.Floor32(), c.floor);
        EXPECT_EQ(f.Ceil(), c.ceil);
        EXPECT_EQ(f.Round(), c.round);
        ExpectFrac(f.FracPart(), c.fracNum, c.fracDen);
    }
    // Nanoseconds are rounded to nearest, not cut off: 2/3 of a second is 666666666.67 ns and
    // reads as 666666667.
    EXPECT_EQ(KvFraction(1, 3).FracNs(), 333333333);
    EXPECT_EQ(KvFraction(2, 3).FracNs(), 666666667);
    EXPECT_EQ(KvFraction(int64_t(1999999999), 1000000000).FracNs(), 999999999);
}

TEST(KvFraction, LimitBits)
{
    // In the first rows 1000/3 is about 333, more than 8-bit terms can hold, so it clamps to
    // 255/1. Widths 0 and 63 leave 3/2 alone, so 0 does not ask for empty terms.
    struct Case {
        int64_t num, den;
        int bits;
        bool changed;
        int64_t outNum, outDen;
    } cases[] = {
        {1000, 3, 8, true, 255, 1},
        {-1000, 3, 8, true, -255, 1},
        {3, 2, 8, false, 3, 2},
        {3, 2, 0, false, 3, 2},
        {3, 2, 63, false, 3, 2},
        {1, 1000, 8, true, 0, 1},       // the denominator alone is too wide: 1/1000 is below 1/255
        {1001, 1000, 8, true, 1, 1},    // 1.001 with 8-bit terms
    };
    for (const auto& c : cases) {
        KvFraction f(c.num, c.den);
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " bits " << c.bits);
        // The return value tells whether the terms changed, so a fraction that already fits gives
        // false.
        EXPECT_EQ(f.LimitBits(c.bits), c.changed);
        ExpectFrac(f, c.outNum, c.outDen);
    }
    // A rate with large terms keeps its value to within the precision the bit width allows.
    KvFraction rate(int64_t(27000000000000LL), 1000999); // about 27 MHz x 1000/1001
    // The numerator needs 45 bits and shares no factor with the denominator, so the 32-bit limit
    // has to approximate.
    double before = rate.ToDouble();
    EXPECT_TRUE(rate.LimitBits(32));
    EXPECT_LT(rate.m_Num, int64_t(1) << 32);
    EXPECT_LT(rate.m_Den, int64_t(1) << 32);
    EXPECT_NEAR(rate.ToDouble(), before, before * 1e-6);
}

TEST(KvFraction, SetFromDateTime)
{
    KvFraction f;
    ASSERT_EQ(f.SetFromDateTime(1970, 1, 1, 0, 0, 0, 0), KVAPI_OK);
    ExpectFrac(f, 0, 1);
    // Milliseconds go into the fraction exactly: 500 ms adds 1/2 to the whole seconds since 1970.
    ASSERT_EQ(f.SetFromDateTime(2000, 1, 1, 0, 0, 0, 500), KVAPI_OK);
    EXPECT_EQ(f, KvFraction(int64_t(946684800)) + KvFraction(1, 2));
    // 2524608000 is above 2^31 - 1, so the seconds must not pass through a signed 32-bit value.
    ASSERT_EQ(f.SetFromDateTime(2050, 1, 1, 0, 0, 0, 0), KVAPI_OK);
    ExpectFrac(f, 2524608000LL, 1);
    // The last millisecond of a leap day, one millisecond before second 1709251200.
    ASSERT_EQ(f.SetFromDateTime(2024, 2, 29, 23, 59, 59, 999), KVAPI_OK);
    EXPECT_EQ(f, KvFraction(int64_t(1709251199)) + KvFraction(999, 1000));

    // Holds a value that no date produces, to show that a rejected date leaves the fraction
    // untouched.
    KvFraction keep(7, 3);
    // Each row breaks one rule: the year range, the length of the month, or the limit of a single
    // field. 2100-02-29 is no date because 2100 divides by 100 but not by 400. Second 60 is
    // refused, so leap seconds cannot be entered.
    struct Bad {
        int y, mo, d, h, mi, s, ms;
    } bad[] = {
        {1969, 12, 31, 0, 0, 0, 0}, {2101, 1, 1, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0},
        {2023, 2, 31, 0, 0, 0, 0},  {2023, 4, 31, 0, 0, 0, 0}, {2100, 2, 29, 0, 0, 0, 0},
        {2023, 13, 1, 0, 0, 0, 0},  {2023, 1, 0, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0, 0},
        {2023, 1, 1, 0, 60, 0, 0},  {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.y << "-" << b.mo << "-" << b.d);
        EXPECT_EQ(keep.SetFromDateTime(b.y, b.mo, b.d, b.h, b.mi, b.s, b.ms), KVAPI_E_INVALID_ARG);
        ExpectFrac(keep, 7, 3);
    }
    // The two day numbers differ by 10957 days, and 10957 * 86400 = 946684800, the whole seconds
    // expected for 2000-01-01 above.
    EXPECT_EQ(DateToMjd(1970, 1, 1), 40587);
    EXPECT_EQ(DateToMjd(2000, 1, 1), 51544);
}

TEST(KvFraction, SetToNowLandsOnTheRequestedSubSecondNearTheClock)
{
    KvFraction f;
    // One past the accepted maximum. Exactly 1000000000 is allowed and is tried at the end.
    EXPECT_EQ(f.SetToNow(1000000001), KVAPI_E_INVALID_ARG);
    for (uint32_t ns : {0u, 1u, 250000000u, 500000000u, 999999999u}) {
        // Clock readings on both sides of the call bracket the moment it used, so a slow run
        // widens the window and does not fail.
        double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ASSERT_EQ(f.SetToNow(ns), KVAPI_OK);
        double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The sub-second part must come back exactly, although the fraction stores it in reduced
        // terms.
        EXPECT_EQ(f.FracNs(), static_cast<int>(ns));
        // Nearest second to the clock: never more than half a second (plus the clock's ms step) away.
        EXPECT_GT(f.ToDouble(), before - 0.502);
        EXPECT_LT(f.ToDouble(), after + 0.502);
    }
    // A full second of nanoseconds carries into the seconds and leaves no fractional part.
    ASSERT_EQ(f.SetToNow(1000000000), KVAPI_OK);
    EXPECT_EQ(f.FracPart(), KvFraction(0));
}

// Arithmetic and comparison against exact 128-bit rational arithmetic over values whose results stay
// inside 64 bits; comparisons also over the whole int64 range.
TEST(KvFraction, RandomizedAgainstExactArithmetic)
{
    // The fixed seed draws the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261216);
    // Gives a value from -range to range: for 1000, the remainder runs from 0 to 2000 before 1000
    // is taken off.
    auto term = [&](int64_t range) { return static_cast<int64_t>(rng() % (2 * range + 1)) - range; };
    auto positive = [&](int64_t range) { return static_cast<int64_t>(rng() % range) + 1; };
    // Compares by 128-bit cross multiplication, so the exact side need not be reduced. Its sign is
    // moved to the numerator first, because dividing by a negative fraction makes b * c negative.
    auto same = [](const KvFraction& f, __int128 num, __int128 den) {
        if (den < 0) {
            num = -num;
            den = -den;
        }
        return f.m_Den > 0 && static_cast<__int128>(f.m_Num) * den == num * f.m_Den;
    };
    for (int i = 0; i < 20000; i++) {
        // With terms up to 10^8 a product reaches 10^16 and a sum of two reaches 2 * 10^16, well
        // inside 64 bits, so none of these results may wrap.
        int64_t range = (i % 3 == 0) ? 1000000 : 100000000;
        int64_t a = term(range), b = positive(range), c = term(range), d = positive(range);
        KvFraction x(a, b), y(c, d);
        SCOPED_TRACE(testing::Message() << a << "/" << b << " , " << c << "/" << d);
        ASSERT_TRUE(same(x + y, (__int128)a * d + (__int128)c * b, (__int128)b * d));
        ASSERT_TRUE(same(x - y, (__int128)a * d - (__int128)c * b, (__int128)b * d));
        ASSERT_TRUE(same(x * y, (__int128)a * c, (__int128)b * d));
        // A zero divisor gives a zero denominator, which the check above refuses.
        if (c != 0) {
            ASSERT_TRUE(same(x / y, (__int128)a * d, (__int128)b * c));
        }
        __int128 l = (__int128)a * d, r = (__int128)c * b;
        ASSERT_EQ(x < y, l < r);
        ASSERT_EQ(x > y, l > r);
        ASSERT_EQ(x == y, l == r);
        // Results are reduced: the same value always has the same fields.
        KvFraction s = x + y;
        // A reduced nonzero sum has a common divisor of 1. For a zero sum the divisor of 0 and the
        // denominator is the denominator itself, so the expected value changes.
        ASSERT_EQ(Gcd64(s.m_Num < 0 ? -s.m_Num : s.m_Num, s.m_Den), s.m_Num == 0 ? s.m_Den : 1);
        // Integer division truncates toward zero, so a negative floor is taken as a negated
        // ceiling: for -7/2, -((7 + 2 - 1) / 2) = -4.
        __int128 fl = a >= 0 ? a / b : -((-(__int128)a + b - 1) / b);
        ASSERT_EQ(x.Floor(), static_cast<int64_t>(fl));
    }
    auto any = [&]() {
        // Mostly full-width values, with the edges and small ones mixed in.
        switch (rng() % 8) {
        case 0: return INT64_MIN;
        case 1: return INT64_MAX;
        case 2: return term(1000);
        default: return static_cast<int64_t>(rng());
        }
    };
    // Turns any value into a positive denominator. INT64_MIN is replaced because its negation does
    // not fit, and 0 becomes 1.
    auto den = [&]() {
        int64_t v = any();
        return v == INT64_MIN ? INT64_MAX : v < 0 ? -v : v == 0 ? 1 : v;
    };
    for (int i = 0; i < 20000; i++) {
        int64_t a = any(), b = den(), c = any(), d = den();
        KvFraction x, y;
        x.m_Num = a, x.m_Den = b, y.m_Num = c, y.m_Den = d; // the comparison reads the fields as they are
        SCOPED_TRACE(testing::Message() << a << "/" << b << " , " << c << "/" << d);
        // Each product is at most 2^126 in magnitude, so 128 bits hold it exactly.
        __int128 l = (__int128)a * d, r = (__int128)c * b;
        ASSERT_EQ(x < y, l < r);
        ASSERT_EQ(x > y, l > r);
        ASSERT_EQ(x <= y, l <= r);
        ASSERT_EQ(x >= y, l >= r);
    }
}

// Times run from 0 to 4294967295 s and 999999999 ns, and arithmetic stops at those ends instead of
// wrapping.
TEST(KvTimeNs, SaturatingArithmetic)
{
    KvTimeNs five(5u, 0u);
    EXPECT_EQ(five.Minus(int64_t(1000000000)), KvTimeNs(4u, 0u));
    EXPECT_EQ(five.Minus(int64_t(6000000000)), KvTimeNs(0u, 0u));
    EXPECT_EQ(five.Plus(int64_t(-1000000000)), KvTimeNs(4u, 0u));
    // Subtracting a negative amount adds it: 5 s + 1.5 s = 6.5 s.
    EXPECT_EQ(five.Minus(int64_t(-1500000000)), KvTimeNs(6u, 500000000u));
    EXPECT_EQ(KvTimeNs(4294967295u, 0u).Plus(int64_t(2000000000)), KvTimeNs(4294967295u, 999999999u));
    EXPECT_EQ(KvTimeNs(4294967295u, 0u).Plus(INT64_MAX), KvTimeNs(4294967295u, 999999999u));
    // INT64_MIN cannot be negated in 64 bits, so adding it must not work by flipping the sign and
    // subtracting.
    EXPECT_EQ(five.Plus(INT64_MIN), KvTimeNs(0u, 0u));
    // Differences are signed: 1000000000 - 2000000500 = -1000000500.
    EXPECT_EQ(KvTimeNs(1u, 0u).DiffNs(KvTimeNs(2u, 500u)), -1000000500);
    // Seconds above 2^31 count as unsigned.
    EXPECT_EQ(KvTimeNs(3000000000u, 7u).ToNs(), 3000000000ull * 1000000000ull + 7);
    EXPECT_EQ(KvTimeNs(3000000000u, 0u).DiffNs(KvTimeNs(1u, 0u)), 2999999999LL * 1000000000LL);
    KvTimeNs t(int64_t(1500000000));
    EXPECT_EQ(t, KvTimeNs(1u, 500000000u));
    // The nanoseconds carry: 500000000 + 600000000 gives one more second and 100000000 ns.
    t += int64_t(600000000);
    EXPECT_EQ(t, KvTimeNs(2u, 100000000u));
    EXPECT_EQ(t.Plus(1), KvTimeNs(2u, 100000001u));
    // A nanosecond field past its range at the top of the scale saturates instead of wrapping to 0 s.
    const KvTimeNs top(4294967295u, 1500000000u);
    // The two-part constructor keeps 1500000000 ns as given. Adding 0 carries it to 4294967296.5
    // s, past the top, and taking off 1 ns still leaves it there.
    EXPECT_EQ(top.Plus(int64_t(0)), KvTimeNs(4294967295u, 999999999u));
    EXPECT_EQ(top.Minus(int64_t(1)), KvTimeNs(4294967295u, 999999999u));
}

// Built from a nanosecond count, a time saturates at both ends of its range like its arithmetic.
TEST(KvTimeNs, FromNanosecondsSaturates)
{
    // The largest time in nanoseconds, 4294967295999999999, is below INT64_MAX, so the casts to
    // int64_t in the table keep its value.
    const uint64_t top = 4294967295ull * 1000000000ull + 999999999ull;
    struct Case {
        int64_t ns;
        KvTimeNs expected;
    };
    // Covers zero, negative input, and the top with its neighbours. 4294967296 s is 2^32, which
    // would come out as 0 s if the seconds were cut to 32 bits.
    for (const Case& c : {Case{0, KvTimeNs(0u, 0u)}, Case{-1, KvTimeNs(0u, 0u)}, Case{INT64_MIN, KvTimeNs(0u, 0u)},
                          Case{999999999, KvTimeNs(0u, 999999999u)},
                          Case{static_cast<int64_t>(top), KvTimeNs(4294967295u, 999999999u)},
                          Case{static_cast<int64_t>(top) - 1, KvTimeNs(4294967295u, 999999998u)},
                          Case{static_cast<int64_t>(top) + 1, KvTimeNs(4294967295u, 999999999u)},
                          Case{4294967296LL * 1000000000LL, KvTimeNs(4294967295u, 999999999u)},
                          Case{INT64_MAX, KvTimeNs(4294967295u, 999999999u)}}) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(KvTimeNs(c.ns), c.expected);
    }
}

TEST(KvSmallFunctions, Dbm2DbmvAndDottedQuad)
{
    int r = 0;
    // The flag selects the offset added to the input: -50 becomes 420, an offset of 470, when
    // true, and 438, an offset of 488, when false.
    EXPECT_EQ(KvapiDbm2Dbmv(-50, r, true), KVAPI_OK);
    EXPECT_EQ(r, 420);
    EXPECT_EQ(KvapiDbm2Dbmv(-50, r, false), KVAPI_OK);
    EXPECT_EQ(r, 438);

    // Parsing is lenient. Each number keeps its low byte, so 300 gives 300 - 256 = 44 and -1 gives
    // 255. A missing field repeats the last one, so "10.1" reads as 10.1.1.1. Blanks, a plus sign
    // and trailing characters do not make it fail.
    struct Case {
        const char* text;
        unsigned char b[4];
    } cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"10.1", {10, 1, 1, 1}},
        {"300.0.0.1", {44, 0, 0, 1}},
        {" 1. 2.+3.4x", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"a.b.c.d", {0, 0, 0, 0}},
        {"-1.99999999999999999999.0.0", {255, 255, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 9, which no case expects, so a byte the parser failed to write would show
        // up.
        unsigned char b[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseDottedQuad(b, c.text), KVAPI_OK) << c.text;
        EXPECT_EQ(b[0], c.b[0]) << c.text;
        EXPECT_EQ(b[1], c.b[1]) << c.text;
        EXPECT_EQ(b[2], c.b[2]) << c.text;
        EXPECT_EQ(b[3], c.b[3]) << c.text;
    }
    unsigned char b[4];
    // A null text is the one input here that is refused. The output array is not read afterwards.
    EXPECT_EQ(ParseDottedQuad(b, nullptr), KVAPI_E_INVALID_ARG);
}

} // namespace
