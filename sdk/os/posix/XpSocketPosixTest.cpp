/*
 * Tests the socket through the IXpSocket interface, with real system sockets on the loopback
 * address, and checks the error tables directly at the end. The helpers build bound sockets and
 * connected TCP pairs; threads come in where a call has to block while the test goes on. Ports are
 * chosen by the system, so tests don't depend on a fixed one being free. The long 60000 ms limits
 * only bound a failing run, as a passing one goes on as soon as the data arrives.
 */
#include "os/posix/XpSocketPosix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <string>

#include "os/Xp.h"
#include "os/posix/XpSocketTable.h"

namespace {

using SocketPtr = std::unique_ptr<IXpSocket>;

// Port 0 asks the system for a free port when the address is bound.
sockaddr_in Loopback(uint16_t port = 0)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

const sockaddr* Sa(const sockaddr_in& a)
{
    return reinterpret_cast<const sockaddr*>(&a);
}

// Opens, binds and reads back the address, so that bound holds the port really given. The checks
// are EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
SocketPtr BoundSocket(int type, int protocol, sockaddr_in& bound)
{
    SocketPtr s(GetXp()->CreateSocket());
    EXPECT_EQ(s->OpenIpv4(type, protocol), KVAPI_OK);
    sockaddr_in a = Loopback();
    EXPECT_EQ(s->Bind(Sa(a), sizeof a), KVAPI_OK);
    int len = sizeof bound;
    EXPECT_EQ(s->GetSockName(reinterpret_cast<sockaddr*>(&bound), &len), KVAPI_OK);
    EXPECT_EQ(len, static_cast<int>(sizeof bound));
    return s;
}

// A port on which nothing listens.
uint16_t ClosedPort()
{
    sockaddr_in a{};
    // The returned socket is a temporary destroyed at the end of this statement, so the port is
    // closed again before its number is returned.
    BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, a);
    return ntohs(a.sin_port);
}

// A TCP connection over loopback; the client's send buffer is made small when asked.
struct TcpPair {
    SocketPtr client, server;

    // One thread is enough: the system completes the connection from the listener's backlog, so
    // Connect returns before Accept is called. The listener goes away with the constructor, and
    // the accepted connection lives on without it.
    explicit TcpPair(int clientSendBuffer = 0)
    {
        sockaddr_in la{};
        SocketPtr listener = BoundSocket(XP_SOCK_STREAM, XP_IPPROTO_TCP, la);
        EXPECT_EQ(listener->Listen(1), KVAPI_OK);
        client.reset(GetXp()->CreateSocket());
        EXPECT_EQ(client->OpenIpv4(XP_SOCK_STREAM, XP_IPPROTO_TCP), KVAPI_OK);
        // Set before connecting, so the small buffer holds from the connection's first byte.
        if (clientSendBuffer > 0) {
            const char* value = reinterpret_cast<const char*>(&clientSendBuffer);
            EXPECT_EQ(client->SetSockOpt(XP_SOL_SOCKET, XP_SO_SNDBUF, value, 4), KVAPI_OK);
        }
        EXPECT_EQ(client->Connect(Sa(la), sizeof la), KVAPI_OK);
        IXpSocket* raw = nullptr;
        EXPECT_EQ(listener->Accept(&raw), KVAPI_OK);
        server.reset(raw);
    }
};

TEST(XpSocket, OperationsOnAClosedSocketAnswerNotInitialized)
{
    SocketPtr s(GetXp()->CreateSocket());
    sockaddr_in a = Loopback();
    int len = sizeof a;
    char buf[8];
    int size = sizeof buf;
    uint32_t arg = 0;
    IXpSocket* accepted = nullptr;
    // The arguments are otherwise valid, so the answers must come from the check of the socket's
    // state. The calls run in the order written, and a failing one leaves size as it was.
    const KVAPI_RESULT results[] = {
        s->Bind(Sa(a), sizeof a),
        s->Listen(1),
        s->Accept(&accepted),
        s->Connect(Sa(a), sizeof a),
        s->GetSockName(reinterpret_cast<sockaddr*>(&a), &len),
        s->GetSockOpt(XP_SOL_SOCKET, XP_SO_TYPE, buf, &size),
        s->IoCtl(XP_FIONREAD, &arg),
        s->RecvTimeout(buf, &size, 0, 0),
        s->Recv(buf, &size, 0),
        s->SendTimeout(buf, 1, 0, 0),
        s->Send(buf, 1, 0),
        s->SendTo(buf, 1, 0, Sa(a), sizeof a),
        s->SetBlocking(false),
        s->SetSockOpt(XP_SOL_SOCKET, XP_SO_REUSEADDR, buf, 4),
    };
    // The index in the message tells which call in the list gave a different answer.
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], KVAPI_E_NOT_INITIALIZED) << i;
}

TEST(XpSocket, OpenTwiceIsRefusedAndCloseAllowsAFreshSocket)
{
    SocketPtr s(GetXp()->CreateSocket());
    ASSERT_EQ(s->Open(XP_AF_INET, XP_SOCK_DGRAM, XP_IPPROTO_UDP), KVAPI_OK);
    EXPECT_EQ(s->Open(XP_AF_INET, XP_SOCK_DGRAM, XP_IPPROTO_UDP), KVAPI_E_IN_USE);
    sockaddr_in a = Loopback();
    ASSERT_EQ(s->Bind(Sa(a), sizeof a), KVAPI_OK);
    EXPECT_EQ(s->Bind(Sa(a), sizeof a), KVAPI_E_IN_USE);  // bound already
    s->Close();
    ASSERT_EQ(s->OpenIpv4(XP_SOCK_DGRAM, XP_IPPROTO_UDP), KVAPI_OK);
    // Success shows that Close gave up the old, bound descriptor and that Open made another.
    EXPECT_EQ(s->Bind(Sa(a), sizeof a), KVAPI_OK);  // a new, unbound socket
}

TEST(XpSocket, OpenMapsWhatTheSystemRefuses)
{
    // Family 77 and the type with 0x800 added are turned down by Open itself. Type 99 is within
    // Open's range and is refused by the system, as is a datagram socket with the TCP protocol.
    struct Case {
        int family, type, protocol;
        KVAPI_RESULT expected;
    } cases[] = {
        {XP_AF_INET6, XP_SOCK_DGRAM, XP_IPPROTO_UDP, KVAPI_OK},
        {AF_INET6, XP_SOCK_STREAM, XP_IPPROTO_TCP, KVAPI_OK},
        {77, XP_SOCK_DGRAM, 0, KVAPI_E_INTERNAL},  // no such family
        {XP_AF_INET, 99, 0, KVAPI_E_INVALID_ARG},
        {XP_AF_INET, XP_SOCK_DGRAM | 0x800, 0, KVAPI_E_INVALID_ARG},
        {XP_AF_INET, XP_SOCK_DGRAM, XP_IPPROTO_TCP, KVAPI_E_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SocketPtr s(GetXp()->CreateSocket());
        EXPECT_EQ(s->Open(c.family, c.type, c.protocol), c.expected) << c.family << " " << c.type;
    }
}

TEST(XpSocket, AddressRecordsAreChecked)
{
    SocketPtr s(GetXp()->CreateSocket());
    ASSERT_EQ(s->OpenIpv4(XP_SOCK_DGRAM, XP_IPPROTO_UDP), KVAPI_OK);
    sockaddr_in a = Loopback();
    EXPECT_EQ(s->Bind(nullptr, 16), KVAPI_E_INVALID_ARG);
    // Eight bytes hold the family but not a whole sockaddr_in.
    EXPECT_EQ(s->Bind(Sa(a), 8), KVAPI_E_INVALID_ARG);
    sockaddr_in6 six{};
    six.sin6_family = XP_AF_INET6;  // either IPv6 number is understood, but not on an IPv4 socket
    EXPECT_EQ(s->Bind(reinterpret_cast<sockaddr*>(&six), sizeof six), KVAPI_E_INVALID_ARG);
    // The same address as for Bind just above, with another result: each operation passes its own
    // code for a foreign family.
    EXPECT_EQ(s->Connect(reinterpret_cast<sockaddr*>(&six), sizeof six), KVAPI_E_NOT_SUPPORTED);

    int len = sizeof a;
    EXPECT_EQ(s->GetSockName(reinterpret_cast<sockaddr*>(&a), &len), KVAPI_E_BIND);  // not bound
    len = 4;
    // The socket is still unbound, yet the short buffer is what gets reported, because the length
    // is checked first.
    EXPECT_EQ(s->GetSockName(reinterpret_cast<sockaddr*>(&a), &len), KVAPI_E_BUF_TOO_SMALL);

    SocketPtr v6(GetXp()->CreateSocket());
    ASSERT_EQ(v6->Open(XP_AF_INET6, XP_SOCK_DGRAM, XP_IPPROTO_UDP), KVAPI_OK);
    six.sin6_addr = in6addr_loopback;
    EXPECT_EQ(v6->Bind(reinterpret_cast<sockaddr*>(&six), sizeof six), KVAPI_OK);
    sockaddr_in6 local{};
    len = sizeof local;
    ASSERT_EQ(v6->GetSockName(reinterpret_cast<sockaddr*>(&local), &len), KVAPI_OK);
    // The answer carries this system's IPv6 number, although the address was bound with the other
    // one.
    EXPECT_EQ(local.sin6_family, AF_INET6);
    EXPECT_NE(local.sin6_port, 0);
}

TEST(XpSocket, UdpDatagramsTravelAndReceiveTimeoutsAreNotErrors)
{
    sockaddr_in ra{}, sa{};
    SocketPtr receiver = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, ra);
    SocketPtr sender = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, sa);

    char buf[64];
    int size = sizeof buf;
    // Nothing has been sent yet, so the 10 ms run out, which counts as success with no bytes.
    EXPECT_EQ(receiver->RecvTimeout(buf, &size, 0, 10), KVAPI_OK);
    EXPECT_EQ(size, 0);
    size = sizeof buf;
    EXPECT_EQ(receiver->RecvTimeout(buf, &size, 0, -1), KVAPI_E_INVALID_ARG);

    ASSERT_EQ(sender->SendToTimeout("frame", 5, 0, Sa(ra), sizeof ra, 1000), KVAPI_OK);
    sockaddr_in from{};
    int fromLen = sizeof from;
    size = sizeof buf;
    ASSERT_EQ(receiver->RecvFromTimeout(buf, &size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen, 60000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, size), "frame");
    // The sender was bound explicitly, so its port is known and can be compared; both are in
    // network byte order.
    EXPECT_EQ(from.sin_port, sa.sin_port);

    // A datagram larger than the buffer is reported, not silently cut.
    ASSERT_EQ(sender->SendTo("0123456789", 10, 0, Sa(ra), sizeof ra), KVAPI_OK);
    // Ten bytes into room for four: the system flags the datagram as cut, and Receive turns that
    // into XP_WSAEMSGSIZE.
    size = 4;
    EXPECT_EQ(receiver->RecvTimeout(buf, &size, 0, 60000), KVAPI_E_INTERNAL);
    // Flags are translated before the wait starts, so the time-out of 0 plays no part in this
    // result.
    EXPECT_EQ(receiver->RecvTimeout(buf, &size, 0x40, 0), KVAPI_E_INTERNAL);  // unknown flag
}

TEST(XpSocket, UdpKeepsWorkingAfterSendingToAClosedPort)
{
    sockaddr_in local{};
    SocketPtr s = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, local);
    uint32_t off = 0;
    EXPECT_EQ(s->IoCtl(XP_SIO_UDP_CONNRESET, &off), KVAPI_OK);
    sockaddr_in closed = Loopback(ClosedPort());
    // Connecting matters here, since the system hands port-unreachable reports to a UDP socket
    // that has a fixed peer.
    ASSERT_EQ(s->Connect(Sa(closed), sizeof closed), KVAPI_OK);
    // Each ping may draw a report that shows up in the next receive or the next send. Several
    // rounds exercise both: the receive ignores it and ends by time-out, and the send tries again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->Send("ping", 4, 0), KVAPI_OK) << i;
        char buf[16];
        int size = sizeof buf;
        EXPECT_EQ(s->RecvTimeout(buf, &size, 0, 20), KVAPI_OK) << i;
        EXPECT_EQ(size, 0);
    }
}

TEST(XpSocket, TcpConnectionAndItsErrors)
{
    sockaddr_in la{};
    SocketPtr unbound(GetXp()->CreateSocket());
    ASSERT_EQ(unbound->OpenIpv4(XP_SOCK_STREAM, XP_IPPROTO_TCP), KVAPI_OK);
    EXPECT_EQ(unbound->Listen(1), KVAPI_E_BIND);
    char buf[32];
    int size = sizeof buf;
    EXPECT_EQ(unbound->Recv(buf, &size, 0), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(unbound->Send("x", 1, 0), KVAPI_E_NOT_ATTACHED);

    SocketPtr listener = BoundSocket(XP_SOCK_STREAM, XP_IPPROTO_TCP, la);
    IXpSocket* raw = nullptr;
    // Bound but not yet listening. The pointer must come back null, as the next check shows.
    EXPECT_EQ(listener->Accept(&raw), KVAPI_E_LISTEN);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(listener->Listen(4), KVAPI_OK);

    SocketPtr client(GetXp()->CreateSocket());
    ASSERT_EQ(client->OpenIpv4(XP_SOCK_STREAM, XP_IPPROTO_TCP), KVAPI_OK);
    ASSERT_EQ(client->Connect(Sa(la), sizeof la), KVAPI_OK);
    ASSERT_EQ(listener->Accept(&raw), KVAPI_OK);
    SocketPtr server(raw);
    // The client got a local port by connecting, so the unbound check lets it through and listen
    // itself refuses it.
    EXPECT_EQ(client->Listen(1), KVAPI_E_IN_USE);  // connected already

    ASSERT_EQ(client->SendTimeout("hello", 5, 0, 1000), KVAPI_OK);
    size = 5;
    // TCP may deliver the five bytes in parts; the flag makes the read wait for all of them.
    ASSERT_EQ(server->Recv(buf, &size, XP_MSG_WAITALL), KVAPI_OK);
    EXPECT_EQ(std::string(buf, size), "hello");

    // The peer has gone: the sender gets an error, never a signal that ends the process.
    server.reset();
    KVAPI_RESULT r = KVAPI_OK;
    // The first sends can still succeed, because they only fill the local buffer until the peer's
    // reset arrives. Hence the repetition, with a limit so that a missing error fails the test
    // rather than hanging it.
    for (int i = 0; i < 100 && r == KVAPI_OK; ++i)
        r = client->Send("more data", 9, 0);
    EXPECT_TRUE(KvapiFailed(r));
}

// Shared with the receiving thread. The test reads received only after it has waited for the
// thread's end.
struct Drain {
    IXpSocket* socket = nullptr;
    long received = 0;
};

void ReceiveUntilClosed(void* p)
{
    auto* d = static_cast<Drain*>(p);
    std::string buf(65536, '\0');
    for (;;) {
        int size = static_cast<int>(buf.size());
        // Size 0 means the end of the stream or 60 seconds without data; both end the thread, as
        // does an error.
        if (d->socket->RecvTimeout(buf.data(), &size, 0, 60000) != KVAPI_OK || size == 0)
            return;
        d->received += size;
    }
}

TEST(XpSocket, ABlockingStreamSendsTheWholeBuffer)
{
    TcpPair tcp(16384);  // the frame needs many pieces
    ASSERT_TRUE(tcp.server);
    SocketPtr& client = tcp.client;

    Drain d{tcp.server.get()};
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    ASSERT_EQ(t->Start(&ReceiveUntilClosed, &d), KVAPI_OK);
    // 256 << 10 is 262144 bytes, far more than the 16384 asked for as send buffer, so Transmit has
    // to go round its loop.
    const std::string frame(256 << 10, 'f');
    EXPECT_EQ(client->SendTimeout(frame.data(), static_cast<int>(frame.size()), 0, 60000), KVAPI_OK);
    // Sent once with a time limit and once without, as both ways promise the whole buffer on a
    // blocking stream.
    EXPECT_EQ(client->Send(frame.data(), static_cast<int>(frame.size()), 0), KVAPI_OK);
    client->Close();  // the receiver sees the end of the stream
    ASSERT_EQ(t->WaitForEndTimeout(60000), KVAPI_OK);
    // Two frames of 262144 bytes make 524288; one lost or repeated piece would change the sum.
    EXPECT_EQ(d.received, 2L * static_cast<long>(frame.size()));
}

TEST(XpSocket, SendTimesOutOnASocketThatStaysUnwritable)
{
    TcpPair tcp(4096);  // the server never reads
    ASSERT_TRUE(tcp.server);
    SocketPtr& client = tcp.client;

    ASSERT_EQ(client->SetBlocking(false), KVAPI_OK);
    const std::string chunk(65536, 'x');
    int sent = 0;
    // Fills the buffers on both sides until a send fails instead of blocking. The count only keeps
    // the loop finite.
    while (client->Send(chunk.data(), static_cast<int>(chunk.size()), 0) == KVAPI_OK && sent < 100000)
        ++sent;
    // The socket is still full and nobody reads, so the wait for room ends at its 10 ms deadline.
    EXPECT_EQ(client->SendTimeout(chunk.data(), static_cast<int>(chunk.size()), 0, 10), KVAPI_E_TIMEOUT);
}

TEST(XpSocket, OptionTimeOutsOfBlockingCallsAreTimeOuts)
{
    const uint32_t ms = 10;
    const char* value = reinterpret_cast<const char*>(&ms);
    sockaddr_in la{};
    SocketPtr udp = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, la);
    ASSERT_EQ(udp->SetSockOpt(XP_SOL_SOCKET, XP_SO_RCVTIMEO, value, 4), KVAPI_OK);
    char buf[16];
    int size = sizeof buf;
    // The call has no time limit of its own. The system ends it with EAGAIN after the option's 10
    // ms, and on a blocking socket that is taken as a time-out.
    EXPECT_EQ(udp->Recv(buf, &size, 0), KVAPI_E_TIMEOUT);

    TcpPair tcp(4096);  // the server never reads
    ASSERT_TRUE(tcp.server);
    ASSERT_EQ(tcp.client->SetSockOpt(XP_SOL_SOCKET, XP_SO_SNDTIMEO, value, 4), KVAPI_OK);
    const std::string chunk(65536, 'x');
    KVAPI_RESULT r = KVAPI_OK;
    // Early sends fit into the buffers; the one that finds them full runs into the send time-out.
    for (int i = 0; i < 1000 && r == KVAPI_OK; ++i)
        r = tcp.client->Send(chunk.data(), static_cast<int>(chunk.size()), 0);
    EXPECT_EQ(r, KVAPI_E_TIMEOUT);
    // A non-blocking socket that cannot go on is not timed out.
    ASSERT_EQ(udp->SetBlocking(false), KVAPI_OK);
    size = sizeof buf;
    // XP_SO_RCVTIMEO is still set, so the blocking mode alone makes the difference in the result.
    EXPECT_EQ(udp->Recv(buf, &size, 0), KVAPI_E_INTERNAL);
}

TEST(XpSocket, ReceiveFromGivesTheLengthOfTheSendersAddress)
{
    sockaddr_in ra{}, sa{};
    SocketPtr receiver = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, ra);
    SocketPtr sender = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, sa);
    ASSERT_EQ(sender->SendTo("frame", 5, 0, Sa(ra), sizeof ra), KVAPI_OK);
    // Larger than an IPv4 address on purpose: fromLen has to shrink from the size of this record
    // to that of sockaddr_in.
    sockaddr_storage from{};
    int fromLen = sizeof from;
    char buf[16];
    int size = sizeof buf;
    ASSERT_EQ(receiver->RecvFrom(buf, &size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), KVAPI_OK);
    EXPECT_EQ(fromLen, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(from).sin_port, sa.sin_port);
}

TEST(XpSocket, OptionsAreTranslatedBothWays)
{
    sockaddr_in la{};
    SocketPtr s = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, la);
    const int one = 1;
    char value[8] = {};
    int len = sizeof value;
    ASSERT_EQ(s->SetSockOpt(XP_SOL_SOCKET, XP_SO_REUSEADDR, reinterpret_cast<const char*>(&one), 4), KVAPI_OK);
    ASSERT_EQ(s->GetSockOpt(XP_SOL_SOCKET, XP_SO_REUSEADDR, value, &len), KVAPI_OK);
    EXPECT_EQ(len, 4);
    EXPECT_NE(value[0], 0);

    const uint32_t ms = 1500;
    // Goes in as milliseconds, is stored as seconds and microseconds, and must come back as the
    // same 1500.
    ASSERT_EQ(s->SetSockOpt(XP_SOL_SOCKET, XP_SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), 4), KVAPI_OK);
    len = sizeof value;
    ASSERT_EQ(s->GetSockOpt(XP_SOL_SOCKET, XP_SO_RCVTIMEO, value, &len), KVAPI_OK);
    uint32_t back = 0;
    memcpy(&back, value, 4);
    EXPECT_EQ(back, 1500u);

    len = sizeof value;
    ASSERT_EQ(s->GetSockOpt(XP_SOL_SOCKET, XP_SO_TYPE, value, &len), KVAPI_OK);
    EXPECT_EQ(value[0], XP_SOCK_DGRAM);

    const unsigned char ttl = 16;  // a one-byte value is accepted
    EXPECT_EQ(s->SetSockOpt(XP_IPPROTO_IP, XP_IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), 1), KVAPI_OK);

    // Each length is at most 4, so the single int used as the value is never read past its end.
    struct Case {
        int level, option, length;
        KVAPI_RESULT expected;
    } cases[] = {
        {XP_SOL_SOCKET, 0x7777, 4, KVAPI_E_NOT_SUPPORTED},  // no such option
        {12345, XP_SO_REUSEADDR, 4, KVAPI_E_INVALID_ARG},   // no such level
        {XP_SOL_SOCKET, XP_SO_REUSEADDR, 0, KVAPI_E_BUF_TOO_SMALL},
        {XP_IPPROTO_IP, XP_IP_ADD_MEMBERSHIP, 4, KVAPI_E_BUF_TOO_SMALL},
        {XP_SOL_SOCKET, XP_SO_ERROR, 4, KVAPI_E_NOT_SUPPORTED},  // read-only
    };
    for (const auto& c : cases)
        EXPECT_EQ(s->SetSockOpt(c.level, c.option, reinterpret_cast<const char*>(&one), c.length), c.expected)
            << c.level << "/" << c.option;
    // Two bytes are too few for an int. The code is the same as for a short value in SetSockOpt,
    // but the table for reading maps it to another result.
    len = 2;
    EXPECT_EQ(s->GetSockOpt(XP_SOL_SOCKET, XP_SO_REUSEADDR, value, &len), KVAPI_E_INTERNAL);
    len = sizeof value;
    EXPECT_EQ(s->GetSockOpt(XP_IPPROTO_IP, 0x7777, value, &len), KVAPI_E_INVALID_ARG);
}

TEST(XpSocket, JoiningAGroupOnAnAddressThisMachineLacksIsAnAddressError)
{
    sockaddr_in la{};
    SocketPtr s = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, la);
    ip_mreq m{};
    inet_pton(AF_INET, "239.1.2.3", &m.imr_multiaddr);
    // The group address is valid, so the interface is the only thing left for the system to object
    // to.
    inet_pton(AF_INET, "192.0.2.77", &m.imr_interface);  // documentation address, never local
    EXPECT_EQ(s->SetSockOpt(XP_IPPROTO_IP, XP_IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m), sizeof m),
              KVAPI_E_INVALID_IP_ADDR);
    in_addr notLocal{};
    inet_pton(AF_INET, "192.0.2.77", &notLocal);
    // The first byte is 192, not 0, so the value goes to the system as an address and not as an
    // interface index.
    EXPECT_EQ(s->SetSockOpt(XP_IPPROTO_IP, XP_IP_MULTICAST_IF, reinterpret_cast<const char*>(&notLocal), 4),
              KVAPI_E_INVALID_IP_ADDR);
}

// Written by the receiving thread and read by the test once that thread has ended.
struct Blocked {
    IXpSocket* socket = nullptr;
    KVAPI_RESULT result = KVAPI_OK;
};

void ReceiveWithoutLimit(void* p)
{
    auto* b = static_cast<Blocked*>(p);
    char buf[16];
    int size = sizeof buf;
    b->result = b->socket->Recv(buf, &size, 0);
    if (b->result == KVAPI_OK && size == 0)
        b->result = KVAPI_E_NOT_ATTACHED;  // woken by the shutdown: no data
}

TEST(XpSocket, CloseWakesAThreadBlockedInReceive)
{
    sockaddr_in la{};
    SocketPtr s = BoundSocket(XP_SOCK_DGRAM, XP_IPPROTO_UDP, la);
    Blocked b{s.get()};
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    ASSERT_EQ(t->Start(&ReceiveWithoutLimit, &b), KVAPI_OK);
    // The thread may not have reached Recv yet. Both orders pass: a late call is refused as not
    // initialized, and a blocked one is woken by the shutdown.
    s->Close();
    ASSERT_EQ(t->WaitForEndTimeout(60000), KVAPI_OK);
    EXPECT_NE(b.result, KVAPI_OK);
}

TEST(XpSocketTable, ErrorsMapPerOperation)
{
    using namespace XpSocketTable;
    // Checked while compiling, so a wrong entry stops the build. EINPROGRESS, the answer of a
    // non-blocking connect, counts as "would block".
    static_assert(CodeOfErrno(ECONNRESET) == XP_WSAECONNRESET);
    static_assert(CodeOfErrno(EINPROGRESS) == XP_WSAEWOULDBLOCK);
    static_assert(CodeOfErrno(0) == 0);
    EXPECT_EQ(ResultOf(kOpenResults, XP_WSAEPROTONOSUPPORT), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ResultOf(kBindResults, XP_WSAEACCES), KVAPI_E_INVALID_FLAGS);
    // The same code means different things to different operations: XP_WSAEINVAL is a missing bind
    // for listen and a missing listen for accept. That is why each operation has its own table.
    EXPECT_EQ(ResultOf(kListenResults, XP_WSAEINVAL), KVAPI_E_BIND);
    EXPECT_EQ(ResultOf(kAcceptResults, XP_WSAEINVAL), KVAPI_E_LISTEN);
    EXPECT_EQ(ResultOf(kConnectResults, XP_WSAETIMEDOUT), KVAPI_E_TIMEOUT);
    EXPECT_EQ(ResultOf(kGetSockOptResults, XP_WSAENOTCONN), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(ResultOf(kRecvResults, XP_WSAENOTCONN), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ResultOf(kSendResults, XP_WSAEOPNOTSUPP), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ResultOf(kSetSockOptResults, XP_WSAEADDRNOTAVAIL), KVAPI_E_INVALID_IP_ADDR);
    EXPECT_EQ(ResultOf(kRecvResults, XP_WSAECONNRESET), KVAPI_E_INTERNAL);
}

}  // namespace
