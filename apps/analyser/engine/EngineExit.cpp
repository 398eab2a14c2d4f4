/*
 * Flushes both output streams by hand, because _exit discards whatever stdio still buffers.
 */
#include "engine/EngineExit.h"

#include <cstdio>
#include <unistd.h>

void EndEngine(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
