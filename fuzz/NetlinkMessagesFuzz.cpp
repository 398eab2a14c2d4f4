// Arbitrary bytes as one datagram of an rtnetlink reply: the first byte chooses the sequence number
// the reader expects (0 or that of the seeds), the rest is the datagram. Every length in it comes
// from outside the process: nothing may be read past the buffer, and what is read must be sane.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/posix/NetlinkMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t seq = (data[0] & 1) ? 77 : 0;
    // A copy of exactly the datagram's size, so that any read past it is seen.
    std::vector<uint8_t> datagram(data + 1, data + size);
    NetlinkTables t;
    int error = 0;
    NetlinkParse(datagram.empty() ? nullptr : datagram.data(), datagram.size(), seq, t, &error);
    for (const XpAdapterInfo& l : t.links)
        if (l.macLength < 0 || l.macLength > 8 || l.index <= 0)
            std::abort();
    for (const NetlinkAddress& a : t.addresses)
        if (a.address.prefix < 0 || a.address.prefix > 255)
            std::abort();
    return 0;
}
