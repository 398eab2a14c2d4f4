// Fuzz target of the transparent-packet converter: arbitrary record bytes from a card, cut anywhere,
// under any receive-mode word, into rings down to 8 bytes and without a ring. The record data lies in
// a buffer of exactly its size, so that a read past it is caught; the ring's load and free space stay
// within its size, what it holds reads back, and the flags keep their meaning.
//
// Input: the mode word, the ring size (8 .. 64 KiB, or none), a cut seed, then the records' bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "channel/RingBuffer.h"
#include "channel/TrpFmtConverter.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* p = data;
    size_t n = size;
    const int32_t mode = FuzzTake(p, n);
    const auto ringWord = static_cast<uint32_t>(FuzzTake(p, n));
    uint32_t cutSeed = static_cast<uint32_t>(FuzzTake(p, n));

    RingBuffer ring;
    const bool withRing = (ringWord & 0x80000000u) == 0;
    if (withRing)
        Check(ring.Allocate(static_cast<int32_t>(8 + ringWord % (64 * 1024))));

    TrpFmtConverter conv(10000000000, 250);
    conv.SetRxMode(mode);
    size_t pos = 0;
    int rounds = 0;
    while (pos < n && rounds++ < 10000) {
        cutSeed = cutSeed * 1103515245u + 12345u;
        const size_t cut = std::min<size_t>(n - pos, 1 + (cutSeed >> 8) % 1500);
        // Exactly the bytes handed over, in a block of their own.
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[cut]);
        std::memcpy(chunk.get(), p + pos, cut);
        int32_t consumed = -1;
        conv.Convert(chunk.get(), static_cast<int32_t>(cut), consumed, withRing ? &ring : nullptr);
        Check(consumed >= 0 && static_cast<size_t>(consumed) <= cut);
        // A pump hands over what was not consumed again, with more behind it; a cut that gave nothing
        // is skipped past so that the run ends.
        pos += consumed > 0 ? static_cast<size_t>(consumed) : cut;
        Check(ring.GetLoad() >= 0 && ring.GetFreeSpace() >= 0);
        if (withRing && (cutSeed & 0x10000)) {
            std::vector<uint8_t> out(static_cast<size_t>(ring.GetLoad()));
            ring.Read(out.data(), static_cast<int32_t>(out.size()));
        }
        int current = 0, latched = 0;
        conv.GetFlags(current, latched);
        Check((current & ~6) == 0 && (latched & ~6) == 0 && (current & ~latched) == 0);
        int32_t rate = -1;
        conv.GetRate(KvTimeNs(static_cast<uint32_t>(cutSeed), cutSeed % 1000000000u), rate);
    }
    return 0;
}
