#pragma once
// The capture-source inventory: one record per usable SDI input port of the installed devices, in
// scan order, with the port's properties, its quad-link group and special flags and whether another
// program already holds it.

#include <kvapi/KvDevice.h>
#include <kvapi/KvDeviceDesc.h>
#include <kvapi/KvPortDesc.h>
#include <kvapi/KvapiResult.h>

#include <functional>
#include <vector>

// Attaches a channel to the port exclusively in probe mode and answers the attach's result; input
// selects an input channel, else an output channel. Nothing stays attached.
using PortProbeFn = std::function<KVAPI_RESULT(KvDevice& device, int port, bool input)>;
// One log line, with its own line end.
using EngineLogFn = std::function<void(const char* line)>;

// The probe through the SDK's channels.
KVAPI_RESULT ProbePortWithChannel(KvDevice& device, int port, bool input);
// printf-style line to the given sink (stdout when it is empty).
void EngineLog(const EngineLogFn& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct CapSrcRecord
{
    int group_flags[3] = {}; // set on the port completing the quad group 1-4, 5-8, 9-12
    int special = 0;         // first usable port of a model-2997 (or 2995 revision -1) device
    int record_index = 0;
    int device_index = 0;
    KvDeviceDesc device{};
    int same_model_index = 0;
    bool in_use = false;
    KvPortDesc port{};

    // Bit 0 input, bit 1 output.
    int Direction() const;
    bool HasCap(int cap) const { return port.m_Caps.Has(cap); }
};

class CapSrcDevices
{
public:
    static constexpr int kScanRoom = 50;
    static constexpr int kPortRoom = 50;

    // Scans and fills the inventory; false when the scan failed or a device could not be attached
    // (the devices before it stay).
    bool BuildInventory();

    const std::vector<CapSrcRecord>& Records() const { return m_Records; }
    std::vector<CapSrcRecord>& Records() { return m_Records; }
    size_t size() const { return m_Records.size(); }
    const CapSrcRecord& operator[](size_t n) const { return m_Records[n]; }

    PortProbeFn m_Probe = ProbePortWithChannel;
    // The scan's temporary attach by serial; empty takes the device's own. Tests refuse a card here.
    std::function<KVAPI_RESULT(KvDevice& device, int64_t serial)> m_AttachBySerial;
    EngineLogFn m_Log;

private:
    std::vector<CapSrcRecord> m_Records;
};
