// The other process of the pipe tests.
//
//   kvapi_pipe_peer listen <name>   Create + Accept one client, then serve it
//   kvapi_pipe_peer client <name>   Connect (trying for a while), then serve
//   kvapi_pipe_peer hold <name>     Connect, send "hello", then wait without limit (to be killed)
//
// Serving: read 8 bytes at a time; a full read is answered "got:" and the 8 bytes; a short message
// that is "bye" is answered "ok" and ends the program with 0. Anything else ends it with 3.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "os/Xp.h"
#include "os/XpTime.h"

namespace {

constexpr uint32_t kReadMs = 30000;  // only a broken test ever waits this long

int Serve(IXpPipeConnection& pipe)
{
    for (;;) {
        char buf[8] = {};
        const KVAPI_RESULT r = pipe.Read(buf, 8, kReadMs);
        if (r == KVAPI_OK) {
            const std::string reply = "got:" + std::string(buf, 8);
            if (pipe.Write(reply.data(), static_cast<int>(reply.size()), kReadMs) != KVAPI_OK)
                return 3;
        } else if (r == KVAPI_E_COMMUNICATION && std::strncmp(buf, "bye", 3) == 0) {
            return pipe.Write("ok", 2, kReadMs) == KVAPI_OK ? 0 : 3;
        } else {
            std::fprintf(stderr, "peer: read %s\n", KvapiResult2Str(r));
            return 3;
        }
    }
}

bool ConnectSoon(IXpPipeConnection& pipe, const char* name)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (pipe.Connect(name) == KVAPI_OK)
            return true;
        XpSleepMs(10);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const char* name = argv[2];
    if (mode == "listen") {
        std::unique_ptr<IXpPipeListener> listener(GetXp()->CreatePipeListener());
        IXpPipeConnection* accepted = nullptr;
        if (listener->Create(name) != KVAPI_OK || listener->Accept(&accepted) != KVAPI_OK)
            return 4;
        std::unique_ptr<IXpPipeConnection> pipe(accepted);
        return Serve(*pipe);
    }
    std::unique_ptr<IXpPipeConnection> pipe(GetXp()->CreatePipeConnection());
    if (pipe->Init() != KVAPI_OK || !ConnectSoon(*pipe, name))
        return 4;
    if (mode == "client")
        return Serve(*pipe);
    if (mode == "hold") {
        char buf[1];
        if (pipe->Write("hello", 5, kReadMs) != KVAPI_OK)
            return 3;
        pipe->Read(buf, 1, XP_INFINITE);
        return 0;
    }
    return 2;
}
