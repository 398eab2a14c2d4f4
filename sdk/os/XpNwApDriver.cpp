/*
 * Asks the network-adapter driver for its version with a single request on a handle opened just
 * for that. The handle is closed before the reply is judged, so a failed request does not leave it
 * open.
 */
#include "os/XpNwApDriver.h"

#include <cstdint>
#include <memory>

#include "os/Xp.h"

KVAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* bugfix, int* build)
{
    if (major == nullptr || minor == nullptr || bugfix == nullptr || build == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::unique_ptr<IXpDriver> driver(GetXp()->CreateDriver(nullptr));
    if (driver == nullptr || KvapiFailed(driver->OpenPath(kNwApDevicePath, false)))
        return KVAPI_E_NO_DEVICE;
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = driver->IoCtl(kNwApCodeVersion, nullptr, 0, reply, &size, nullptr);
    driver->Close();
    if (KvapiFailed(r) || size < 16)
        return KVAPI_E_NOT_SUPPORTED;
    // Each number is 32 bits, lowest byte first: reply bytes 02 01 00 00 give 0x0102, or 258.
    int* outputs[4] = {major, minor, bugfix, build};
    for (int i = 0; i < 4; ++i) {
        *outputs[i] = static_cast<int>(static_cast<uint32_t>(reply[4 * i]) | static_cast<uint32_t>(reply[4 * i + 1]) << 8 |
                                       static_cast<uint32_t>(reply[4 * i + 2]) << 16 |
                                       static_cast<uint32_t>(reply[4 * i + 3]) << 24);
    }
    return KVAPI_OK;
}
