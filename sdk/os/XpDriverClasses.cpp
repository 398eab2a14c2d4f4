/*
 * Fetches a card identifier through a temporary mapping that the driver makes in this process.
 */
#include "os/XpDriverClasses.h"

#include <cstring>

#include "os/IXpDriver.h"

namespace {

constexpr uint32_t kIoctlMapParentBlock = 0xB02C7086;
constexpr uint32_t kIoctlUnmapParentBlock = 0xB02C708A;

} // namespace

int64_t XpReadParentId(IXpDriver* driver)
{
    if (driver == nullptr)
        return 0;
    const int32_t in[2] = {0, 1};
    uint8_t out[16] = {};
    int size = sizeof(out);
    // The address fills bytes 8 to 15, so a shorter reply cannot be used.
    if (KvapiFailed(driver->IoCtl(kIoctlMapParentBlock, in, sizeof(in), out, &size, nullptr)) || size < 16)
        return 0;
    // The driver maps the block into this process and gives its address in the reply's upper half.
    uint64_t address = 0;
    std::memcpy(&address, out + 8, sizeof(address));
    int64_t id = 0;
    if (address != 0)
    {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
        int32_t selector;
        std::memcpy(&selector, block + 256, 4);
        // Either of these selector values moves the two identifier words 8 bytes on, from 260 and
        // 264 to 268 and 272.
        const bool late = selector == 0xCE58E5 || selector == 0xCE58F0;
        uint32_t high, low;
        std::memcpy(&high, block + (late ? 268 : 260), 4);
        std::memcpy(&low, block + (late ? 272 : 264), 4);
        id = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    }
    size = 0;
    // Must follow the reads above; it also runs when the address was zero.
    driver->IoCtl(kIoctlUnmapParentBlock, in, sizeof(in), nullptr, &size, nullptr);
    return id;
}
