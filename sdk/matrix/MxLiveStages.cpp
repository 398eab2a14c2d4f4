/*
 * Supplies the engine's stages through one shared factory: each create call makes a new
 * pre-process or callback-thread object, and both output calls return null.
 */
#include "matrix/MxLiveStages.h"

#include <new>

#include "matrix/MxPreProcess.h"
#include "matrix/MxUserProcessThreads.h"

namespace Hlm1_0 {

namespace {

class LiveStageFactory : public IMxStageFactory
{
public:
    // Null here means that memory ran out, since the allocation does not throw.
    IMxPreProcess* CreatePreProcess() override { return new (std::nothrow) MxPreProcess(); }
    IMxOutpDma* CreateOutpDma() override { return nullptr; }
    IMxOutpEncoder* CreateOutpEncoder() override { return nullptr; }
    IMxCallbackThreads* CreateCallbackThreads() override { return new (std::nothrow) MxUserProcessThreads(); }
};

} // namespace

IMxStageFactory& MxLiveStageFactory()
{
    // Built on the first call and shared by all later ones.
    static LiveStageFactory factory;
    return factory;
}

} // namespace Hlm1_0
