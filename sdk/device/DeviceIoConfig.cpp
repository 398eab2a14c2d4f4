// Device: IO configuration, with its propagation to sub-ports and to genlocked ports.

#include <memory>
#include <new>

#include "device/Device.h"
#include "device/IKvHal.h"
#include "device/IKvaHal.h"

namespace {

// Bounds the scan for sub-devices, which tries the indexes 1 to 15 when no map is missing earlier.
constexpr int kMaxSubDevices = 16;
constexpr int kPortMaskBits = 32;

// An empty request is valid even with a null array, while a null array with a positive count, or a
// negative count, is refused.
bool ValidRecords(const IoConfigItem* items, int count)
{
    return count >= 0 && (items != nullptr || count == 0);
}

// Runs step on the PCIe interface of a new HAL for port, which is closed and deleted however the step
// ends. A HAL without that interface cannot take part in the genlock steps.
template <typename Step>
KVAPI_RESULT WithPcieHal(IKvHal& hal, int port, Step step)
{
    // Stays null if the HAL never sets it; unique_ptr does not call its deleter on null, so the
    // closer needs no check of its own.
    IKvHal* opened = nullptr;
    const KVAPI_RESULT result = hal.OpenInstance(&opened, port, 1);
    const auto closer = [](IKvHal* p) {
        p->Close();
        delete p;
    };
    // Ownership is taken before the result is looked at, so an instance handed out along with a
    // failure code is released too.
    const std::unique_ptr<IKvHal, decltype(closer)> portHal(opened, closer);
    if (!KvapiSucceeded(result))
        return result;
    auto* kva = dynamic_cast<IKvaHal*>(portHal.get());
    // dynamic_cast gives null for a null pointer as well as for a HAL of another type. An instance
    // that lacks the interface is reported as not supported; a successful open that produced no
    // instance is an internal error.
    if (kva == nullptr)
        return portHal != nullptr ? KVAPI_E_NOT_SUPPORTED : KVAPI_E_INTERNAL;
    return step(*kva);
}

} // namespace

// Takes a 0-based port, while the records of the HAL count from 1, so port 2 asks for record port
// 3. The shorter forms below all end here and drop the values their caller did not ask for.
KVAPI_RESULT Device::GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1, int64_t& param2)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    IoConfigItem item;
    item.m_Port = port + 1;
    item.m_Group = group;
    const KVAPI_RESULT result = m_pHal->GetIoConfig(&item, 1);
    if (!KvapiSucceeded(result))
        return result;
    // The caller's variables are written only after a successful read, so on failure they keep
    // what they held.
    value = item.m_Value;
    subValue = item.m_SubValue;
    param1 = item.m_Param1;
    param2 = item.m_Param2;
    return result;
}

KVAPI_RESULT Device::GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1)
{
    int64_t param2 = 0;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

KVAPI_RESULT Device::GetIoConfig(int port, int group, int& value, int& subValue)
{
    int64_t param1 = 0, param2 = 0;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

KVAPI_RESULT Device::GetIoConfig(int port, int group, int& value)
{
    int subValue = 0;
    int64_t param1 = 0, param2 = 0;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

// Sends the caller's records in one request, then mirrors 12G and 6G standards to sub-ports, then
// runs the genlock steps if a record concerns them. Nothing is rolled back: an error from a later
// step is returned although the caller's records have already been applied.
KVAPI_RESULT Device::SetIoConfig(const IoConfigItem* items, int count)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (!ValidRecords(items, count))
        return KVAPI_E_INVALID_ARG;
    KVAPI_RESULT result = m_pHal->SetIoConfig(items, count);
    if (!KvapiSucceeded(result))
        return result;
    result = MirrorIoStdToSubPorts(items, count);
    if (!KvapiSucceeded(result))
        return result;
    for (int i = 0; i < count; ++i) {
        const IoConfigItem& item = items[i];
        if (!CapsOf(item.m_Port - 1).Has(KVAPI_CAP_GENREF))
            continue;
        if (item.m_Group != KVAPI_IOCONFIG_GENREF && item.m_Group != KVAPI_IOCONFIG_IOSTD)
            continue;
        // The sub-devices come first because the output step reads the GENREF records from the HAL
        // again, and so reads them after the writes made here.
        result = ApplyGenlockToSubDevices();
        if (!KvapiSucceeded(result))
            return result;
        result = ApplyGenlockToOutputs(-1);
        if (!KvapiSucceeded(result))
            return result;
        // One matching record is enough: both steps work from the configuration read through the
        // HAL and not from the record, so further matches would only repeat them.
        break;
    }
    return KVAPI_OK;
}

// Copies each 12G or 6G IOSTD record to every sub-port of its port and sends the copies as one
// request. Other records are ignored, and without copies no request is made.
KVAPI_RESULT Device::MirrorIoStdToSubPorts(const IoConfigItem* items, int count)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (!ValidRecords(items, count))
        return KVAPI_E_INVALID_ARG;
    try {
        std::vector<IoConfigItem> copies;
        for (int i = 0; i < count; ++i) {
            const IoConfigItem& item = items[i];
            if (item.m_Group != KVAPI_IOCONFIG_IOSTD
                || (item.m_Value != KVAPI_IOCONFIG_12GSDI && item.m_Value != KVAPI_IOCONFIG_6GSDI))
                continue;
            for (int32_t subPort : GetSubPorts(item.m_Port - 1)) {
                copies.push_back(item);
                // Sub-port numbers already count from 1, as record ports do, so no 1 is added
                // here, unlike for the 0-based ports elsewhere.
                copies.back().m_Port = subPort;
            }
        }
        if (copies.empty())
            return KVAPI_OK;
        return m_pHal->SetIoConfig(copies.data(), static_cast<int>(copies.size()));
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
}

// Finds the reference on sub-device 0 and writes its GENREF and IOSTD records to the slave ports
// of the other sub-devices. A card without a map, or without an active reference, is left
// unchanged and counts as success.
KVAPI_RESULT Device::ApplyGenlockToSubDevices()
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    try {
        std::vector<SubDvcPortMapEntry> rows;
        KVAPI_RESULT result = m_pHal->GetSubDvcPortMap(m_TypeNumber, 0, rows);
        if (result == KVAPI_E_NOT_FOUND)
            return KVAPI_OK;
        if (!KvapiSucceeded(result))
            return result;

        // The reference: the first GENREF port of sub-device 0 whose GENREF is TRUE.
        IoConfigItem reference[2];
        bool haveReference = false;
        for (const SubDvcPortMapEntry& row : rows) {
            // Ports come from the driver's map: one outside the device is skipped.
            if (row.m_SubDevice == -1 || !PortInRange(row.m_Port) || !CapsOf(row.m_Port).Has(KVAPI_CAP_GENREF))
                continue;
            IoConfigItem read[2];
            read[0].m_Port = read[1].m_Port = row.m_Port + 1;
            read[0].m_Group = KVAPI_IOCONFIG_GENREF;
            read[1].m_Group = KVAPI_IOCONFIG_IOSTD;
            // Both records are read in one call, so a failure ends the whole step, even for a port
            // that would not have become the reference.
            result = m_pHal->GetIoConfig(read, 2);
            if (!KvapiSucceeded(result))
                return result;
            if (read[0].m_Value == KVAPI_IOCONFIG_TRUE) {
                reference[0] = read[0];
                reference[1] = read[1];
                haveReference = true;
                break;
            }
        }
        if (!haveReference)
            return KVAPI_OK;

        for (int subDevice = 1; subDevice < kMaxSubDevices; ++subDevice) {
            rows.clear();
            result = m_pHal->GetSubDvcPortMap(m_TypeNumber, subDevice, rows);
            // The first index without a map ends the scan successfully, so sub-devices are
            // expected to be numbered without gaps.
            if (result == KVAPI_E_NOT_FOUND)
                return KVAPI_OK;
            if (!KvapiSucceeded(result))
                return result;
            std::vector<IoConfigItem> records;
            bool anySlave = false;
            for (const SubDvcPortMapEntry& row : rows) {
                if (row.m_SubDevice == -1 || !PortInRange(row.m_Port))
                    continue;
                const KvCaps& caps = CapsOf(row.m_Port);
                if (!caps.Has(KVAPI_CAP_GENREF))
                    continue;
                if (caps.Has(KVAPI_CAP_GENREFSLAVE)) {
                    anySlave = true;
                    for (const IoConfigItem& ref : reference) {
                        records.push_back(ref);
                        records.back().m_Port = row.m_Port + 1;
                    }
                } else {
                    // A GENREF port that cannot be a slave has its own reference switched off, but
                    // this record is sent only if the same sub-device also has a slave.
                    IoConfigItem off;
                    off.m_Port = row.m_Port + 1;
                    off.m_Group = KVAPI_IOCONFIG_GENREF;
                    off.m_Value = KVAPI_IOCONFIG_FALSE;
                    off.m_SubValue = 1;
                    records.push_back(off);
                }
            }
            if (anySlave) {
                result = m_pHal->SetIoConfig(records.data(), static_cast<int>(records.size()));
                if (!KvapiSucceeded(result))
                    return result;
            }
        }
        return KVAPI_OK;
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
}

// Copies the genlock configuration of each active reference port to the genlocked outputs named in
// its mask. The port is 0-based and limits the writes to one output; -1 means all outputs.
KVAPI_RESULT Device::ApplyGenlockToOutputs(int port)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // Success and not an error, since SetIoConfig returns any failure of this step to its caller.
    if (m_Category != KV_DEVICE_CATEGORY_PCIE)
        return KVAPI_OK;
    try {
        std::vector<IoConfigItem> refs;
        for (int p = 0; p < m_NumPorts; ++p) {
            if (!CapsOf(p).Has(KVAPI_CAP_GENREF))
                continue;
            IoConfigItem item;
            item.m_Port = p + 1;
            item.m_Group = KVAPI_IOCONFIG_GENREF;
            refs.push_back(item);
        }
        if (refs.empty())
            return KVAPI_OK;
        KVAPI_RESULT result = m_pHal->GetIoConfig(refs.data(), static_cast<int>(refs.size()));
        if (!KvapiSucceeded(result))
            return result;

        for (const IoConfigItem& ref : refs) {
            if (ref.m_Group != KVAPI_IOCONFIG_GENREF || ref.m_Value != KVAPI_IOCONFIG_TRUE)
                continue;
            const int refPort = ref.m_Port - 1;
            KvaGenlockConfig config;
            // The configuration outlives the HAL it was read through, which is closed before the
            // first output is opened.
            result = WithPcieHal(*m_pHal, refPort, [&](IKvaHal& kva) { return kva.GetGenlockConfig(refPort, config); });
            if (!KvapiSucceeded(result))
                return result;
            // Made unsigned so that bit 31, the sign bit of a signed mask, is tested like the
            // others. A mask of 0xC selects ports 2 and 3.
            const uint32_t mask = static_cast<uint32_t>(config.m_PortMask);
            for (int j = 0; j < kPortMaskBits; ++j) {
                // The mask comes from the driver: bits beyond the device's ports are skipped.
                if ((mask & (uint32_t{1} << j)) == 0 || !PortInRange(j) || (port != -1 && j != port))
                    continue;
                const KvCaps& caps = CapsOf(j);
                if (!caps.Has(KVAPI_CAP_GENLOCKED) || !caps.Has(KVAPI_CAP_OUTPUT))
                    continue;
                result = WithPcieHal(*m_pHal, j, [&](IKvaHal& kva) { return kva.SetGenlockConfig(j, config); });
                if (!KvapiSucceeded(result))
                    return result;
            }
        }
        return KVAPI_OK;
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
}
