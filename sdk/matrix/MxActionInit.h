#pragma once
// Gives an output buffer its blank content once: a blank SDI raster for raw lines, black for a
// picture. The first execution does the work; later ones only report and stay done.

#include "matrix/MxAction.h"

class MxFramePropsSdi;
struct MxRawSdiBuf;

namespace Hlm1_0 {

class MxActionInit : public MxAction
{
public:
    MxActionInit() : MxAction(MX_ACTION_INIT) {}

    // An initialisation that ran stays done.
    void ResetDone() override {}
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

    // Writes the blank raster of the geometry into the raw section's lines.
    static KVAPI_RESULT WriteBlankRaster(const MxRawSdiBuf& raw, const MxFramePropsSdi& props);

    bool m_DoneOnce = false;
};

} // namespace Hlm1_0
