/*
 * Reports the video standard, audio status and Dolby metadata of one input port through a public
 * object that forwards to an implementation picked at attach time. An attach checks the device,
 * its firmware, the port number and the port's capabilities in that order, then lets the
 * implementation open what it needs. The three query methods hold the use counter while they run,
 * and Detach closes that counter before it deletes the implementation. Port numbers are 1-based in
 * the public object and 0-based below it.
 */
#include <kvapi/KvAvInputStatus.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <kvapi/KvDevice.h>

#include "device/AvInputStatus.h"
#include "device/DolbyMetadata.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "device/IKvaHal.h"
#include "device/KvaHalRecords.h"
#include "device/ReceivedVidStd.h"
#include "os/UseCounter.h"

namespace {

// The receiver's captured ancillary data: at most this many bytes.
constexpr int kCapturedAncBytes = 4096;

// Brackets one call with the use counter, so that a Detach on another thread waits for it.
class UseGuard {
public:
    // Acquiring in the constructor means that the caller has to look at Result() before it touches
    // the implementation; a failed acquire gives no right to use it.
    explicit UseGuard(KvUseCounter* counter) : m_pCounter(counter), m_Result(UseCounterAcquire(counter)) {}
    ~UseGuard()
    {
        if (KvapiSucceeded(m_Result))
            UseCounterRelease(m_pCounter);
    }
    UseGuard(const UseGuard&) = delete;
    UseGuard& operator=(const UseGuard&) = delete;
    KVAPI_RESULT Result() const { return m_Result; }

private:
    KvUseCounter* m_pCounter;
    KVAPI_RESULT m_Result;
};

bool HasAny(const KvCaps& caps, std::initializer_list<int> bits)
{
    for (int bit : bits)
        if (caps.Has(bit))
            return true;
    return false;
}

} // namespace

// --- the public object ---------------------------------------------------------------------------

KvAvInputStatus::KvAvInputStatus() : m_pUseCount(UseCounterCreate()) {}

KvAvInputStatus::~KvAvInputStatus()
{
    Detach();
    UseCounterDelete(m_pUseCount);
}

KVAPI_RESULT KvAvInputStatus::AttachToPort(KvDevice* device, int port)
{
    if (m_pUseCount == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    if (m_pImpl != nullptr)
        return KVAPI_E_ATTACHED;
    IDevice* dev = device != nullptr ? device->GetDevice() : nullptr;
    if (dev == nullptr)
        return KVAPI_E_DEVICE;
    KVAPI_RESULT r = dev->CheckFirmwareState();
    if (KvapiFailed(r))
        return r;
    const int ports = dev->MainPortCount();
    if (port < 1 || port > ports)
        return KVAPI_E_NO_SUCH_PORT;
    KvCaps caps;
    dev->GetPortCaps(caps, port - 1);
    // Two tests have to pass: the port can be an input, and it has at least one capability of the
    // second group. A port with KVAPI_CAP_OUTPUT and KVAPI_CAP_MATRIX2 alone fails the first one.
    if (!HasAny(caps, {KVAPI_CAP_INPUT, KVAPI_CAP_INTINPUT}) ||
        !HasAny(caps, {KVAPI_CAP_MATRIX2, KVAPI_CAP_SDIRX, KVAPI_CAP_HDMI}))
        return KVAPI_E_NOT_SUPPORTED;

    // The cast gives both branches of the conditional one common type; without it two different
    // pointer types would not convert to each other.
    AvInputStatus* impl = dev->GetCoreProxy() != nullptr ? static_cast<AvInputStatus*>(new (std::nothrow) AvInputStatusProxy)
                                                         : new (std::nothrow) AvInputStatusHal;
    if (impl == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    r = impl->AttachToPort(dev, port - 1);
    if (KvapiFailed(r)) {
        delete impl;
        return r;
    }
    // Room for every port of the device, since the descriptors come as one list from port 1 and
    // the wanted one sits at index port - 1.
    std::vector<KvPortDesc> descs;
    try {
        descs.resize(static_cast<size_t>(ports));
    } catch (const std::bad_alloc&) {
        delete impl;
        return KVAPI_E_OUT_OF_MEM;
    }
    int count = 0;
    m_PortDesc = KvPortDesc{};
    // The descriptor is an extra: when it cannot be read, m_PortDesc keeps its default value and
    // the attach still succeeds.
    if (KvapiSucceeded(device->GetPortDescriptors(ports, count, descs.data())) && count >= port)
        m_PortDesc = descs[static_cast<size_t>(port - 1)];
    // The implementation is in place before the counter lets calls in, so a call that acquires it
    // finds a pointer it can use.
    m_pImpl = impl;
    UseCounterSetIdle(m_pUseCount);
    return r;
}

KVAPI_RESULT KvAvInputStatus::Detach()
{
    if (m_pImpl == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The counter is closed to new calls and drained first. If that fails, for example with a
    // timeout, the implementation is left alone because a call may still be running in it, and
    // Detach can be tried again.
    const KVAPI_RESULT r = UseCounterDetach(m_pUseCount, m_Sleep, m_pSleepContext);
    if (KvapiFailed(r))
        return r;
    delete m_pImpl;
    m_pImpl = nullptr;
    return KVAPI_OK;
}

KVAPI_RESULT KvAvInputStatus::DetectVidStd(KvDetVidStd& detected)
{
    // Held until the return, so m_pImpl cannot be deleted under the call. Whatever makes the
    // acquire fail, the caller sees KVAPI_E_NOT_ATTACHED.
    UseGuard guard(m_pUseCount);
    if (KvapiFailed(guard.Result()))
        return KVAPI_E_NOT_ATTACHED;
    return m_pImpl->DetectVidStd(detected);
}

KVAPI_RESULT KvAvInputStatus::GetAudioStatus(std::vector<AvAudioStatus>& status)
{
    UseGuard guard(m_pUseCount);
    if (KvapiFailed(guard.Result()))
        return KVAPI_E_NOT_ATTACHED;
    return m_pImpl->GetAudioStatus(status);
}

KVAPI_RESULT KvAvInputStatus::GetDolbyMetadata(std::vector<AvDolbyMetadata>& metadata)
{
    UseGuard guard(m_pUseCount);
    if (KvapiFailed(guard.Result()))
        return KVAPI_E_NOT_ATTACHED;
    return m_pImpl->GetDolbyMetadata(metadata);
}

// --- the implementations -------------------------------------------------------------------------

KVAPI_RESULT AvInputStatus::AttachToPort(IDevice* device, int port)
{
    device->GetPortCaps(m_Caps, port);
    m_Port = port;
    return KVAPI_OK;
}

AvInputStatusHal::~AvInputStatusHal()
{
    if (m_pHal != nullptr) {
        m_pHal->Close();
        delete m_pHal;
    }
}

KVAPI_RESULT AvInputStatusHal::AttachToPort(IDevice* device, int port)
{
    KVAPI_RESULT r = AvInputStatus::AttachToPort(device, port);
    if (KvapiFailed(r))
        return r;
    IKvHal* deviceHal = device->GetHal();
    if (deviceHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    IKvHal* hal = nullptr;
    r = deviceHal->OpenInstance(&hal, port, 0);
    if (KvapiFailed(r)) {
        // A failed open may still have handed back an object; m_pHal is not set yet, so the
        // destructor would miss it.
        delete hal;
        return r;
    }
    if (hal == nullptr)
        return KVAPI_E_INTERNAL;
    m_pHal = hal;
    return r;
}

KVAPI_RESULT AvInputStatusHal::DetectVidStd(KvDetVidStd& detected)
{
    if (!HasAny(m_Caps, {KVAPI_CAP_MATRIX2, KVAPI_CAP_SDIRX, KVAPI_CAP_HDMI}))
        return KVAPI_E_NOT_SUPPORTED;
    // Reset first, so that a failure further down leaves no values from an earlier detection.
    detected.m_VidStd = -1;
    detected.m_LinkStd = -1;
    detected.m_LinkNum = -1;
    detected.m_PayloadId = 0;
    detected.m_Value4 = 0;
    detected.m_Value5 = 0;
    // USB HALs answer the standard alone; that family has no HAL here yet, so only PCIe HALs answer.
    auto* kva = dynamic_cast<IKvaHal*>(m_pHal);
    if (kva == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    int vidStd = -1;
    int payload = 0;
    int value = 0;
    int mode = 0;
    const KVAPI_RESULT r = kva->DetectVidStd(m_Port, vidStd, payload, value, mode);
    if (KvapiFailed(r)) {
        detected.m_PayloadId = 0;
        detected.m_Value4 = 0;
        return r;
    }
    detected.m_VidStd = vidStd;
    detected.m_PayloadId = payload;
    detected.m_Value4 = value;
    detected.m_Value5 = mode;
    // Runs last because it works on the fields just filled in. It can rewrite the standard:
    // 1080p50 received with payload 0x80C90097 becomes 2160p50 on link 3 of a quad-link signal.
    MapReceivedVidStd(detected);
    return r;
}

KVAPI_RESULT AvInputStatusHal::GetAudioStatus(std::vector<AvAudioStatus>& status)
{
    auto* kva = dynamic_cast<IKvaHal*>(m_pHal);
    if (!HasAny(m_Caps, {KVAPI_CAP_SDIRX, KVAPI_CAP_HDMI}) || kva == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    status.clear();
    std::vector<KvaPortListEntry> entries;
    const KVAPI_RESULT r = kva->GetPortList(m_Port, entries);
    if (KvapiFailed(r))
        return r;
    for (const KvaPortListEntry& e : entries) {
        // Checked before the copy, since this length sets how many bytes the memcpy below moves.
        // Entries before a bad one stay in status although the call fails.
        if (e.m_Length < 0 || e.m_Length > static_cast<int>(sizeof(e.m_Data)))
            return KVAPI_E_DEV_DRIVER;
        AvAudioStatus s;
        s.m_Index = e.m_A;
        s.m_Present = e.m_B;
        s.m_Value = e.m_C;
        s.m_Mode = e.m_State;
        s.m_NumStatusBytes = e.m_Length;
        std::memcpy(s.m_StatusBytes, e.m_Data, static_cast<size_t>(e.m_Length));
        status.push_back(s);
    }
    return r;
}

KVAPI_RESULT AvInputStatusHal::GetDolbyMetadata(std::vector<AvDolbyMetadata>& metadata)
{
    auto* kva = dynamic_cast<IKvaHal*>(m_pHal);
    if (!m_Caps.Has(KVAPI_CAP_SDIRX) || kva == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    metadata.clear();
    std::vector<uint8_t> words(kCapturedAncBytes, 0);
    int length = 0;
    const KVAPI_RESULT r = kva->Fn3139Read(m_Port, words.data(), kCapturedAncBytes, length);
    if (KvapiFailed(r))
        return r;
    // Never trust the reported length beyond the buffer it describes.
    ParseCapturedAnc(words.data(), std::min(std::max(length, 0), kCapturedAncBytes), metadata);
    return r;
}

KVAPI_RESULT AvInputStatusProxy::AttachToPort(IDevice* device, int port)
{
    const KVAPI_RESULT r = AvInputStatus::AttachToPort(device, port);
    if (KvapiFailed(r))
        return r;
    if (!m_Caps.Has(KVAPI_CAP_MATRIX2))
        return KVAPI_E_NOT_SUPPORTED;
    // The application functions of block-based cards are not reachable yet.
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT AvInputStatusProxy::DetectVidStd(KvDetVidStd&)
{
    if (!m_Caps.Has(KVAPI_CAP_MATRIX2))
        return KVAPI_E_NOT_SUPPORTED;
    return KVAPI_E_NOT_ATTACHED;
}
