// The other process of the shared-object tests. It does one thing with a named object, reports on
// standard output, then obeys one line on standard input ("release", "exit") or, at end of input,
// ends as it is (holding what it holds).
//
//   kvapi_xp_peer mutex-hold <name>           CreateOrOpen + Lock; "locked"; "release": Unlock, "released"
//   kvapi_xp_peer shm-create <name> <size> <text>   Create, write text at 0; "ready"
//   kvapi_xp_peer shm-open <name> <reply>     Open read-write; "data <text at 0>"; writes reply at 100

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "os/Xp.h"

namespace {

void Say(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

std::string NextCommand()
{
    char line[64];
    if (fgets(line, sizeof line, stdin) == nullptr)
        return "";
    line[strcspn(line, "\r\n")] = '\0';
    return line;
}

int Fail(const char* what, KVAPI_RESULT r)
{
    Say(std::string("failed ") + what + " " + KvapiResult2Str(r));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s mutex-hold|shm-create|shm-open <name> ...\n", argv[0]);
        return 1;
    }
    const std::string command = argv[1];
    const char* name = argv[2];
    if (command == "mutex-hold") {
        std::unique_ptr<IXpNamedMutex> m(GetXp()->CreateNamedMutex());
        KVAPI_RESULT r = m->CreateOrOpen(name);
        if (KvapiFailed(r))
            return Fail("open", r);
        if (KvapiFailed(r = m->Lock(XP_INFINITE)))
            return Fail("lock", r);
        Say("locked");
        const std::string next = NextCommand();
        if (next.empty())
            _exit(0);  // ends holding the mutex
        Say(std::string("released ") + KvapiResult2Str(m->Unlock()));
        NextCommand();
        return 0;
    }
    if (command == "shm-create" && argc >= 5) {
        std::unique_ptr<IXpSharedMem> s(GetXp()->CreateSharedMem());
        void* address = nullptr;
        const KVAPI_RESULT r = s->Create(name, static_cast<uint32_t>(atoi(argv[3])), &address);
        if (KvapiFailed(r))
            return Fail("create", r);
        strcpy(static_cast<char*>(address), argv[4]);
        Say("ready");
        if (NextCommand().empty())
            _exit(0);
        return 0;
    }
    if (command == "shm-open" && argc >= 4) {
        std::unique_ptr<IXpSharedMem> s(GetXp()->CreateSharedMem());
        void* address = nullptr;
        const KVAPI_RESULT r = s->Open(name, 0, &address, false);
        if (KvapiFailed(r))
            return Fail("open", r);
        strcpy(static_cast<char*>(address) + 100, argv[3]);
        Say(std::string("data ") + static_cast<const char*>(address));
        NextCommand();
        return 0;
    }
    fprintf(stderr, "unknown command %s\n", command.c_str());
    return 1;
}
