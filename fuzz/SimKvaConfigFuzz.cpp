// Fuzz target of the simulated hardware's configuration reader: any file text gives cards or a
// message naming the file, line and field, never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "hw/SimKvaConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<SimKvaFixture> cards;
    std::string error;
    const bool ok = SimKvaParseConfig(reinterpret_cast<const char*>(data), size, "fuzz.xml", cards, error);
    if (!ok && (!cards.empty() || error.rfind("fuzz.xml:", 0) != 0))
        __builtin_trap();
    return 0;
}
