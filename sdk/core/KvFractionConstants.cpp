/*
 * Each bound is a function-local static, built on the first call and returned by reference.
 */
#include "core/KvFractionConstants.h"

const KvFraction& KvModSampleRateMin()
{
    static const KvFraction rate(45000000, 1);
    return rate;
}

const KvFraction& KvModSampleRateMax()
{
    static const KvFraction rate(int64_t{4600000000}, 96); // reduced on construction
    return rate;
}
