// The analyser engine with a device inventory that reports one capture device, so that the hosting
// and watchdog tests reach the event loop. Everything else is the product's engine code.

#include <cstdio>

#include "engine/ApiExchange.h"
#include "engine/EngineStart.h"

int main(int, char**)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    EngineOptions options;
    options.exchange = ApiExchange();
    options.device_source = [] { return 1; };
    return RunEngine(options);
}
