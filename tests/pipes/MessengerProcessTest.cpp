// The messenger as a service client: the service is another process that echoes each message in
// every cut a peer may write, and one that dies in the middle of a reply.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/BesideSelf.h"
#include "os/PipeMessenger.h"
#include "os/XpTime.h"

extern char** environ;

namespace {

constexpr uint32_t kReplyMs = 30000;  // generous: only a broken peer ever takes this long

class Service {
public:
    explicit Service(const std::string& name)
    {
        std::string path = BesideSelf("kvapi_messenger_peer");
        std::string n = name;
        char* argv[] = {path.data(), n.data(), nullptr};
        if (posix_spawn(&m_Pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            m_Pid = -1;
    }
    ~Service()
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);  // only ever our own child's id
            Wait();
        }
    }
    // The exit status as waitpid gives it; -1 when there is no child.
    int Wait()
    {
        int status = -1;
        if (m_Pid > 0 && waitpid(m_Pid, &status, 0) == m_Pid)
            m_Pid = -1;
        return status;
    }
    bool Started() const { return m_Pid > 0; }

private:
    pid_t m_Pid = -1;
};

bool ConnectSoon(PipeMessenger& m, const std::string& name)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (m.Connect(name.c_str()))
            return true;
        XpSleepMs(10);
    }
    return false;
}

std::string Name(const char* what)
{
    return std::string("kvtest-messenger-") + what + "-" + std::to_string(getpid());
}

std::vector<uint8_t> Payload(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 131) >> 3);
    return b;
}

// A service process and a messenger connected to it.
struct Session {
    explicit Session(const char* what) : name(Name(what)), service(name) {}
    bool Open() { return service.Started() && messenger.Init() && ConnectSoon(messenger, name); }

    std::string name;
    Service service;
    PipeMessenger messenger;
};

}  // namespace

TEST(MessengerProcess, MessagesOfEverySizeTravelBothWaysInEveryCut)
{
    Session s("echo");
    ASSERT_TRUE(s.Open());
    PipeMessenger& m = s.messenger;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65534}, size_t{65535}, size_t{65536}, size_t{1} << 20}) {
        const std::vector<uint8_t> sent = Payload(size);
        ASSERT_TRUE(m.SendMessage(sent.data(), static_cast<int32_t>(size)));
        const int cuts = size == 0 ? 1 : size < 65535 ? 2 : 4;
        for (int cut = 0; cut < cuts; ++cut) {
            uint8_t* buffer = nullptr;
            int32_t length = -1;
            ASSERT_TRUE(m.ReceiveMessage(&buffer, &length, kReplyMs)) << size << " cut " << cut;
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(static_cast<size_t>(length), size);
            EXPECT_TRUE(std::vector<uint8_t>(buffer, buffer + length) == sent) << size << " cut " << cut;
            std::free(buffer);
        }
    }
    ASSERT_TRUE(m.SendMessage("bye", 3));
    const int status = s.service.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MessengerProcess, AServiceKilledInTheMiddleOfAPayloadGivesFalse)
{
    Session s("die");
    ASSERT_TRUE(s.Open());
    PipeMessenger& m = s.messenger;
    ASSERT_TRUE(m.SendMessage("die", 3));
    const int status = s.service.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The header and part of the payload arrived before the end: the block is freed (LSan watches).
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    int32_t length = -1;
    EXPECT_FALSE(m.ReceiveMessage(&buffer, &length, kReplyMs));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);
}
