/*
 * Creates and releases reference-counted row configurations, and computes least common multiples.
 */
#include "core/MxRowConfig.h"

#include <new>
#include <numeric>

MxRowConfig* MxRowConfig::Create(const KvMxRowConfig& config)
{
    try
    {
        return new MxRowConfig(config);
    }
    catch (...)
    {
        return nullptr;
    }
}

int MxRowConfig::Release()
{
    // fetch_sub returns the count before the decrement, hence the extra - 1.
    const int count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

int64_t MxLcm(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const int64_t g = std::gcd(a, b);
    // Dividing first keeps the intermediate small: 4 and 6 give 4 / 2 * 6 = 12.
    const int64_t r = (a / g) * b;
    return r < 0 ? -r : r;
}
