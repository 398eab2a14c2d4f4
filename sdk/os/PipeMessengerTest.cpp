// The messenger against the platform's own pipe ends: a listener in this process plays the service
// and writes its replies in every cut a peer may use.

#include "os/PipeMessenger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/Xp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Matches the malloc in ReceiveMessage; plain delete would be the wrong way to release these
// blocks.
struct Freed {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, Freed>;

// A messenger connected to a server end made here.
class Link {
public:
    // Accept blocks, so it runs on its own thread while this one connects. If anything fails on
    // the way, server stays null and Ready tells the test.
    Link()
    {
        // The process id separates test programs running side by side, the serial number the links
        // within one program.
        static std::atomic<int> serial{0};
        m_Name = "kvtest-messenger-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        std::unique_ptr<IXpPipeListener> listener(GetXp()->CreatePipeListener());
        if (listener->Create(m_Name.c_str()) != KVAPI_OK)
            return;
        IXpPipeConnection* accepted = nullptr;
        std::thread acceptor([&] { listener->Accept(&accepted); });
        // Connecting before the listener is listening could be refused, so wait for it first.
        listener->WaitListening();
        const bool connected = messenger.Init() && messenger.Connect(m_Name.c_str());
        // No client will come now; without the cancel the acceptor would stay in Accept and the
        // join below would never return.
        if (!connected)
            listener->Cancel();
        acceptor.join();
        // Read after the join only, because the acceptor thread writes this variable.
        server.reset(accepted);
    }
    bool Ready() const { return server != nullptr; }
    // The server writes each piece as one pipe message.
    void Serve(const std::vector<Bytes>& pieces)
    {
        // A failed ASSERT leaves Serve but not the test that called it; the receive that follows
        // then shows the missing bytes.
        for (const Bytes& piece : pieces)
            ASSERT_EQ(server->Write(piece.data(), static_cast<int>(piece.size()), 1000), KVAPI_OK);
    }
    bool Receive(uint32_t timeoutMs, Bytes* out, int32_t* length)
    {
        // Buffer and length start with values no receive returns, so a failure that forgot to
        // reset them would be noticed.
        uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
        *length = -1;
        const bool ok = messenger.ReceiveMessage(&buffer, length, timeoutMs);
        // Owns the block from here on, also for a message of length 0; a null pointer is simply
        // not freed.
        Block block(buffer);
        if (ok)
            out->assign(buffer, buffer + *length);
        else
            EXPECT_EQ(buffer, nullptr);
        return ok;
    }

    PipeMessenger messenger;
    std::unique_ptr<IXpPipeConnection> server;

private:
    std::string m_Name;
};

// Bytes run 3, 10, 17 and so on. As 7 is odd, the pattern repeats only after 256 bytes, so a lost
// or shifted byte shows up in a comparison.
Bytes Payload(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// Joins header and payload so that the server can send them in a single write.
Bytes Cat(const Bytes& a, const Bytes& b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

}  // namespace

TEST(PipeMessenger, SendsTheShortAndTheLongHeader)
{
    // The lengths sit around the change of form: 65534 is the last short one, 65535 the first long
    // one, and 65536 sets a bit in the third length byte.
    const struct {
        int32_t length;
        Bytes header;
    } cases[] = {
        {4, {0x04, 0x00}},
        {1, {0x01, 0x00}},
        {0x1234, {0x34, 0x12}},
        {65534, {0xFE, 0xFF}},
        {65535, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
        {65536, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        Link link;
        ASSERT_TRUE(link.Ready());
        const Bytes payload = c.length == 4 ? Bytes{0x01, 0x00, 0x00, 0x00} : Payload(static_cast<size_t>(c.length));
        ASSERT_TRUE(link.messenger.SendMessage(payload.data(), c.length));
        Bytes header(c.header.size());
        // The server reads in the same cut as SendMessage writes, header first and then payload.
        ASSERT_EQ(link.server->Read(header.data(), static_cast<int>(header.size()), 1000), KVAPI_OK);
        EXPECT_EQ(header, c.header) << c.length;
        Bytes body(payload.size());
        ASSERT_EQ(link.server->Read(body.data(), static_cast<int>(body.size()), 1000), KVAPI_OK);
        EXPECT_EQ(body, payload);
    }
}

TEST(PipeMessenger, AnEmptyMessageIsTheHeaderAlone)
{
    Link link;
    ASSERT_TRUE(link.Ready());
    // A null buffer is allowed when the length is 0.
    ASSERT_TRUE(link.messenger.SendMessage(nullptr, 0));
    ASSERT_TRUE(link.messenger.SendMessage("x", 1));
    // The next header follows at once: no empty message stands between them.
    uint8_t bytes[5] = {};
    ASSERT_EQ(link.server->Read(bytes, 2, 1000), KVAPI_OK);
    ASSERT_EQ(link.server->Read(bytes + 2, 2, 1000), KVAPI_OK);
    ASSERT_EQ(link.server->Read(bytes + 4, 1, 1000), KVAPI_OK);
    // The first 0, 0 is the whole empty message; 1, 0 and 'x' are the second one.
    EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{0, 0, 1, 0, 'x'}));
}

TEST(PipeMessenger, RefusesBadArgumentsBeforeWritingAnything)
{
    Link link;
    ASSERT_TRUE(link.Ready());
    EXPECT_FALSE(link.messenger.SendMessage("abc", -1));
    EXPECT_FALSE(link.messenger.SendMessage(nullptr, 3));
    uint8_t b[2];
    // The time-out is the proof that neither refused send put a byte into the pipe.
    EXPECT_EQ(link.server->Read(b, 2, 5), KVAPI_E_TIMEOUT);
    EXPECT_FALSE(link.messenger.ReceiveMessage(nullptr, nullptr, 5));
}

// Every way a peer may write a message, provided no read has to cross one of its writes; and cuts
// that fail cleanly.
TEST(PipeMessenger, ReadsEveryCutThatNoReadCrosses)
{
    const Bytes small = Payload(16);
    const Bytes big = Payload(70000);
    const Bytes shortHeader = {16, 0};
    // 70000 is 0x00011170, so its bytes from the lowest up are 70 11 01 00.
    const Bytes longHeader = {0xFF, 0xFF, 0x00, 0x00, 0x70, 0x11, 0x01, 0x00};  // 70000
    const Bytes longHeaderOdd = {0xFF, 0xFF, 0xAB, 0xCD, 0x10, 0x00, 0x00, 0x00};  // 16, middle bytes ignored
    // In the last case the length bytes 01 00 00 04 give 0x04000001, one more than the 64 MiB
    // limit. Failing cases list an empty payload, because a failed receive must report length 0;
    // the flag ok tells them from the real empty message.
    const struct {
        const char* what;
        std::vector<Bytes> pieces;
        bool ok;
        Bytes payload;
    } cases[] = {
        {"short, one write", {Cat(shortHeader, small)}, true, small},
        {"short, two writes", {shortHeader, small}, true, small},
        {"long, one write", {Cat(longHeader, big)}, true, big},
        {"long, header then payload", {longHeader, big}, true, big},
        {"long, 2 + 6 with payload", {{0xFF, 0xFF}, Cat({0x00, 0x00, 0x70, 0x11, 0x01, 0x00}, big)}, true, big},
        {"long, 2 + 6 + payload", {{0xFF, 0xFF}, {0x00, 0x00, 0x70, 0x11, 0x01, 0x00}, big}, true, big},
        {"long form announcing 16", {Cat(longHeaderOdd, small)}, true, small},
        {"short form of an empty message", {{0, 0}}, true, {}},
        {"header cut 1 + 1", {{16}, {0}, small}, false, {}},
        {"long header cut 2 + 3 + 3", {{0xFF, 0xFF}, {0, 0, 0x10}, {0, 0, 0}, small}, false, {}},
        {"payload in two writes", {shortHeader, Bytes(small.begin(), small.begin() + 8), Bytes(small.begin() + 8, small.end())}, false, {}},
        {"payload short of its length", {Cat(shortHeader, Bytes(small.begin(), small.begin() + 10))}, false, {}},
        {"over the limit", {{0xFF, 0xFF, 0, 0, 0x01, 0x00, 0x00, 0x04}}, false, {}},
    };
    for (const auto& c : cases) {
        // A new link for each case, since a failed receive can leave unread pieces that the next
        // one would take for a header.
        Link link;
        ASSERT_TRUE(link.Ready());
        link.Serve(c.pieces);
        Bytes got;
        int32_t length = -1;
        EXPECT_EQ(link.Receive(1000, &got, &length), c.ok) << c.what;
        EXPECT_EQ(length, static_cast<int32_t>(c.payload.size())) << c.what;
        EXPECT_EQ(got, c.payload) << c.what;
    }
}

TEST(PipeMessenger, TimeOutsAndAMissingPayload)
{
    Link link;
    ASSERT_TRUE(link.Ready());
    Bytes got;
    int32_t length = -1;
    // Nothing has been written, so the 5 ms for the header run out.
    EXPECT_FALSE(link.Receive(5, &got, &length));
    EXPECT_EQ(length, 0);
    // A header whose payload never comes: the payload's own limit ends the wait, even without one
    // for the header.
    link.Serve({{16, 0}});
    // The header is there at once, and the wait for the payload ends after kPayloadTimeoutMs
    // although the caller set no limit.
    EXPECT_FALSE(link.Receive(XP_INFINITE, &got, &length));
    EXPECT_EQ(length, 0);
}

TEST(PipeMessenger, AbortEndsABlockedReceiveUntilInit)
{
    Link link;
    ASSERT_TRUE(link.Ready());
    // Starts as true, so that the check below passes only if the receive really returned false.
    std::atomic<bool> received{true};
    std::thread receiver([&] {
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        received = link.messenger.ReceiveMessage(&buffer, &length, XP_INFINITE);
        std::free(buffer);
    });
    // The abort may come before the receiver has begun to read or while it is blocked. Both end
    // the same way, because an abort stays in force until Init.
    EXPECT_EQ(link.messenger.Abort(), KVAPI_OK);
    // Joined before anything else uses the messenger: sending and receiving belong to one thread
    // at a time.
    receiver.join();
    EXPECT_FALSE(received);
    EXPECT_FALSE(link.messenger.SendMessage("a", 1));
    Bytes got;
    int32_t length = -1;
    // Without a time limit on purpose: if the abort had worn off, this call would hang instead of
    // returning false.
    EXPECT_FALSE(link.Receive(XP_INFINITE, &got, &length));

    // Init alone brings the messenger back. There is no new Connect, and the same server end goes
    // on receiving.
    ASSERT_TRUE(link.messenger.Init());
    ASSERT_TRUE(link.messenger.SendMessage("ab", 2));
    uint8_t echo[4];
    ASSERT_EQ(link.server->Read(echo, 2, 1000), KVAPI_OK);
    ASSERT_EQ(link.server->Read(echo + 2, 2, 1000), KVAPI_OK);
    EXPECT_EQ(Bytes(echo, echo + 4), (Bytes{2, 0, 'a', 'b'}));
    link.Serve({{1, 0, 'z'}});
    ASSERT_TRUE(link.Receive(1000, &got, &length));
    EXPECT_EQ(got, Bytes{'z'});
}

TEST(PipeMessenger, DisconnectThenConnectAgainAndFlush)
{
    std::unique_ptr<IXpPipeListener> listener(GetXp()->CreatePipeListener());
    const std::string name = "kvtest-messenger-re-" + std::to_string(getpid());
    ASSERT_EQ(listener->Create(name.c_str()), KVAPI_OK);
    PipeMessenger messenger;
    ASSERT_TRUE(messenger.Init());
    // Both rounds use one messenger and one listener, and Init was called once before them, so the
    // second round shows that Connect works again after Disconnect alone.
    for (int round = 0; round < 2; ++round) {
        IXpPipeConnection* accepted = nullptr;
        std::thread acceptor([&] { listener->Accept(&accepted); });
        listener->WaitListening();
        ASSERT_TRUE(messenger.Connect(name.c_str()));
        acceptor.join();
        std::unique_ptr<IXpPipeConnection> server(accepted);
        ASSERT_NE(server, nullptr);
        // A complete, valid message: if Flush left it in the pipe, the receive below would return
        // "old" instead of "new".
        const uint8_t stale[] = {3, 0, 'o', 'l', 'd'};
        ASSERT_EQ(server->Write(stale, 5, 1000), KVAPI_OK);
        // A local socket holds what was written at once: the flush finds it.
        ASSERT_EQ(messenger.Flush(), KVAPI_OK);
        const uint8_t fresh[] = {3, 0, 'n', 'e', 'w'};
        ASSERT_EQ(server->Write(fresh, 5, 1000), KVAPI_OK);
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(messenger.ReceiveMessage(&buffer, &length, 1000));
        Block block(buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(length)), "new");
        messenger.Disconnect();
        // The server end is still open here, so the send fails because of the Disconnect.
        EXPECT_FALSE(messenger.SendMessage("x", 1));
    }
}

TEST(PipeMessenger, ConnectRefusesAPathLongerThanTheSystemTakes)
{
    PipeMessenger messenger;
    ASSERT_TRUE(messenger.Init());
    // This name fails for its length; the next is short enough and fails because no listener has
    // created it.
    EXPECT_FALSE(messenger.Connect(std::string(251, 'n').c_str()));
    EXPECT_FALSE(messenger.Connect("kvtest-messenger-nobody-listens"));
}
