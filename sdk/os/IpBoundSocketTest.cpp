/*
 * Opens real UDP sockets through IpOpenBoundSocket and asks the system which address and port they
 * got, then checks that failures leave no socket behind.
 */
#include "os/IpBoundSocket.h"

#include "core/IpAddrTestSupport.h"

#include "os/IXpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

using IpTest::Addr;
using IpTest::V4;
using IpTest::V6;

TEST(IpBoundSocket, OpenBoundSocket)
{
    IXpSocket* raw = reinterpret_cast<IXpSocket*>(&raw); // must be replaced
    // Port 0 lets the system choose a free port, so the test cannot collide with one already in
    // use.
    ASSERT_EQ(KVAPI_OK, IpOpenBoundSocket(V4("127.0.0.1").data(), 0, false, &raw, 0));
    std::unique_ptr<IXpSocket> v4(raw);
    sockaddr_in bound{};
    int length = sizeof(bound);
    ASSERT_EQ(KVAPI_OK, v4->GetSockName(reinterpret_cast<sockaddr*>(&bound), &length));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);
    EXPECT_NE(0, bound.sin_port);

    // Address reuse lets a second socket bind to the same port.
    raw = nullptr;
    // The system reports the port in network order; the function takes host order, hence ntohs.
    // The first socket is still open here, so without reuse this bind would fail.
    EXPECT_EQ(KVAPI_OK, IpOpenBoundSocket(V4("127.0.0.1").data(), ntohs(bound.sin_port), false, &raw, 0));
    std::unique_ptr<IXpSocket> again(raw);
    EXPECT_NE(nullptr, again);

    // IPv6, where this machine has a loopback for it.
    const int sys = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 loop6{};
    loop6.sin6_family = AF_INET6;
    loop6.sin6_addr = in6addr_loopback;
    // An IPv6 socket can often be made where no IPv6 loopback is configured, so the probe binds as
    // well before the IPv6 part is run.
    const bool haveV6 = sys >= 0 && bind(sys, reinterpret_cast<sockaddr*>(&loop6), sizeof(loop6)) == 0;
    if (sys >= 0)
        close(sys);
    if (haveV6) {
        raw = nullptr;
        ASSERT_EQ(KVAPI_OK, IpOpenBoundSocket(V6("::1").data(), 0, true, &raw, 0));
        std::unique_ptr<IXpSocket> v6(raw);
        sockaddr_in6 bound6{};
        length = sizeof(bound6);
        ASSERT_EQ(KVAPI_OK, v6->GetSockName(reinterpret_cast<sockaddr*>(&bound6), &length));
        EXPECT_EQ(0, std::memcmp(&bound6.sin6_addr, &in6addr_loopback, 16));
        EXPECT_NE(0, bound6.sin6_port);
    }

    // A failure hands back no socket.
    raw = reinterpret_cast<IXpSocket*>(&raw);
    // Opening works and Bind fails, so this takes the path that deletes a socket already made.
    EXPECT_TRUE(KvapiFailed(IpOpenBoundSocket(V4("192.0.2.1").data(), 0, false, &raw, 0))); // not ours
    EXPECT_EQ(nullptr, raw);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, IpOpenBoundSocket(nullptr, 0, false, &raw, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, IpOpenBoundSocket(V4("127.0.0.1").data(), 0, false, nullptr, 0));
}

} // namespace
