#include "StatInfo_.h"

#include <cstring>

StatInfo_::StatInfo_()
{
    // `stream` has been constructed already; clear everything before it. The engine writes the
    // inventory before it publishes, so clearing it too keeps every image reproducible.
    std::memset(static_cast<void*>(this), 0, offsetof(StatInfo_, stream));
    no_capture_device = -1;
    freeze_first = -1;
    line_count = -1;
    word22320 = -1;
}
