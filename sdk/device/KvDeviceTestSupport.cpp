/*
 * Gives tests one scripted scan function per device family, all working on one global table of
 * slots. A test sets a family's slot to an answer and perhaps a device, runs the facade, then
 * reads back the requests stored there. The table outlives the ScriptedFamilies object, so its
 * constructor resets every slot.
 */
#include "device/KvDeviceTestSupport.h"

#include <cstring>

namespace {

std::array<ScriptedFamily, kNumDeviceFamilies> g_families;

// The scan signature has no context argument, so the family index is a template parameter that
// leads each instance to its own slot.
template <int F>
KVAPI_RESULT ScriptedScan(const DeviceScanRequest& request, int& count, int& typeCounter)
{
    ScriptedFamily& f = g_families[F];
    f.m_Requests.push_back(request);
    // Copied because the request holds only a pointer; a null one is stored as four zeros, keeping
    // both vectors equally long.
    std::array<uint8_t, 4> address{};
    if (request.ipAddress != nullptr)
        std::memcpy(address.data(), request.ipAddress, 4);
    f.m_Addresses.push_back(address);
    count = 0;
    typeCounter = f.m_TypeCounter;
    if (KvapiSucceeded(f.m_Answer) && f.m_pDevice != nullptr && request.found != nullptr) {
        // The caller owns this reference: m_Refs goes from 0 to 1.
        f.m_pDevice->AddRef();
        *request.found = f.m_pDevice;
    }
    return f.m_Answer;
}

constexpr DeviceFamilyScanFn kScans[kNumDeviceFamilies] = {ScriptedScan<0>, ScriptedScan<1>, ScriptedScan<2>,
                                                           ScriptedScan<3>, ScriptedScan<4>};

} // namespace

CountingDevice::CountingDevice()
{
    m_Desc.m_NumMainPorts = 2;
    m_Desc.m_TypeNumber = 2100;
    m_Caps = {KvCaps(KVAPI_CAP_INPUT), KvCaps(KVAPI_CAP_OUTPUT)};
}

KVAPI_RESULT CountingDevice::GetDescriptor(KvDeviceDesc& desc)
{
    desc = m_Desc;
    return KVAPI_OK;
}

KvCaps& CountingDevice::GetPortCaps(KvCaps& caps, int port)
{
    // With two ports, -1 and 2 give empty caps.
    caps = port >= 0 && port < static_cast<int>(m_Caps.size()) ? m_Caps[static_cast<size_t>(port)] : KvCaps{};
    return caps;
}

ScriptedFamilies::ScriptedFamilies()
{
    Reset();
}

ScriptedFamilies::~ScriptedFamilies()
{
    for (int i = 0; i < kNumDeviceFamilies; ++i)
        RegisterDeviceFamilyScan(static_cast<KvDeviceFamily>(i), nullptr);
}

void ScriptedFamilies::Reset()
{
    for (int i = 0; i < kNumDeviceFamilies; ++i) {
        g_families[static_cast<size_t>(i)] = ScriptedFamily{};
        RegisterDeviceFamilyScan(static_cast<KvDeviceFamily>(i), kScans[i]);
    }
}

ScriptedFamily& ScriptedFamilies::operator[](KvDeviceFamily family)
{
    return g_families[static_cast<size_t>(family)];
}

DeviceFamilyScanFn ScriptedFamilies::Scan(KvDeviceFamily family)
{
    return kScans[static_cast<int>(family)];
}
