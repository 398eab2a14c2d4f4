// Zivra_Console: the analyser engine.

#include <cstdio>

#include "engine/ApiExchange.h"
#include "engine/EngineStart.h"
#include "startup/KvProcessTables.h"

int main(int, char**)
{
    // Log lines reach the GUI's log file, so they must not wait in a buffer when the process ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    KvapiInitProcessTables();
    EngineOptions options;
    options.exchange = ApiExchange();
    return RunEngine(options);
}
