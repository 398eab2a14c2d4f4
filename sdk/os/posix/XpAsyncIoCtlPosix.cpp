/*
 * Destroying a request cancels its current submission with the aborted status.
 */
#include "os/posix/XpAsyncIoCtlPosix.h"

#include "os/XpDriverIo.h"

XpAsyncIoCtlPosix::~XpAsyncIoCtlPosix()
{
    XpDriverIo::Cancel(m_Io, XP_ERROR_OPERATION_ABORTED);
}
