#pragma once
// How an engine frame hands its ANC actions the per-link contexts of the threads that own them: the
// parse context of decode thread 0 of the frame's input, and the build context of encode thread 0
// of the frame's output encoder. The engines' frames implement it; the actions find it on the
// frame they run for.

class MxAncBuildContext;
class MxAncParseContext;

namespace Hlm1_0 {

class IMxAncContexts
{
public:
    virtual ~IMxAncContexts() = default;
    // Null when the frame's input has no context for the link.
    virtual MxAncParseContext* GetParseContext(int link) = 0;
    // Null when the frame has no output encoder or it has no context for the link.
    virtual MxAncBuildContext* GetBuildContext(int link) = 0;
};

} // namespace Hlm1_0
