/*
 * Scans the installed devices, attaches to each by serial just long enough to read its ports, and
 * turns the SDI-capable input ports into records. While walking a device's ports it counts
 * quad-link members, so that the port completing a group carries the group's flag. The in-use
 * probe needs the device attached and therefore runs before the detach. A device that cannot be
 * attached ends the scan. The printf-style logger and the channel probe used by default are here
 * too.
 */
#include "engine/CapSrcDevices.h"

#include <kvapi/KvapiDeviceScan.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>

#include <kvapi/KvInpChannel.h>
#include <kvapi/KvOutpChannel.h>

namespace
{
constexpr int kModelSpecial = 2997;
constexpr int kModelQuadVariant = 2995;

// Both models need at least four reported ports. Model 2995 also needs subtype -1; its subtype 2
// is handled separately, as a group formed by port 1 alone.
bool IsSpecialDevice(const KvDeviceDesc& desc, int ports)
{
    if (ports <= 3)
        return false;
    return desc.m_TypeNumber == kModelSpecial || (desc.m_TypeNumber == kModelQuadVariant && desc.m_SubType == -1);
}
} // namespace

// A line longer than 1023 characters is cut to fit the buffer. No line end is added, so callers
// put it in the format.
void EngineLog(const EngineLogFn& log, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (log)
        log(line);
    else
        std::fputs(line, stdout);
}

KVAPI_RESULT ProbePortWithChannel(KvDevice& device, int port, bool input)
{
    if (input)
    {
        KvInpChannel channel;
        // The result is kept before Detach, which runs whether or not the attach worked, so the
        // caller sees the attach's own answer.
        const KVAPI_RESULT r = channel.AttachToPort(&device, port, true, true);
        channel.Detach(0);
        return r;
    }
    KvOutpChannel channel;
    const KVAPI_RESULT r = channel.AttachToPort(&device, port, true);
    channel.Detach(0);
    return r;
}

// A port that can do both gives 3, so test the bit, as BuildInventory does, rather than compare
// with 1.
int CapSrcRecord::Direction() const
{
    return (HasCap(KVAPI_CAP_INPUT) ? 1 : 0) | (HasCap(KVAPI_CAP_OUTPUT) ? 2 : 0);
}

bool CapSrcDevices::BuildInventory()
{
    m_Records.clear();
    std::vector<KvDeviceDesc> descs(kScanRoom);
    int found = 0;
    KVAPI_RESULT r = KvapiDeviceScan(kScanRoom, found, descs.data(), false, 0);
    // With more devices than the first buffer holds, found carries the number needed: for 60
    // devices the list grows from 50 to 60 and the scan runs once more.
    if (r == KVAPI_E_BUF_TOO_SMALL && found > 0)
    {
        descs.resize(static_cast<size_t>(found));
        r = KvapiDeviceScan(found, found, descs.data(), false, 0);
    }
    if (r != KVAPI_OK)
        return false;
    // A negative count has to become 0 before the cast to size_t, which would turn it into a huge
    // number.
    if (found < 0)
        found = 0;
    descs.resize(std::min(static_cast<size_t>(found), descs.size()));

    std::map<int, int> modelsSeen;
    bool allAttached = true;
    for (size_t i = 0; i < descs.size(); ++i)
    {
        const KvDeviceDesc& desc = descs[i];
        // The post-increment gives 0 for the first device of a model, 1 for the second, and so on.
        const int sameModel = modelsSeen[desc.m_TypeNumber]++;
        KvDevice device;
        const KVAPI_RESULT attach =
            m_AttachBySerial ? m_AttachBySerial(device, desc.m_Serial) : device.AttachToSerial(desc.m_Serial);
        if (!KvapiSucceeded(attach))
        {
            EngineLog(m_Log, "BuildInventory: cannot attach to KVA-%d (serial %lld): %s\n", desc.m_TypeNumber,
                      static_cast<long long>(desc.m_Serial), KvapiResult2Str(attach));
            allAttached = false;
            break;
        }
        std::vector<KvPortDesc> ports(kPortRoom);
        int numPorts = 0;
        const KVAPI_RESULT pr = device.GetPortDescriptors(kPortRoom, numPorts, ports.data());
        // A too-small buffer is accepted: the first 50 ports are used and the count is clamped to
        // the buffer. Other errors leave the device without ports.
        if (pr != KVAPI_OK && pr != KVAPI_E_BUF_TOO_SMALL)
            numPorts = 0;
        numPorts = std::clamp(numPorts, 0, kPortRoom);

        const bool special = IsSpecialDevice(desc, numPorts);
        const bool singlePortGroup = desc.m_TypeNumber == kModelQuadVariant && desc.m_SubType == 2;
        bool specialGiven = false;
        int groupCount = 0;
        int openGroup = -1;
        for (int n = 0; n < numPorts; ++n)
        {
            CapSrcRecord rec;
            rec.port = ports[static_cast<size_t>(n)];
            // Ports skipped here or by the next test are not counted below, so a quad group with
            // such a member does not complete.
            if ((rec.Direction() & 1) == 0)
                continue;
            if (!rec.HasCap(KVAPI_CAP_SDI) && !rec.HasCap(KVAPI_CAP_HDSDI))
                continue;
            rec.device = desc;
            rec.device_index = static_cast<int>(i);
            rec.same_model_index = sameModel;
            rec.record_index = static_cast<int>(m_Records.size());
            if (special && !specialGiven)
            {
                rec.special = 1;
                specialGiven = true;
            }
            const int portNo = rec.port.m_Port;
            const bool quad = rec.HasCap(KVAPI_CAP_QUADLINK);
            if (quad && (portNo == 1 || portNo == 5 || portNo == 9))
            {
                // Ports 1, 5 and 9 open groups 0, 1 and 2 and drop a group left unfinished. With
                // singlePortGroup, port 1 starts at 4 and completes its group at once.
                openGroup = (portNo - 1) / 4;
                groupCount = (singlePortGroup && portNo == 1) ? 4 : 1;
            }
            else if (openGroup >= 0 && portNo >= 2 && portNo <= 12 && (portNo - 1) / 4 == openGroup &&
                     (portNo - 1) % 4 != 0)
            {
                // Members need not report quad-link themselves; their number decides. Ports 6, 7
                // and 8 give (n - 1) / 4 = 1 and so join the group opened by port 5, and port 8
                // brings the count to 4.
                ++groupCount;
            }
            if (openGroup >= 0 && groupCount == 4)
            {
                rec.group_flags[openGroup] = 1;
                groupCount = 0;
                openGroup = -1;
            }
            if (!rec.HasCap(KVAPI_CAP_MATRIX2))
                EngineLog(m_Log, "No Matrix capability\n");
            // Only KVAPI_E_IN_USE marks the port as held; any other probe error, or an empty
            // probe, leaves it false.
            rec.in_use = m_Probe && m_Probe(device, portNo, true) == KVAPI_E_IN_USE;
            m_Records.push_back(rec);
        }
        device.Detach();
    }
    return allAttached;
}
