/*
 * Pins both bounds to their reduced terms: 4600000000/96 divides by 32 to give 143750000/3, above
 * the minimum.
 */
#include "core/KvFractionConstants.h"

#include <gtest/gtest.h>

namespace {

TEST(KvFractionConstants, ModulatorSampleRateBounds)
{
    EXPECT_EQ(45000000, KvModSampleRateMin().m_Num);
    EXPECT_EQ(1, KvModSampleRateMin().m_Den);
    EXPECT_EQ(143750000, KvModSampleRateMax().m_Num);
    EXPECT_EQ(3, KvModSampleRateMax().m_Den);
    EXPECT_LT(KvModSampleRateMin(), KvModSampleRateMax());
}

} // namespace
