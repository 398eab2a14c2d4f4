// Zivra_Console: the analyser engine.

#include <cstdio>

#include "engine/ApiExchange.h"
#include "engine/EngineStart.h"
#include "startup/KvProcessTables.h"

#if defined(__SANITIZE_THREAD__)
// SDL's renderer draws through Mesa's software rasteriser, whose worker threads are not built with
// ThreadSanitizer: the locks they share with our thread are not seen. Reports are dropped only when
// a frame of Mesa is on the stack; our code is checked in full.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
#endif

int main(int, char**)
{
    // Log lines reach the GUI's log file, so they must not wait in a buffer when the process ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    KvapiInitProcessTables();
    EngineOptions options;
    options.exchange = ApiExchange();
    return RunEngine(options);
}
