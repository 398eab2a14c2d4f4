#include "core/KvProcessTables.h"

#include "core/CapsTable.h"
#include "core/IoConfigTable.h"
#include "core/KvFractionConstants.h"
#include "os/Xp.h"

#include <mutex>

namespace {

void InitInOrder()
{
    // Tables written as constant data (the network-card property defaults) need no step.
    GetXp();
    IoConfigTable::Instance();
    CapsTable::Instance();
    KvModSampleRateMin();
    KvModSampleRateMax();
}

} // namespace

void KvapiInitProcessTables()
{
    static std::once_flag once;
    std::call_once(once, InitInOrder);
}
