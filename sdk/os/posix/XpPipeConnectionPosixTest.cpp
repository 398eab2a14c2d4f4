// Pipe ends within one process: message boundaries, time-outs, cancels, draining, peers that break
// the stream, and senders whose peer stops reading.

#include "os/posix/XpPipeConnectionPosix.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/Xp.h"
#include "os/XpTime.h"

namespace {

using ConnPtr = std::unique_ptr<IXpPipeConnection>;
using ListenerPtr = std::unique_ptr<IXpPipeListener>;

std::string UniqueName()
{
    static std::atomic<int> counter{0};
    return "kvtest-conn-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A listener with one accepted connection and its client.
class PipePair : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Name = UniqueName();
        m_Listener.reset(GetXp()->CreatePipeListener());
        ASSERT_EQ(m_Listener->Create(m_Name.c_str()), KVAPI_OK);
        IXpPipeConnection* accepted = nullptr;
        KVAPI_RESULT r = KVAPI_E_INTERNAL;
        std::thread acceptor([&] { r = m_Listener->Accept(&accepted); });
        ASSERT_EQ(m_Listener->WaitListening(), KVAPI_OK);
        m_Client.reset(GetXp()->CreatePipeConnection());
        ASSERT_EQ(m_Client->Init(), KVAPI_OK);
        EXPECT_EQ(m_Client->Connect(m_Name.c_str()), KVAPI_OK);
        acceptor.join();
        ASSERT_EQ(r, KVAPI_OK);
        m_Server.reset(accepted);
    }

    // A raw client of the listener, to send bytes the pipe ends would never frame that way.
    int RawConnect()
    {
        std::string path;
        EXPECT_TRUE(XpPipeBasePosix::SocketPath(m_Name, false, &path));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    ConnPtr AcceptRaw(int* rawFd)
    {
        IXpPipeConnection* accepted = nullptr;
        KVAPI_RESULT r = KVAPI_E_INTERNAL;
        std::thread acceptor([&] { r = m_Listener->Accept(&accepted); });
        *rawFd = RawConnect();
        // Something has to be sent: a client that leaves without a word is not handed out.
        acceptor.join();
        EXPECT_EQ(r, KVAPI_OK);
        return ConnPtr(accepted);
    }
    static void SendRaw(int fd, const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    static std::vector<uint8_t> Header(uint32_t length)
    {
        return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 24)};
    }

    std::string m_Name;
    ListenerPtr m_Listener;
    ConnPtr m_Client;
    ConnPtr m_Server;
};

TEST(XpPipeConnection, ClosedEndAndNames)
{
    ConnPtr c(GetXp()->CreatePipeConnection());
    char buf[4];
    EXPECT_EQ(c->Read(buf, 4, 0), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(c->Write(buf, 4, 0), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(c->Drain(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(c->ResetCancel(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(c->Cancel(), KVAPI_OK);
    EXPECT_TRUE(c->Reserved(1, 2));
    c->Close();
    EXPECT_EQ(c->Connect(UniqueName().c_str()), KVAPI_E_NOT_FOUND);
    // The full name ("\\.\pipe\" and the name) must stay below 260 characters.
    EXPECT_EQ(c->Connect(std::string(250, 'n').c_str()), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(c->Connect(std::string(251, 'n').c_str()), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(c->Connect(""), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(c->Connect(nullptr), KVAPI_E_INVALID_ARG);
}

TEST_F(PipePair, ConnectTwiceIsRefused)
{
    EXPECT_EQ(m_Client->Connect(m_Name.c_str()), KVAPI_E_IN_USE);
}

TEST_F(PipePair, NamesCompareWithoutCase)
{
    ConnPtr other(GetXp()->CreatePipeConnection());
    std::string upper = m_Name;
    for (char& ch : upper)
        ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(other->Connect(upper.c_str()), KVAPI_OK);
}

TEST_F(PipePair, ReadsKeepMessageBoundaries)
{
    const std::string long24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    ASSERT_EQ(m_Client->Write(long24.data(), 24, 1000), KVAPI_OK);
    ASSERT_EQ(m_Client->Write("abcd", 4, 1000), KVAPI_OK);
    ASSERT_EQ(m_Client->Write(nullptr, 0, 1000), KVAPI_OK);
    ASSERT_EQ(m_Client->Write("next", 4, 1000), KVAPI_OK);

    char buf[8];
    for (int part = 0; part < 3; ++part) {
        ASSERT_EQ(m_Server->Read(buf, 8, 1000), KVAPI_OK) << part;
        EXPECT_EQ(std::string(buf, 8), long24.substr(8 * part, 8));
    }
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(m_Server->Read(buf, 8, 1000), KVAPI_E_COMMUNICATION);  // a 4-byte message
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(m_Server->Read(buf, 0, 1000), KVAPI_OK);  // the empty message
    ASSERT_EQ(m_Server->Read(buf, 4, XP_INFINITE), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "next");

    // And the other way round.
    ASSERT_EQ(m_Server->Write("reply", 5, 1000), KVAPI_OK);
    ASSERT_EQ(m_Client->Read(buf, 5, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 5), "reply");
}

TEST_F(PipePair, ReadTimesOutWithoutLosingWhatCameLater)
{
    char buf[4];
    EXPECT_EQ(m_Server->Read(buf, 4, 0), KVAPI_E_TIMEOUT);
    EXPECT_EQ(m_Server->Read(buf, 4, 20), KVAPI_E_TIMEOUT);
    ASSERT_EQ(m_Client->Write("late", 4, 1000), KVAPI_OK);
    ASSERT_EQ(m_Server->Read(buf, 4, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "late");
}

TEST_F(PipePair, MessageThatArrivesInPiecesIsReadWhole)
{
    int raw = -1;
    ConnPtr server = AcceptRaw(&raw);
    std::vector<uint8_t> first = Header(12);
    first.insert(first.end(), {'h', 'e', 'l', 'l', 'o'});
    SendRaw(raw, first);
    char buf[12];
    // The time runs out with half the message here: nothing is taken from the stream.
    EXPECT_EQ(server->Read(buf, 12, 0), KVAPI_E_TIMEOUT);
    EXPECT_EQ(server->Read(buf, 12, 20), KVAPI_E_TIMEOUT);
    SendRaw(raw, {' ', 'w', 'o', 'r', 'l', 'd', '!'});
    ASSERT_EQ(server->Read(buf, 12, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 12), "hello world!");
    close(raw);
}

TEST_F(PipePair, PeerThatLeavesMidMessageBreaksTheReadNotTheProcess)
{
    int raw = -1;
    ConnPtr server = AcceptRaw(&raw);
    std::vector<uint8_t> bytes = Header(24);
    bytes.insert(bytes.end(), 10, 'x');
    SendRaw(raw, bytes);
    close(raw);
    char buf[24];
    EXPECT_EQ(server->Read(buf, 24, 1000), KVAPI_E_INTERNAL);
    EXPECT_EQ(server->Read(buf, 24, XP_INFINITE), KVAPI_E_INTERNAL);
    EXPECT_EQ(server->Write("x", 1, 1000), KVAPI_E_INTERNAL);
}

TEST_F(PipePair, HugeAnnouncedLengthIsReadInPieces)
{
    int raw = -1;
    ConnPtr server = AcceptRaw(&raw);
    std::vector<uint8_t> bytes = Header(0xFFFFFFFFu);
    bytes.insert(bytes.end(), {'1', '2', '3', '4'});
    SendRaw(raw, bytes);
    char buf[4];
    ASSERT_EQ(server->Read(buf, 4, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "1234");
    EXPECT_EQ(server->Read(buf, 4, 0), KVAPI_E_TIMEOUT);
    close(raw);
}

TEST_F(PipePair, ReadOfAHugeAnnouncedMessageKeepsOnlyWhatArrived)
{
    // The reader trusts the announced length and offers room for all of it; pages of that room are
    // never touched unless bytes come for them, and the end must not fill that much room itself.
    const size_t huge = 0x7FFFFFF0u;
    void* room = mmap(nullptr, huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(room, MAP_FAILED);
    int raw = -1;
    ConnPtr server = AcceptRaw(&raw);
    std::vector<uint8_t> bytes = Header(static_cast<uint32_t>(huge));
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd'});
    SendRaw(raw, bytes);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server->Read(room, static_cast<int>(huge), 20), KVAPI_E_TIMEOUT);
    close(raw);
    EXPECT_EQ(server->Read(room, static_cast<int>(huge), 1000), KVAPI_E_INTERNAL);
    munmap(room, huge);
}

TEST_F(PipePair, CancelEndsAPollingReadAndHoldsUntilReset)
{
    KVAPI_RESULT r = KVAPI_E_INTERNAL;
    char buf[4];
    std::thread reader([&] { r = m_Server->Read(buf, 4, 60000); });
    ASSERT_EQ(m_Server->Cancel(), KVAPI_OK);
    reader.join();
    EXPECT_EQ(r, KVAPI_E_CANCELLED);
    ASSERT_EQ(m_Client->Write("data", 4, 1000), KVAPI_OK);
    EXPECT_EQ(m_Server->Read(buf, 4, 1000), KVAPI_E_CANCELLED);
    EXPECT_EQ(m_Server->Write(buf, 4, 1000), KVAPI_E_CANCELLED);
    ASSERT_EQ(m_Server->ResetCancel(), KVAPI_OK);
    ASSERT_EQ(m_Server->Read(buf, 4, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "data");

    // Init clears a cancel too.
    m_Server->Cancel();
    ASSERT_EQ(m_Server->Init(), KVAPI_OK);
    EXPECT_EQ(m_Server->Read(buf, 4, 0), KVAPI_E_TIMEOUT);
}

TEST_F(PipePair, CancelDuringAReadWithoutLimitEndsIt)
{
    KVAPI_RESULT r = KVAPI_OK;
    char buf[4];
    std::thread reader([&] { r = m_Server->Read(buf, 4, XP_INFINITE); });
    XpSleepMs(20);  // most often the reader is waiting by now; either order must end the read
    m_Server->Cancel();
    reader.join();
    // Inside a read without limit a cancel is a failed transfer; before it, the read is refused.
    EXPECT_TRUE(r == KVAPI_E_INTERNAL || r == KVAPI_E_CANCELLED) << KvapiResult2Str(r);
}

TEST_F(PipePair, CloseFromAnotherThreadEndsATransferAndTellsThePeer)
{
    KVAPI_RESULT r = KVAPI_OK;
    char buf[4];
    std::thread reader([&] { r = m_Server->Read(buf, 4, XP_INFINITE); });
    XpSleepMs(20);  // most often the reader is waiting by now; either order must end well
    m_Server->Close();
    reader.join();
    EXPECT_TRUE(r == KVAPI_E_INTERNAL || r == KVAPI_E_NOT_INITIALIZED) << KvapiResult2Str(r);
    EXPECT_EQ(m_Client->Read(buf, 4, 1000), KVAPI_E_INTERNAL);
}

TEST_F(PipePair, DrainDiscardsWhatHasArrived)
{
    ASSERT_EQ(m_Client->Write("one", 3, 1000), KVAPI_OK);
    ASSERT_EQ(m_Client->Write("two", 3, 1000), KVAPI_OK);
    char buf[8];
    ASSERT_EQ(m_Server->Read(buf, 1, 1000), KVAPI_OK);  // begins "one"
    // A local socket hands sent bytes to the peer at once: the rest of "one" and "two" are here.
    ASSERT_EQ(m_Server->Drain(), KVAPI_OK);
    ASSERT_EQ(m_Client->Write("three", 5, 1000), KVAPI_OK);
    ASSERT_EQ(m_Server->Read(buf, 5, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 5), "three");
}

TEST_F(PipePair, DrainOfAHalfArrivedMessageDropsItsRestToo)
{
    int raw = -1;
    ConnPtr server = AcceptRaw(&raw);
    std::vector<uint8_t> bytes = Header(8);
    bytes.insert(bytes.end(), {'d', 'r', 'o'});
    SendRaw(raw, bytes);
    char buf[8];
    EXPECT_EQ(server->Read(buf, 8, 0), KVAPI_E_TIMEOUT);  // all of it that has come is buffered
    ASSERT_EQ(server->Drain(), KVAPI_OK);
    std::vector<uint8_t> rest = {'p', 'p', 'e', 'd', 'x'};
    const std::vector<uint8_t> next = Header(4);
    rest.insert(rest.end(), next.begin(), next.end());
    rest.insert(rest.end(), {'k', 'e', 'e', 'p'});
    SendRaw(raw, rest);
    ASSERT_EQ(server->Read(buf, 4, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "keep");
    close(raw);
}

TEST_F(PipePair, WriteToAPeerThatStopsReadingTimesOutAndKeepsTheStreamWhole)
{
    // Fill the connection until a write times out; every message carries its number in each byte.
    const int size = 48 * 1024;
    std::vector<uint8_t> message(size);
    int written = 0;
    KVAPI_RESULT r = KVAPI_OK;
    for (int n = 1; n < 1000 && r == KVAPI_OK; ++n) {
        std::memset(message.data(), n, message.size());
        r = m_Client->Write(message.data(), size, 10);
        if (r == KVAPI_OK)
            written = n;
    }
    ASSERT_EQ(r, KVAPI_E_TIMEOUT);
    // The reader takes messages while the writer sends a last one without limit; the message that
    // timed out either never started or arrives whole before it.
    std::vector<int> seen;
    std::thread reader([&] {
        std::vector<uint8_t> in(size);
        for (;;) {
            const KVAPI_RESULT rr = m_Server->Read(in.data(), size, 10000);
            if (rr == KVAPI_E_COMMUNICATION) {  // the short last message
                seen.push_back(-1);
                return;
            }
            ASSERT_EQ(rr, KVAPI_OK);
            for (uint8_t b : in)
                ASSERT_EQ(b, in[0]);
            seen.push_back(in[0]);
        }
    });
    ASSERT_EQ(m_Client->Write("end", 3, XP_INFINITE), KVAPI_OK);
    reader.join();
    ASSERT_GE(seen.size(), static_cast<size_t>(written) + 1);
    for (int i = 0; i < written; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
    if (seen.size() == static_cast<size_t>(written) + 2) {
        EXPECT_EQ(seen[static_cast<size_t>(written)], written + 1);
    }
    EXPECT_EQ(seen.back(), -1);
    EXPECT_LE(seen.size(), static_cast<size_t>(written) + 2);
}

}  // namespace
