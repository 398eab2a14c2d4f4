#include "CStreamInfo_.h"

#include <cstring>

CStreamInfo_::CStreamInfo_()
{
    // Every area starts cleared; the address slots stay 0 because they are process-local.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    mirror.line_index = -1;
}
