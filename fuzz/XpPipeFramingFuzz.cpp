// Arbitrary bytes from the peer of a pipe end, read with the message-mode reads. Input:
//   byte 0: number of operations n (at most 32), then n operation bytes, then the peer's bytes;
//   operation bits 0-3: read of 0, 1, 2, 3, 4, 5, 7, 8, 16, 64, 255, 256, 4096, 65536, 1 MiB or
//           (bits 4-5) a drain, a cancel (then a read, then taking the cancel back), a write to the peer;
//           bit 6: wait 1 ms instead of not at all (the first such operation only, so that runs stay
//           quick); bit 7: the peer shuts its sending side first.
// Every peer byte is in the socket before the first operation, so each read's outcome is known: a
// model of the framing (4-byte little-endian length, then the message) predicts every result and every
// byte delivered. Afterwards the peer completes the message it left open and sends one well-formed
// message, which must come out whole and unchanged. Allocations are bounded by the run's malloc limit.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "os/posix/XpPipeConnectionPosix.h"

namespace {

constexpr int kReadSizes[16] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 64, 255, 256, 4096, 65536, 1 << 20, 0};
constexpr size_t kMaxPeerBytes = 48 * 1024;  // well inside a socket's buffer: the peer never blocks
constexpr uint8_t kSentinel[] = {'k', 'v', '-', 's', 'y', 'n', 'c', 0x00, 0xFF, 0x5A};

// The reading side of the framing as the interface describes it, over bytes that have all arrived.
struct Model
{
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool inMessage = false;
    uint32_t left = 0;
    bool skipRest = false;
    bool cancelled = false;
    bool peerShut = false;

    size_t Available() const { return bytes.size() - pos; }
    // What a read that cannot be satisfied from the arrived bytes answers.
    KVAPI_RESULT Short() const { return peerShut ? KVAPI_E_INTERNAL : KVAPI_E_TIMEOUT; }

    KVAPI_RESULT Read(int size, const uint8_t** data, size_t* delivered)
    {
        *delivered = 0;
        if (cancelled)
            return KVAPI_E_CANCELLED;
        // Nothing arrived yet: the read waits for something first (an ended stream counts as something).
        if (Available() == 0 && !peerShut)
            return KVAPI_E_TIMEOUT;
        if (skipRest)
        {
            const size_t n = std::min<size_t>(left, Available());
            pos += n;
            left -= static_cast<uint32_t>(n);
            if (left > 0)
                return Short();
            inMessage = false;
            skipRest = false;
        }
        if (!inMessage)
        {
            if (Available() < 4)
                return Short();
            TakeLength();
        }
        const size_t want = std::min<size_t>(static_cast<size_t>(size), left);
        if (Available() < want)
            return Short();
        *data = bytes.data() + pos;
        *delivered = want;
        pos += want;
        left -= static_cast<uint32_t>(want);
        if (left == 0)
            inMessage = false;
        return want == static_cast<size_t>(size) ? KVAPI_OK : KVAPI_E_COMMUNICATION;
    }
    void Drain()
    {
        for (;;)
        {
            if (inMessage)
            {
                const size_t n = std::min<size_t>(left, Available());
                pos += n;
                left -= static_cast<uint32_t>(n);
                if (left > 0)
                {
                    skipRest = true;
                    return;
                }
                inMessage = false;
                skipRest = false;
            }
            else if (Available() >= 4)
            {
                TakeLength();
            }
            else
            {
                return;
            }
        }
    }
    void TakeLength()
    {
        const uint8_t* h = bytes.data() + pos;
        left = static_cast<uint32_t>(h[0] | h[1] << 8 | h[2] << 16) | static_cast<uint32_t>(h[3]) << 24;
        inMessage = true;
        pos += 4;
    }
};

bool SendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t k = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Empties what the end wrote to the peer, so the peer's buffer never fills up.
void DiscardFromEnd(int peer)
{
    uint8_t sink[4096];
    while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0)
    {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t numOps = std::min<size_t>(data[0], 32);
    if (size < 1 + numOps || size - 1 - numOps > kMaxPeerBytes)
        return 0;
    const uint8_t* ops = data + 1;
    Model model;
    model.bytes.assign(data + 1 + numOps, data + size);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    const int peer = fds[1];
    std::unique_ptr<XpPipeConnectionPosix> end(XpPipeConnectionPosix::Adopt(fds[0]));
    if (!end || end->Init() != KVAPI_OK || !SendAll(peer, model.bytes.data(), model.bytes.size()))
    {
        close(peer);
        return 0;
    }

    static std::vector<uint8_t> buffer(size_t(1 << 20) + 16);
    bool waited = false;
    for (size_t i = 0; i < numOps; ++i)
    {
        const uint8_t op = ops[i];
        const uint32_t timeoutMs = (op & 0x40) && !waited ? 1 : 0;
        waited = waited || timeoutMs != 0;
        if ((op & 0x80) && !model.peerShut)
        {
            shutdown(peer, SHUT_WR);
            model.peerShut = true;
        }
        const int kind = (op >> 4) & 3;
        if (kind == 1)
        {
            Check(end->Drain() == KVAPI_OK);
            model.Drain();
            continue;
        }
        if (kind == 2)
        {
            end->Cancel();
            model.cancelled = true;
        }
        if (kind == 3)
        {
            static const uint8_t kReply[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            Check(end->Write(kReply, static_cast<int>(op & 15), timeoutMs) == KVAPI_OK);
            DiscardFromEnd(peer);
            continue;
        }
        const int readSize = kReadSizes[op & 15];
        // The guard bytes behind the read size must stay as they were: nothing is written past it.
        std::memset(buffer.data() + readSize, 0xC3, 16);
        const uint8_t* expected = nullptr;
        size_t delivered = 0;
        const KVAPI_RESULT want = model.Read(readSize, &expected, &delivered);
        const KVAPI_RESULT got = end->Read(buffer.data(), readSize, timeoutMs);
        Check(got == want);
        Check(delivered == 0 || std::memcmp(buffer.data(), expected, delivered) == 0);
        for (int g = 0; g < 16; ++g)
            Check(buffer[static_cast<size_t>(readSize + g)] == 0xC3);
        if (kind == 2)
        {
            Check(end->ResetCancel() == KVAPI_OK);
            model.cancelled = false;
        }
    }

    // In step for the next well-formed message: the peer completes what it left open (when that is
    // small), then sends the sentinel, and reads of the rest come out as the framing says.
    if (!model.peerShut)
    {
        // What the peer's bytes leave open: the rest of a message, or of a length and then its message.
        std::vector<uint8_t> tail;
        size_t open = 0;
        size_t p = model.pos;
        if (model.inMessage)
        {
            if (model.left > model.Available())
                open = model.left - model.Available();
            else
                p += model.left;
        }
        while (open == 0 && p < model.bytes.size())
        {
            const size_t rest = model.bytes.size() - p;
            uint8_t h[4] = {};
            std::memcpy(h, model.bytes.data() + p, std::min<size_t>(rest, 4));
            const uint32_t len = static_cast<uint32_t>(h[0] | h[1] << 8 | h[2] << 16) | static_cast<uint32_t>(h[3]) << 24;
            if (rest < 4)
            {
                tail.assign(4 - rest, 0);
                open = len;
                break;
            }
            if (rest - 4 < len)
                open = len - (rest - 4);
            p += 4 + std::min<size_t>(len, rest - 4);
        }
        if (open <= (1u << 16))
        {
            tail.insert(tail.end(), open, 0xEE);
            const uint32_t n = sizeof kSentinel;
            const uint8_t header[4] = {static_cast<uint8_t>(n), 0, 0, 0};
            tail.insert(tail.end(), header, header + 4);
            tail.insert(tail.end(), kSentinel, kSentinel + sizeof kSentinel);
            Check(SendAll(peer, tail.data(), tail.size()));
            model.bytes.insert(model.bytes.end(), tail.begin(), tail.end());
            // Each read takes the next length (a read of nothing), or the message's bytes exactly.
            bool sentinel = false;
            for (int guard = 0; guard < 100000 && model.Available() > 0; ++guard)
            {
                const uint8_t* expected = nullptr;
                size_t delivered = 0;
                const bool inBody = model.inMessage && !model.skipRest;
                const int readSize = inBody ? static_cast<int>(std::min<uint32_t>(model.left, 65536)) : 0;
                const KVAPI_RESULT want = model.Read(readSize, &expected, &delivered);
                const KVAPI_RESULT got = end->Read(buffer.data(), readSize, 0);
                Check(got == want && got == KVAPI_OK);
                Check(delivered == 0 || std::memcmp(buffer.data(), expected, delivered) == 0);
                sentinel = model.Available() == 0 && delivered == sizeof kSentinel &&
                           std::memcmp(buffer.data(), kSentinel, sizeof kSentinel) == 0;
            }
            Check(sentinel);
        }
    }
    end.reset();
    close(peer);
    return 0;
}
