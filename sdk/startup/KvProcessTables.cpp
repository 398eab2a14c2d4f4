#include "startup/KvProcessTables.h"

#include "core/CapsTable.h"
#include "core/IoConfigTable.h"
#include "core/KvFractionConstants.h"
#include "device/DeviceScanAll.h"
#include "device/KvEventWatcher.h"
#include "device/ScanKvaDevices.h"
#include "matrix/MxEngineRegistry.h"
#include "matrix/MxUtility.h"
#include "os/Xp.h"
#include "pixel/MxTransform.h"
#include "pixel/PxCnvConverter.h"

#include <mutex>

namespace {

void InitInOrder()
{
    // Tables written as constant data (the network-card property defaults) need no step.
    GetXp();
    MxUtility::Instance();
    MxRegisterEngines();
    IoConfigTable::Instance();
    CapsTable::Instance();
    KvModSampleRateMin();
    KvModSampleRateMax();
    // Choosing the transform implementation here keeps the choice off the real-time threads.
    Hlm1_0::MxTransform::Holder();
    PixelConversions::PxCnvRegistry::Instance();
    // The device layer cannot see the families above it; the start-up wires them in.
    RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily);
    // The event-watcher registry, so that it outlives every object that subscribes.
    GetEventWatcherManager();
}

} // namespace

void KvapiInitProcessTables()
{
    static std::once_flag once;
    std::call_once(once, InitInOrder);
}
