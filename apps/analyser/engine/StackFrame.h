#pragma once
// A Matrix frame that the engine fills itself (file playback, raw input): its sections point at the
// engine's buffers, and it carries no ancillary packets of its own (the raw path scans the samples).

#include <kvapi/KvMxFrame.h>

class StackFrame : public KvMxFrame
{
public:
    StackFrame() = default;
    KVAPI_RESULT AncAddPacket(const KvMxAncPacket&, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncDelPacket(int, int, int, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncGetPacket(int, int, KvMxAncPacket*, int& count, int, int, int, int, int) override
    {
        count = 0;
        return KVAPI_OK;
    }
};
