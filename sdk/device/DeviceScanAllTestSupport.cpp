/*
 * Simulates the five device families in memory. The FakeFamilies constructor resets a shared array
 * and registers one FakeScan per family; a scan logs its request, filters the family's devices
 * through Takes, and fills in descriptors, count and found pointer. The scans receive no fixture
 * pointer, so the array is global and one FakeFamilies at a time can be in use.
 */
#include "device/DeviceScanAllTestSupport.h"

#include <cstring>

namespace {

std::array<FakeFamily, kNumDeviceFamilies> g_families;

// The type counter moves on only for devices of the wanted type, because && stops early. Bus -1
// marks a device without a slot, and testing for it keeps a request for -1, -1 from matching.
bool Takes(const DeviceScanRequest& r, const FakeDevice& d, int& typeCounter)
{
    switch (r.mode) {
    case KV_SCAN_LIST: return true;
    case KV_SCAN_BY_SERIAL: return d.serial == r.serial;
    case KV_SCAN_BY_PCI: return d.bus >= 0 && d.bus == r.pciBus && d.slot == r.pciSlot;
    case KV_SCAN_BY_TYPE: return d.typeNumber == r.typeNumber && typeCounter++ == r.typeIndex;
    case KV_SCAN_BY_IP: return r.ipAddress != nullptr && std::memcmp(d.ip.data(), r.ipAddress, 4) == 0;
    }
    return false;
}

template <int F>
KVAPI_RESULT FakeScan(const DeviceScanRequest& r, int& count, int& typeCounter)
{
    FakeFamily& fam = g_families[F];
    fam.requests.push_back(r);
    count = 0;
    typeCounter = 0;
    if (fam.failWith != KVAPI_OK)
        return fam.failWith;
    const bool find = r.mode != KV_SCAN_LIST;
    for (size_t i = 0; i < fam.devices.size(); ++i) {
        const FakeDevice& d = fam.devices[i];
        if (!Takes(r, d, typeCounter))
            continue;
        // Comes after the match, so a device that fails to start affects a find only when it is
        // the one wanted.
        if (find && d.initResult != KVAPI_OK)
            return d.initResult;
        if (r.capacity > 0 && r.descriptors != nullptr && count < r.capacity) {
            KvDeviceDesc& desc = r.descriptors[count];
            desc = KvDeviceDesc();
            desc.m_Category = F;
            desc.m_Serial = d.serial;
            desc.m_TypeNumber = d.typeNumber;
        }
        // Goes on beyond the capacity, so that the caller gets the full number.
        ++count;
        if (find) {
            if (r.found != nullptr)
                *r.found = FakeFamilies::DeviceHandle(static_cast<KvDeviceFamily>(F), static_cast<int>(i));
            return KVAPI_OK;
        }
    }
    if (find)
        return KVAPI_E_NO_SUCH_DEVICE;
    if (count == 0)
        return KVAPI_E_NO_DEVICE;
    return count > r.capacity ? KVAPI_E_BUF_TOO_SMALL : KVAPI_OK;
}

constexpr DeviceFamilyScanFn kScans[kNumDeviceFamilies] = {FakeScan<0>, FakeScan<1>, FakeScan<2>, FakeScan<3>,
                                                           FakeScan<4>};

} // namespace

FakeFamilies::FakeFamilies()
{
    for (int i = 0; i < kNumDeviceFamilies; ++i) {
        g_families[i] = FakeFamily();
        RegisterDeviceFamilyScan(static_cast<KvDeviceFamily>(i), kScans[i]);
    }
}

FakeFamilies::~FakeFamilies()
{
    for (int i = 0; i < kNumDeviceFamilies; ++i)
        RegisterDeviceFamilyScan(static_cast<KvDeviceFamily>(i), nullptr);
}

FakeFamily& FakeFamilies::operator[](KvDeviceFamily f) { return g_families[static_cast<int>(f)]; }

IDevice* FakeFamilies::DeviceHandle(KvDeviceFamily f, int i)
{
    // Never dereferenced: an identity the tests compare.
    static char identities[kNumDeviceFamilies][64];
    // Gives a device one byte as its address, so i must stay below 64.
    return reinterpret_cast<IDevice*>(&identities[static_cast<int>(f)][i]);
}
