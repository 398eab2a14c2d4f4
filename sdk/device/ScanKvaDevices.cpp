/*
 * Finds cards in two passes. The first tries each driver instance and records its device
 * information, card identifier and whether it has sub-devices. The second takes the records of
 * main functions, collects the instances belonging to the same card, opens one HAL over them and
 * tests it against the scan mode. The records must be complete before the second pass, because the
 * grouping map points into them. A matching device is initialised before it is counted; list mode
 * then drops it, while a find mode can hand it to the caller.
 */
#include "device/ScanKvaDevices.h"

#include <map>
#include <memory>
#include <new>
#include <vector>

#include "device/DriverVersions.h"
#include "device/KvaDevice.h"
#include "device/KvaHal.h"
#include "device/KvaHalRecords.h"
#include "device/KvaMultiHal.h"
#include "os/XpDriverClasses.h"

namespace {

struct InstanceRecord {
    int m_Instance = -1;
    int64_t m_CardId = 0;
    KvaDeviceInfo m_Info;
    bool m_HasSubDevices = false;
};

// The instances of the card whose main function is main: its own first, then the further functions
// that share its identifier, then every function of a card with the same serial number.
std::vector<int> CardInstances(const InstanceRecord& main,
                               const std::map<uint64_t, std::vector<const InstanceRecord*>>& byCard)
{
    std::vector<int> list{main.m_Instance};
    for (const auto& [key, records] : byCard) {
        // Identifier 0 does not group anything: functions that report it are never joined to a
        // card here.
        if (key == 0)
            continue;
        // Groups are visited in ascending identifier order. With main at instance 0 (identifier
        // 5), its function at instance 1, and identifier 7 with the same serial at instances 2 and
        // 3, the list becomes 0, 1, 2, 3.
        if (key == static_cast<uint64_t>(main.m_CardId)) {
            for (const InstanceRecord* r : records) {
                if (r->m_Info.m_SubDevice != 0)
                    list.push_back(r->m_Instance);
            }
            continue;
        }
        bool sameSerial = false;
        for (const InstanceRecord* r : records)
            sameSerial |= r->m_Info.m_Serial == main.m_Info.m_Serial;
        // One record with the main function's serial is enough to bring in the whole group.
        if (sameSerial) {
            for (const InstanceRecord* r : records)
                list.push_back(r->m_Instance);
        }
    }
    return list;
}

// The HAL of one card: a multi-function HAL over every instance of the card when the main function
// reports sub-devices, else the main function's instance for the whole device.
KVAPI_RESULT OpenCardHal(const InstanceRecord& main, const std::vector<int>& instances, std::unique_ptr<KvHal>& hal,
                         IKvaHal*& kva)
{
    kva = nullptr;
    if (main.m_HasSubDevices) {
        std::unique_ptr<KvaMultiHal> multi(new (std::nothrow) KvaMultiHal);
        if (multi == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        const KVAPI_RESULT r = multi->OpenMulti(instances);
        if (KvapiFailed(r))
            return r;
        // kva is a second, non-owning view of the object that hal owns, so it is valid only as
        // long as hal's object lives. On failure hal is left as it was and the local pointer frees
        // the new HAL.
        kva = multi.get();
        hal = std::move(multi);
        return r;
    }
    std::unique_ptr<KvaHal> single(new (std::nothrow) KvaHal);
    if (single == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = single->Open(main.m_Instance, -1, 0);
    if (KvapiFailed(r))
        return r;
    kva = single.get();
    hal = std::move(single);
    return r;
}

} // namespace

KVAPI_RESULT ScanKvaDevices(int mode, int /*reserved*/, int maxCount, int& count, KvDeviceDesc* descs,
                            IDevice** device, int bus, int slot, int typeNumber, int typeIndex, int& typeCounter,
                            int64_t serial, bool skipVersionCheck)
{
    count = 0;
    typeCounter = 0;
    // This test must come before the range check, which would otherwise report the mode as an
    // invalid argument.
    if (mode == KV_SCAN_BY_IP)
        return KVAPI_E_NO_SUCH_DEVICE;
    if (mode < KV_SCAN_LIST || mode > KV_SCAN_BY_TYPE)
        return KVAPI_E_INVALID_ARG;
    const bool find = mode != KV_SCAN_LIST;

    int major = -1, minor = -1, micro = -1, build = -1;
    // An unreadable driver version counts as having no cards, and the code returned depends on
    // whether one device or a list was asked for.
    if (KvapiFailed(GetKvaDriverVersion(major, minor, micro, build)))
        return find ? KVAPI_E_NO_SUCH_DEVICE : KVAPI_E_NO_DEVICE;
    if (!skipVersionCheck) {
        const KVAPI_RESULT r = CheckKvaDriverVersion(major, minor, micro, build);
        if (KvapiFailed(r))
            return r;
    }

    // Instance pass: one HAL object, reopened on each instance.
    std::vector<InstanceRecord> records;
    {
        std::unique_ptr<KvaHal> hal(new (std::nothrow) KvaHal);
        if (hal == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        // Find modes check the version a second time, as reported by the first instance that
        // opens. List mode relies on the check above.
        bool versionChecked = skipVersionCheck || !find;
        for (int instance = 0; instance < kMaxDriverInstances; ++instance) {
            // A gap in the instance numbers does not end the scan; later instances are still
            // tried.
            if (KvapiFailed(hal->Open(instance, -1, 0)))
                continue;
            if (!versionChecked) {
                versionChecked = true;
                int v[4] = {-1, -1, -1, -1};
                KVAPI_RESULT r = hal->GetDriverVersion(v[0], v[1], v[2], v[3]);
                if (KvapiSucceeded(r))
                    r = CheckKvaDriverVersion(v[0], v[1], v[2], v[3]);
                if (KvapiFailed(r))
                    return r;
            }
            InstanceRecord rec;
            rec.m_Instance = instance;
            if (KvapiFailed(hal->GetDeviceInfo(rec.m_Info)))
                continue;
            rec.m_CardId = hal->GetCardId();
            std::vector<SubDvcPortMapEntry> map;
            // A failed query and an empty map both mean that the card is opened through its main
            // instance alone.
            rec.m_HasSubDevices = KvapiSucceeded(hal->GetOwnSubDvcPortMap(map)) && !map.empty();
            records.push_back(rec);
        }
        hal->Close();
    }

    // The map holds pointers into records, so records must not grow or be reordered from here on.
    std::map<uint64_t, std::vector<const InstanceRecord*>> byCard;
    for (const InstanceRecord& rec : records)
        byCard[static_cast<uint64_t>(rec.m_CardId)].push_back(&rec);

    // Device pass.
    for (const InstanceRecord& rec : records) {
        // Further functions are not devices of their own; CardInstances reaches them through their
        // card's main function.
        if (rec.m_Info.m_SubDevice != 0)
            continue;
        const std::vector<int> instances = CardInstances(rec, byCard);
        std::unique_ptr<KvHal> hal;
        IKvaHal* kva = nullptr;
        // A card that cannot be opened is passed over in every mode, so a find that meets no other
        // match ends with KVAPI_E_NO_SUCH_DEVICE.
        if (KvapiFailed(OpenCardHal(rec, instances, hal, kva)))
            continue;
        KvaDeviceInfo info;
        if (KvapiFailed(kva->GetDeviceInfo(info)))
            continue;

        bool take = false;
        switch (mode) {
        case KV_SCAN_LIST:
            take = true;
            break;
        case KV_SCAN_BY_SERIAL:
            take = info.m_Serial == serial;
            break;
        case KV_SCAN_BY_PCI:
            take = info.m_PciBus == bus && info.m_PciSlot == slot;
            break;
        case KV_SCAN_BY_TYPE:
            // The index is zero-based among cards of the type. With typeIndex 1 the first such
            // card compares 0 and raises the counter to 1, and the second compares 1 and is taken,
            // leaving the counter at 2.
            if (info.m_TypeNumber == typeNumber)
                take = typeCounter++ == typeIndex;
            break;
        default:
            break;
        }
        if (!take)
            continue;

        KvaDevice* dev = new (std::nothrow) KvaDevice(hal.get());
        if (dev == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        // The smart pointer gives up the HAL only once the device exists, so a failed allocation
        // above still frees it.
        hal.release();
        const KVAPI_RESULT init = dev->Init();
        if (KvapiFailed(init)) {
            dev->Release();
            if (find)
                return init;
            continue;
        }
        // Cards beyond the array are still counted but not written: with maxCount 2 and three
        // cards, entries 0 and 1 are used, count becomes 3 and the list ends with
        // KVAPI_E_BUF_TOO_SMALL.
        if (maxCount > 0 && descs != nullptr && count < maxCount) {
            KvDeviceDesc desc;
            if (KvapiSucceeded(dev->GetDescriptor(desc)))
                descs[count] = desc;
        }
        ++count;
        if (find) {
            // The reference from creation passes to the caller; without a place to put it, it is
            // dropped here and only the result and the descriptor remain.
            if (device != nullptr)
                *device = dev;
            else
                dev->Release();
            return KVAPI_OK;
        }
        dev->Release();
    }

    if (find)
        return KVAPI_E_NO_SUCH_DEVICE;
    if (count == 0)
        return KVAPI_E_NO_DEVICE;
    return count > maxCount ? KVAPI_E_BUF_TOO_SMALL : KVAPI_OK;
}

KVAPI_RESULT ScanKvaDevicesFamily(const DeviceScanRequest& request, int& count, int& typeCounter)
{
    // option1 lands in the ignored reserved parameter, and a non-zero option2 skips both version
    // checks.
    return ScanKvaDevices(request.mode, request.option1, request.capacity, count, request.descriptors, request.found,
                          request.pciBus, request.pciSlot, request.typeNumber, request.typeIndex, typeCounter,
                          request.serial, request.option2 != 0);
}
