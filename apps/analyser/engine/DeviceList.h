#pragma once
// The device list of an analyser instance: the entries its panes attach to (one per usable port,
// one per complete quad-link group, one per special port), built together with the DeviceInventory
// the engine publishes for the GUI's source lists.

#include <kvapi/KvDevice.h>
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvVidStd.h>

#include <cstdint>
#include <memory>

#include "DeviceInventory.h"
#include "engine/CapSrcDevices.h"

inline constexpr int kDeviceListEntries = 32;

// What further instances copy of an entry: everything but the device and channel objects.
struct DeviceListInfo
{
    KvDeviceDesc device{};
    KvPortDesc port_desc{};
    int card_type = 0;
    int revision = 0;
    int same_model_index = 0;
    int third_id = 0;
    int64_t serial = 0;
    int port = 0; // port number, group code (14, 58, 912) or 0xffff
    int device_index = 0;
    int direction = 0; // 1 input, 2 output
    int no_matrix = 0;
    KvVidStdInfo vid_std_info{};
    int video_std = 0;
    int scale = 1;
    int in_use = 0;
    int io_std_value = 0; // the port's IO standard, as set by the capture set-up
    int io_std_sub = 0;
    int rx_mode = 0;      // receive mode of the raw channel
    int input_row = -1;   // rows the entry was attached to
    int output_row = -1;
    int paired_entry = -1; // with direction 4: the entry of the paired output port
};

struct DeviceListEntry : DeviceListInfo
{
    DeviceListEntry() : m_TheCard(std::make_unique<KvDevice>()), m_InpChannel(std::make_unique<KvInpChannel>()) {}
    DeviceListInfo& Info() { return *this; }
    const DeviceListInfo& Info() const { return *this; }

    std::unique_ptr<KvDevice> m_TheCard;
    // The raw input channel of a port without a Matrix.
    std::unique_ptr<KvInpChannel> m_InpChannel;
    bool m_InpChannelAttached = false;
};

// Fills list and inventory from the capture sources; answers the number of device-list entries.
// What does not fit the fixed tables is left out with one log line, entry and record together.
int BuildDeviceList(const CapSrcDevices& sources, DeviceListEntry* list, int capacity, DeviceInventory& inventory,
                    const PortProbeFn& probe, const EngineLogFn& log);

// Probes port record p of device entry u and sets its in_use; a group record is in use when one of
// its link ports is, a 0xffff record when port 1 is. Answers the probe's (or the attach's) result.
KVAPI_RESULT IsPortUsed(DeviceInventory& inventory, int u, int p, const PortProbeFn& probe, const EngineLogFn& log);

// The port record of device u with this code; null when there is none.
PortRecord* FindPortRecord(DeviceInventory& inventory, int u, int portCode);
// The ports a code stands for: itself, a group's link ports, port 1 for 0xffff. Answers the count.
int LinkPortsOf(int portCode, int ports[4]);
// Marks the record of the code and the records of its link ports.
void MarkPortInUse(DeviceInventory& inventory, int u, int portCode, int inUse);
