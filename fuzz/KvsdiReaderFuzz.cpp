// Arbitrary bytes as a recording through the reader: open, index, and frames at random positions.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "engine/CReadKvsdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/kvsdi_fuzz_" + std::to_string(::getpid()) + ".kvsdi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    MxExamples::CReadKvsdi reader;
    reader.SetLog(nullptr);
    reader.SetPath(std::u16string(path.begin(), path.end()));
    reader.Open();
    reader.BuildFrameIndex();
    int bytes = 0, delivered = 0;
    // Frame positions taken from the input itself, so the fuzzer steers them.
    for (size_t i = 0; i < 6; ++i)
    {
        const int64_t index = size > i ? static_cast<int64_t>(data[size - 1 - i] % 8) - 1 : -1;
        reader.ReadFrame(bytes, delivered, index);
    }
    reader.Close();
    ::unlink(path.c_str());
    return 0;
}
