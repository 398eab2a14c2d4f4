#pragma once
// The implementations behind KvAvInputStatus, chosen by the kind of device: AvInputStatusHal talks to
// the port through a HAL of its own (cards with frame memory, USB devices), AvInputStatusProxy through
// an application function of a block-based card. Ports are 0-based here.

#include <vector>

#include <kvapi/KvAvInputStatus.h>
#include <kvapi/KvCaps.h>

class IDevice;
class IKvHal;

class AvInputStatus {
public:
    virtual ~AvInputStatus() = default;
    // Copies the port's capabilities from the device.
    virtual KVAPI_RESULT AttachToPort(IDevice* device, int port);
    virtual KVAPI_RESULT DetectVidStd(KvDetVidStd& detected) = 0;
    virtual KVAPI_RESULT GetAudioStatus(std::vector<AvAudioStatus>& status) = 0;
    virtual KVAPI_RESULT GetDolbyMetadata(std::vector<AvDolbyMetadata>& metadata) = 0;

protected:
    KvCaps m_Caps;
    int m_Port = -1;
};

class AvInputStatusHal : public AvInputStatus {
public:
    ~AvInputStatusHal() override;
    // Opens a HAL of its own on the device's HAL for the port.
    KVAPI_RESULT AttachToPort(IDevice* device, int port) override;
    KVAPI_RESULT DetectVidStd(KvDetVidStd& detected) override;
    KVAPI_RESULT GetAudioStatus(std::vector<AvAudioStatus>& status) override;
    KVAPI_RESULT GetDolbyMetadata(std::vector<AvDolbyMetadata>& metadata) override;

private:
    IKvHal* m_pHal = nullptr; // owned
};

// Block-based cards: the function-block family is not there yet, so nothing is reachable.
class AvInputStatusProxy : public AvInputStatus {
public:
    KVAPI_RESULT AttachToPort(IDevice* device, int port) override;
    KVAPI_RESULT DetectVidStd(KvDetVidStd& detected) override;
    KVAPI_RESULT GetAudioStatus(std::vector<AvAudioStatus>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDolbyMetadata(std::vector<AvDolbyMetadata>&) override { return KVAPI_E_NOT_SUPPORTED; }
};
