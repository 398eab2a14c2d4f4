/*
 * Keeps one engine maker per kind in an array of atomics, so registering and looking up need no
 * lock, and on request fills in the SDK's frame memory engine and stages once.
 */
#include "matrix/MxEngineRegistry.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

#include "matrix/MxLiveStages.h"
#include "matrix/MxProcessImpl.h"

namespace {

std::array<std::atomic<MxEngineMaker>, kNumMxEngineKinds> g_makers{};

IMxProcess* MakeFrameMemoryEngine()
{
    return new (std::nothrow) Hlm1_0::MxProcessImpl();
}

} // namespace

void RegisterMxEngineMaker(MxEngineKind kind, MxEngineMaker maker)
{
    const int i = static_cast<int>(kind);
    if (i >= 0 && i < kNumMxEngineKinds)
        g_makers[static_cast<size_t>(i)].store(maker);
}

MxEngineMaker GetMxEngineMaker(MxEngineKind kind)
{
    const int i = static_cast<int>(kind);
    // A kind outside 0 to 1 gives null, as does one without a maker.
    return i >= 0 && i < kNumMxEngineKinds ? g_makers[static_cast<size_t>(i)].load() : nullptr;
}

void MxRegisterEngines()
{
    static std::once_flag once;
    std::call_once(once, [] {
        MxEngineMaker none = nullptr;
        // Exchanges only against null, so a maker registered earlier stays in place.
        g_makers[static_cast<size_t>(MxEngineKind::FrameMemory)].compare_exchange_strong(none, &MakeFrameMemoryEngine);
        // The engine's own stages, unless a test has put its doubles in first.
        if (Hlm1_0::GetMxStageFactory() == nullptr)
            Hlm1_0::RegisterMxStageFactory(&Hlm1_0::MxLiveStageFactory());
    });
}
