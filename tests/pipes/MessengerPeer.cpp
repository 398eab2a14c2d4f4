// The service side of the messenger tests, in a process of its own.
//
//   kvapi_messenger_peer <name>   Create + Accept one client, then serve it
//
// Serving: each message is echoed once in every way a service may cut it into pipe writes (header
// and payload together or apart; the long header also as 2 + 6 bytes). "bye" ends the program with
// 0. "die" starts a long reply whose payload cannot all go out, then the program kills itself in the
// middle of it. Anything unexpected ends it with 3.

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/Xp.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWaitMs = 30000;  // only a broken test ever waits this long

bool ReadMessage(IXpPipeConnection& pipe, Bytes* payload)
{
    uint8_t h[8];
    if (pipe.Read(h, 2, kWaitMs) != KVAPI_OK)
        return false;
    uint32_t n = h[0] | h[1] << 8;
    if (n == 0xFFFF) {
        if (pipe.Read(h + 2, 6, kWaitMs) != KVAPI_OK)
            return false;
        n = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
    }
    payload->resize(n);
    return n == 0 || pipe.Read(payload->data(), static_cast<int>(n), kWaitMs) == KVAPI_OK;
}

bool Write(IXpPipeConnection& pipe, const Bytes& bytes)
{
    return pipe.Write(bytes.data(), static_cast<int>(bytes.size()), kWaitMs) == KVAPI_OK;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes LongHeader(uint32_t n)
{
    return {0xFF, 0xFF, 0, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

bool Echo(IXpPipeConnection& pipe, const Bytes& p)
{
    const uint32_t n = static_cast<uint32_t>(p.size());
    if (n == 0)
        return Write(pipe, {0, 0});
    if (n < 0xFFFF) {
        const Bytes h = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        return Write(pipe, Cat(h, p)) && Write(pipe, h) && Write(pipe, p);
    }
    const Bytes h = LongHeader(n);
    const Bytes first(h.begin(), h.begin() + 2);
    const Bytes rest(h.begin() + 2, h.end());
    return Write(pipe, Cat(h, p)) && Write(pipe, h) && Write(pipe, p) && Write(pipe, first) &&
           Write(pipe, Cat(rest, p)) && Write(pipe, first) && Write(pipe, rest) && Write(pipe, p);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::unique_ptr<IXpPipeListener> listener(GetXp()->CreatePipeListener());
    IXpPipeConnection* accepted = nullptr;
    if (listener->Create(argv[1]) != KVAPI_OK || listener->Accept(&accepted) != KVAPI_OK)
        return 4;
    std::unique_ptr<IXpPipeConnection> pipe(accepted);
    for (;;) {
        Bytes p;
        if (!ReadMessage(*pipe, &p))
            return 3;
        const std::string text(p.begin(), p.end());
        if (text == "bye")
            return 0;
        if (text == "die") {
            // The client reads nothing yet, so far more than a socket holds stays unsent when the
            // short time runs out; then the process dies with its reply cut off.
            const Bytes reply = Cat(LongHeader(8u << 20), Bytes(8u << 20, 0x5A));
            pipe->Write(reply.data(), static_cast<int>(reply.size()), 50);
            raise(SIGKILL);
        }
        if (!Echo(*pipe, p))
            return 3;
    }
}
