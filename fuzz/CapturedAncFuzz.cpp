// Fuzz target of the receiver's captured ancillary data: an arbitrary reply of up to 4,100 bytes (the
// length word and the words) is checked as the HAL checks it, then scanned for metadata packets and
// parsed; the bytes themselves are also parsed as one metadata stream. Each parse gets a buffer of
// exactly the bytes it may read, so a read past them is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/DolbyMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4100)
        return 0;
    int32_t length = 0;
    std::memcpy(&length, data, 4);
    if (length >= 0 && length <= 4096 && static_cast<size_t>(length) <= size - 4) {
        std::vector<uint8_t> words(data + 4, data + 4 + length);
        std::vector<AvDolbyMetadata> records;
        ParseCapturedAnc(words.empty() ? nullptr : words.data(), length, records);
        for (const AvDolbyMetadata& r : records)
            if (r.m_ChannelPair < -1 || r.m_ChannelPair > 14 || r.m_Programs.size() > 8)
                __builtin_trap();
    }
    std::vector<uint8_t> stream(data + 4, data + size);
    AvDolbyMetadata record;
    ParseDolbyStream(stream.data(), stream.size(), record);
    return 0;
}
