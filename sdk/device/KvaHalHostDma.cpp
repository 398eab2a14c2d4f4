// The PCIe HAL's host-buffer lock requests (driver function 3112, in-direct): a buffer the driver
// holds between a read and the matching release, and the start and stop of its transfers.

#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"
#include "device/LeWords.h"

namespace {

constexpr int kFnHostDma = 3112;

template <size_t N>
void PutWords(uint8_t (&in)[N], std::initializer_list<int32_t> words)
{
    size_t at = 0;
    for (int32_t w : words) {
        le::Put32(in + at, w);
        at += 4;
    }
}

}  // namespace

KVAPI_RESULT KvaHal::DmaRead(int x, int y, int z, int size, void* buffer)
{
    if (size < 0 || (size > 0 && buffer == nullptr))
        return KVAPI_E_INVALID_ARG;
    uint8_t in[24] = {};
    PutWords(in, {1, m_Port, y, z, 0, x});
    int room = size;
    return Request(KvaIoCode(kFnHostDma, 1), in, sizeof(in), buffer, &room);
}

KVAPI_RESULT KvaHal::DmaWrite(int x, int y)
{
    uint8_t in[20] = {};
    PutWords(in, {4, m_Port, x, y, 0});
    return Request(KvaIoCode(kFnHostDma, 1), in, sizeof(in), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::DmaStart(int, int y, int z)
{
    uint8_t in[28] = {};
    PutWords(in, {2, m_Port, -1, 0, 0, y, z});
    return Request(KvaIoCode(kFnHostDma, 1), in, sizeof(in), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::DmaStop(int, int y, int z)
{
    uint8_t in[28] = {};
    PutWords(in, {3, m_Port, -1, 0, 0, y, z});
    return Request(KvaIoCode(kFnHostDma, 1), in, sizeof(in), nullptr, nullptr);
}
