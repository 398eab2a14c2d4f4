// Arbitrary word streams through the compressed-frame assembly of the input channels, cut into
// arbitrary reads as a receive FIFO delivers them. Byte 0 chooses the time-stamp words (0, 1 or 2),
// byte 1 the caller's buffer (8 to 1,028 words), byte 2 seeds the read sizes; the rest is the stream,
// 32-bit little-endian words, where every word with 0xA in its top nibble is made a frame marker so
// that frames appear. The buffer has exactly its size, so a read or write outside it or outside the
// carry is caught by the sanitizers; every frame handed back must lie inside the buffer. Now and then a
// call gives up inside a frame, as a timed-out read does, and hands its words back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/SdiFrameAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int ts = data[0] % 3;
    const int capacity = 8 + data[1] * 4;
    uint32_t seed = data[2] * 2654435761u + 1;
    std::vector<uint32_t> stream((size - 3) / 4);
    for (size_t i = 0; i < stream.size(); ++i) {
        uint32_t w;
        std::memcpy(&w, data + 3 + i * 4, 4);
        if ((w >> 28) == 0xA)
            w |= 0x3FFFF;
        stream[i] = w;
    }

    SdiFrameAssembler assembler;
    if (assembler.Enable(true) != KVAPI_OK)
        return 0;
    std::vector<uint32_t> buffer(static_cast<size_t>(capacity));
    size_t pos = 0;
    for (int frames = 0; frames < 10000; ++frames) {
        bool complete = false;
        int count = capacity;
        if (assembler.Start(buffer.data(), count, complete, ts) != KVAPI_OK)
            break;
        if (count < 0 || count > capacity)
            std::abort();
        bool gaveUp = false;
        while (!complete && pos < stream.size()) {
            seed = seed * 1103515245u + 12345u;
            const int position = count;
            int chunk = std::min<int>(capacity - count, 1 + static_cast<int>((seed >> 16) % 97));
            chunk = std::min<int>(chunk, static_cast<int>(stream.size() - pos));
            if (chunk <= 0)
                break; // the frame does not fit the caller's buffer
            std::memcpy(buffer.data() + position, stream.data() + pos, static_cast<size_t>(chunk) * 4);
            pos += static_cast<size_t>(chunk);
            count = position + chunk;
            if (assembler.Check(buffer.data(), position, count, complete, ts) != KVAPI_OK)
                break;
            if (count < 0 || count > capacity)
                std::abort();
            if (!complete && (seed >> 8) % 5 == 0) {
                assembler.Keep(buffer.data(), count);
                gaveUp = true;
                break;
            }
        }
        if (assembler.CarryWords() < 0 || assembler.CarryWords() > SdiFrameAssembler::kCarryWords)
            std::abort();
        if (gaveUp)
            continue;
        if (complete && !SdiFrameAssembler::IsMarker(buffer[0]))
            std::abort(); // a frame starts with its marker
        if (!complete)
            break; // the stream ended inside a frame, or the frame did not fit
    }
    return 0;
}
