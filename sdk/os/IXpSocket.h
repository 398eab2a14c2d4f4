#pragma once
// The OS layer's UDP/TCP socket. Families, types, levels, options, flags and I/O-control commands are
// given in the fixed numbering below, which does not depend on this system's own constants; addresses
// are the system's socket-address records (<netinet/in.h>) with their lengths. System errors come back
// as the KVAPI_RESULT codes each operation lists.

#include <sys/socket.h>

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

// Families (an address record may carry either IPv6 number), types and protocols.
inline constexpr int XP_AF_INET = 2;
inline constexpr int XP_AF_INET6 = 23;
inline constexpr int XP_SOCK_STREAM = 1;
inline constexpr int XP_SOCK_DGRAM = 2;
inline constexpr int XP_IPPROTO_TCP = 6;
inline constexpr int XP_IPPROTO_UDP = 17;

// Option levels.
inline constexpr int XP_SOL_SOCKET = 0xFFFF;
inline constexpr int XP_IPPROTO_IP = 0;
inline constexpr int XP_IPPROTO_IPV6 = 41;

// Socket-level options (int values unless noted).
inline constexpr int XP_SO_DEBUG = 0x0001;
inline constexpr int XP_SO_ACCEPTCONN = 0x0002;
inline constexpr int XP_SO_REUSEADDR = 0x0004;
inline constexpr int XP_SO_KEEPALIVE = 0x0008;
inline constexpr int XP_SO_DONTROUTE = 0x0010;
inline constexpr int XP_SO_BROADCAST = 0x0020;
inline constexpr int XP_SO_LINGER = 0x0080;           // XpLinger
inline constexpr int XP_SO_OOBINLINE = 0x0100;
inline constexpr int XP_SO_DONTLINGER = ~0x0080;
inline constexpr int XP_SO_EXCLUSIVEADDRUSE = ~0x0004;
inline constexpr int XP_SO_SNDBUF = 0x1001;
inline constexpr int XP_SO_RCVBUF = 0x1002;
inline constexpr int XP_SO_SNDLOWAT = 0x1003;
inline constexpr int XP_SO_RCVLOWAT = 0x1004;
inline constexpr int XP_SO_SNDTIMEO = 0x1005;         // uint32 milliseconds
inline constexpr int XP_SO_RCVTIMEO = 0x1006;         // uint32 milliseconds
inline constexpr int XP_SO_ERROR = 0x1007;            // read-only: XP_WSAE... code of the pending error
inline constexpr int XP_SO_TYPE = 0x1008;

// IPv4 options.
inline constexpr int XP_IP_TOS = 3;
inline constexpr int XP_IP_TTL = 4;
inline constexpr int XP_IP_MULTICAST_IF = 9;          // in_addr (0.x.y.z: interface index x.y.z)
inline constexpr int XP_IP_MULTICAST_TTL = 10;
inline constexpr int XP_IP_MULTICAST_LOOP = 11;
inline constexpr int XP_IP_ADD_MEMBERSHIP = 12;       // ip_mreq
inline constexpr int XP_IP_DROP_MEMBERSHIP = 13;      // ip_mreq
inline constexpr int XP_IP_DONTFRAGMENT = 14;
inline constexpr int XP_IP_ADD_SOURCE_MEMBERSHIP = 15;   // XpIpMreqSource
inline constexpr int XP_IP_DROP_SOURCE_MEMBERSHIP = 16;  // XpIpMreqSource
inline constexpr int XP_IP_BLOCK_SOURCE = 17;            // XpIpMreqSource
inline constexpr int XP_IP_UNBLOCK_SOURCE = 18;          // XpIpMreqSource

// IPv6 options.
inline constexpr int XP_IPV6_UNICAST_HOPS = 4;
inline constexpr int XP_IPV6_MULTICAST_IF = 9;        // interface index
inline constexpr int XP_IPV6_MULTICAST_HOPS = 10;
inline constexpr int XP_IPV6_MULTICAST_LOOP = 11;
inline constexpr int XP_IPV6_ADD_MEMBERSHIP = 12;     // ipv6_mreq
inline constexpr int XP_IPV6_DROP_MEMBERSHIP = 13;    // ipv6_mreq
inline constexpr int XP_IPV6_DONTFRAG = 14;
inline constexpr int XP_IPV6_V6ONLY = 27;

// Protocol-independent multicast options, at level XP_IPPROTO_IP or XP_IPPROTO_IPV6
// (group_req / group_source_req; the addresses inside may carry either IPv6 family number).
inline constexpr int XP_MCAST_JOIN_GROUP = 41;
inline constexpr int XP_MCAST_LEAVE_GROUP = 42;
inline constexpr int XP_MCAST_BLOCK_SOURCE = 43;
inline constexpr int XP_MCAST_UNBLOCK_SOURCE = 44;
inline constexpr int XP_MCAST_JOIN_SOURCE_GROUP = 45;
inline constexpr int XP_MCAST_LEAVE_SOURCE_GROUP = 46;

// TCP options.
inline constexpr int XP_TCP_NODELAY = 1;

// Send and receive flags.
inline constexpr int XP_MSG_OOB = 0x1;
inline constexpr int XP_MSG_PEEK = 0x2;
inline constexpr int XP_MSG_DONTROUTE = 0x4;
inline constexpr int XP_MSG_WAITALL = 0x8;

// I/O-control commands.
inline constexpr long XP_FIONBIO = static_cast<int32_t>(0x8004667Eu);        // uint32: non-zero = non-blocking
inline constexpr long XP_FIONREAD = static_cast<int32_t>(0x4004667Fu);       // out uint32: bytes readable
inline constexpr long XP_SIO_UDP_CONNRESET = static_cast<int32_t>(0x9800000Cu);  // accepted; always off here

// Option records whose layout differs from the system's.
struct XpLinger {
    uint16_t onOff;
    uint16_t seconds;
};
struct XpIpMreqSource {
    uint8_t multiaddr[4];
    uint8_t sourceaddr[4];
    uint8_t interfaceAddr[4];
};
static_assert(sizeof(XpLinger) == 4 && sizeof(XpIpMreqSource) == 12);

// Error codes reported by XP_SO_ERROR.
inline constexpr int XP_WSAEINTR = 10004;
inline constexpr int XP_WSAEBADF = 10009;
inline constexpr int XP_WSAEACCES = 10013;
inline constexpr int XP_WSAEFAULT = 10014;
inline constexpr int XP_WSAEINVAL = 10022;
inline constexpr int XP_WSAEMFILE = 10024;
inline constexpr int XP_WSAEWOULDBLOCK = 10035;
inline constexpr int XP_WSAEINPROGRESS = 10036;
inline constexpr int XP_WSAEALREADY = 10037;
inline constexpr int XP_WSAENOTSOCK = 10038;
inline constexpr int XP_WSAEMSGSIZE = 10040;
inline constexpr int XP_WSAEPROTOTYPE = 10041;
inline constexpr int XP_WSAENOPROTOOPT = 10042;
inline constexpr int XP_WSAEPROTONOSUPPORT = 10043;
inline constexpr int XP_WSAESOCKTNOSUPPORT = 10044;
inline constexpr int XP_WSAEOPNOTSUPP = 10045;
inline constexpr int XP_WSAEAFNOSUPPORT = 10047;
inline constexpr int XP_WSAEADDRINUSE = 10048;
inline constexpr int XP_WSAEADDRNOTAVAIL = 10049;
inline constexpr int XP_WSAENETDOWN = 10050;
inline constexpr int XP_WSAENETUNREACH = 10051;
inline constexpr int XP_WSAENETRESET = 10052;
inline constexpr int XP_WSAECONNABORTED = 10053;
inline constexpr int XP_WSAECONNRESET = 10054;
inline constexpr int XP_WSAENOBUFS = 10055;
inline constexpr int XP_WSAEISCONN = 10056;
inline constexpr int XP_WSAENOTCONN = 10057;
inline constexpr int XP_WSAESHUTDOWN = 10058;
inline constexpr int XP_WSAETIMEDOUT = 10060;
inline constexpr int XP_WSAECONNREFUSED = 10061;
inline constexpr int XP_WSAEHOSTUNREACH = 10065;

class IXpSocket : public IInterface {
public:
    // Makes the socket. KVAPI_E_IN_USE when open; KVAPI_E_NOT_SUPPORTED for a family or protocol this
    // system lacks; KVAPI_E_INVALID_ARG for a bad type; KVAPI_E_OUT_OF_RESOURCES; else KVAPI_E_INTERNAL.
    virtual KVAPI_RESULT Open(int family, int type, int protocol) = 0;
    virtual KVAPI_RESULT OpenIpv4(int type, int protocol) = 0;
    // Closes the socket (a thread blocked on it wakes up); Open may make a new one.
    virtual void Close() = 0;
    // Every operation below answers KVAPI_E_NOT_INITIALIZED when the socket is not open.
    virtual KVAPI_RESULT Bind(const sockaddr* address, int length) = 0;
    virtual KVAPI_RESULT Listen(int backlog) = 0;
    // The accepted connection as a new open socket owned by the caller (null on failure).
    virtual KVAPI_RESULT Accept(IXpSocket** socket) = 0;
    virtual KVAPI_RESULT Connect(const sockaddr* address, int length) = 0;
    // The local address; *length keeps the caller's value on success.
    virtual KVAPI_RESULT GetSockName(sockaddr* address, int* length) = 0;
    virtual KVAPI_RESULT GetSockOpt(int level, int option, char* value, int* length) = 0;
    virtual KVAPI_RESULT IoCtl(long command, uint32_t* argument) = 0;
    // Waits up to timeoutMs for data; nothing within the time gives *size = 0 and KVAPI_OK.
    virtual KVAPI_RESULT RecvTimeout(char* buffer, int* size, int flags, int timeoutMs) = 0;
    // *size: capacity on entry, bytes received on success.
    virtual KVAPI_RESULT Recv(char* buffer, int* size, int flags) = 0;
    virtual KVAPI_RESULT RecvFromTimeout(char* buffer, int* size, int flags, sockaddr* from, int* fromLength,
                                         int timeoutMs) = 0;
    virtual KVAPI_RESULT RecvFrom(char* buffer, int* size, int flags, sockaddr* from, int* fromLength) = 0;
    // Waits up to timeoutMs until the socket can send; KVAPI_E_TIMEOUT when it cannot.
    virtual KVAPI_RESULT SendTimeout(const char* data, int size, int flags, int timeoutMs) = 0;
    // One send call; a partial send is not repeated.
    virtual KVAPI_RESULT Send(const char* data, int size, int flags) = 0;
    virtual KVAPI_RESULT SendToTimeout(const char* data, int size, int flags, const sockaddr* to, int toLength,
                                       int timeoutMs) = 0;
    virtual KVAPI_RESULT SendTo(const char* data, int size, int flags, const sockaddr* to, int toLength) = 0;
    virtual KVAPI_RESULT SetBlocking(bool blocking) = 0;
    // KVAPI_E_INVALID_IP_ADDR for an option naming an address this machine does not have.
    virtual KVAPI_RESULT SetSockOpt(int level, int option, const char* value, int length) = 0;
};
