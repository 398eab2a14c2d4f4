/*
 * Keeps the one process-wide kit pointer in an atomic: the release store pairs with the acquire
 * load, so readers see a fully built kit.
 */
#include "mod/ModKit.h"

#include <atomic>

namespace {
std::atomic<IModKitValidators*> g_ModKit{nullptr};
}

void RegisterModKitValidators(IModKitValidators* kit) { g_ModKit.store(kit, std::memory_order_release); }

IModKitValidators* GetModKitValidators() { return g_ModKit.load(std::memory_order_acquire); }

IModKitValidators* AcquireModKit(bool ownLevel, int32_t levelMode)
{
    if (ownLevel && levelMode != 0 && levelMode != 1)
        return nullptr;
    return GetModKitValidators();
}
