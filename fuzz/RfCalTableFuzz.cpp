// Fuzz target of the RF level calibration: arbitrary VPD item bytes loaded as the port's item, then
// the correction over a grid of levels, frequencies and temperatures.
#include <climits>
#include <cstdint>
#include <cstring>

#include "device/RfCalTable.h"

namespace {

class ItemReader : public IVpdReader
{
public:
    ItemReader(const uint8_t* p, size_t n) : m_P(p), m_N(static_cast<int>(n)) {}
    KVAPI_RESULT VpdRead(const char*, uint8_t* buffer, int& length) override
    {
        if (buffer == nullptr) {
            length = m_N;
            return KVAPI_OK;
        }
        if (length < m_N)
            return KVAPI_E_BUF_TOO_SMALL;
        if (m_N > 0)
            std::memcpy(buffer, m_P, m_N);
        length = m_N;
        return KVAPI_OK;
    }

private:
    const uint8_t* m_P;
    int m_N;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ItemReader reader(data, size);
    RfCalTable table;
    (void)table.LoadFromVpd(reader, 1);
    const int levels[] = {INT_MIN, -32768, -1000, -1, 0, 1, 55, 1000, 32767, INT_MAX};
    const unsigned freqs[] = {0u, 1u, 50u, 100u, 474u, 1000u, 65535u, 65536u, 3000000000u, UINT_MAX};
    const int temps[] = {INT_MIN, -40, 0, 25, 85, 255, INT_MAX};
    for (int l : levels)
        for (unsigned f : freqs)
            for (int t : temps)
                (void)table.CorrectLevel(l, f, t);
    return 0;
}
