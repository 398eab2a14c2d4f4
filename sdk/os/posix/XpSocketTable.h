#pragma once
// How the socket numbering of IXpSocket.h meets this system's sockets: families, option levels and
// options (with the shape of their values), flags, I/O-control commands, and the error codes each
// socket operation turns into a KVAPI_RESULT. One table per question, written once.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "os/IXpSocket.h"

namespace XpSocketTable {

// ---- errors ----

struct ErrnoCode {
    int err;
    int wsa;
};

// System errors as socket error codes. Where the two systems mean different things by one error, the
// entry follows the meaning (a connection still in progress is "would block"; a multicast interface
// that does not exist is an unavailable address).
inline constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, XP_WSAEINTR},
    {EBADF, XP_WSAENOTSOCK},
    {ENOTSOCK, XP_WSAENOTSOCK},
    {EACCES, XP_WSAEACCES},
    {EPERM, XP_WSAEACCES},
    {EFAULT, XP_WSAEFAULT},
    {EINVAL, XP_WSAEINVAL},
    {EMFILE, XP_WSAEMFILE},
    {ENFILE, XP_WSAEMFILE},
    {EAGAIN, XP_WSAEWOULDBLOCK},
    {EINPROGRESS, XP_WSAEWOULDBLOCK},
    {EALREADY, XP_WSAEALREADY},
    {EDESTADDRREQ, XP_WSAENOTCONN},
    {EMSGSIZE, XP_WSAEMSGSIZE},
    {EPROTOTYPE, XP_WSAEPROTOTYPE},
    {ENOPROTOOPT, XP_WSAENOPROTOOPT},
    {EPROTONOSUPPORT, XP_WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, XP_WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, XP_WSAEOPNOTSUPP},
    {EAFNOSUPPORT, XP_WSAEAFNOSUPPORT},
    {EADDRINUSE, XP_WSAEADDRINUSE},
    {EADDRNOTAVAIL, XP_WSAEADDRNOTAVAIL},
    {ENODEV, XP_WSAEADDRNOTAVAIL},
    {ENETDOWN, XP_WSAENETDOWN},
    {ENETUNREACH, XP_WSAENETUNREACH},
    {ENETRESET, XP_WSAENETRESET},
    {ECONNABORTED, XP_WSAECONNABORTED},
    {ECONNRESET, XP_WSAECONNRESET},
    {EPIPE, XP_WSAENOTCONN},  // sending on a stream that is not (or no longer) connected
    {ENOBUFS, XP_WSAENOBUFS},
    {ENOMEM, XP_WSAENOBUFS},
    {EISCONN, XP_WSAEISCONN},
    {ENOTCONN, XP_WSAENOTCONN},
    {ESHUTDOWN, XP_WSAESHUTDOWN},
    {ETIMEDOUT, XP_WSAETIMEDOUT},
    {ECONNREFUSED, XP_WSAECONNREFUSED},
    {EHOSTUNREACH, XP_WSAEHOSTUNREACH},
};

// The socket error code of a system error; 0 for none, XP_WSAEINVAL for one without a counterpart.
constexpr int CodeOfErrno(int err)
{
    if (err == 0)
        return 0;
    for (const auto& e : kErrnoCodes) {
        if (e.err == err)
            return e.wsa;
    }
    return XP_WSAEINVAL;
}

struct CodeResult {
    int wsa;
    KVAPI_RESULT result;
};

// Per operation: the codes with a result of their own; every other code gives KVAPI_E_INTERNAL.
inline constexpr CodeResult kOpenResults[] = {
    {XP_WSAEINVAL, KVAPI_E_INVALID_ARG},          {XP_WSAEPROTOTYPE, KVAPI_E_INVALID_ARG},
    {XP_WSAESOCKTNOSUPPORT, KVAPI_E_INVALID_ARG}, {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES},
    {XP_WSAEPROTONOSUPPORT, KVAPI_E_NOT_SUPPORTED},
};
inline constexpr CodeResult kBindResults[] = {
    {XP_WSAEACCES, KVAPI_E_INVALID_FLAGS},    {XP_WSAEFAULT, KVAPI_E_INVALID_ARG},
    {XP_WSAEADDRNOTAVAIL, KVAPI_E_INVALID_ARG}, {XP_WSAEINVAL, KVAPI_E_IN_USE},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},      {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES},
};
inline constexpr CodeResult kListenResults[] = {
    {XP_WSAEINVAL, KVAPI_E_BIND},          {XP_WSAEMFILE, KVAPI_E_OUT_OF_RESOURCES},
    {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES}, {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},
    {XP_WSAEADDRINUSE, KVAPI_E_IN_USE},    {XP_WSAEISCONN, KVAPI_E_IN_USE},
};
inline constexpr CodeResult kAcceptResults[] = {
    {XP_WSAEINVAL, KVAPI_E_LISTEN},           {XP_WSAEMFILE, KVAPI_E_OUT_OF_RESOURCES},
    {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES}, {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},
    {XP_WSAEOPNOTSUPP, KVAPI_E_NOT_SUPPORTED},
};
inline constexpr CodeResult kConnectResults[] = {
    {XP_WSAEACCES, KVAPI_E_INVALID_FLAGS},       {XP_WSAEFAULT, KVAPI_E_NOT_SUPPORTED},
    {XP_WSAEINVAL, KVAPI_E_NOT_SUPPORTED},       {XP_WSAEAFNOSUPPORT, KVAPI_E_NOT_SUPPORTED},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},         {XP_WSAEALREADY, KVAPI_E_IN_USE},
    {XP_WSAEADDRINUSE, KVAPI_E_IN_USE},          {XP_WSAEISCONN, KVAPI_E_IN_USE},
    {XP_WSAEADDRNOTAVAIL, KVAPI_E_INVALID_ARG},  {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES},
    {XP_WSAETIMEDOUT, KVAPI_E_TIMEOUT},
};
inline constexpr CodeResult kGetSockNameResults[] = {
    {XP_WSAEFAULT, KVAPI_E_BUF_TOO_SMALL},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},
    {XP_WSAEINVAL, KVAPI_E_BIND},
};
inline constexpr CodeResult kGetSockOptResults[] = {
    {XP_WSAEINVAL, KVAPI_E_INVALID_ARG},
    {XP_WSAENOPROTOOPT, KVAPI_E_INVALID_ARG},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},
    {XP_WSAENOTCONN, KVAPI_E_BUF_TOO_SMALL},
};
inline constexpr CodeResult kIoCtlResults[] = {
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},
    {XP_WSAEFAULT, KVAPI_E_INVALID_ARG},
};
inline constexpr CodeResult kRecvResults[] = {
    {XP_WSAEINVAL, KVAPI_E_BIND},
    {XP_WSAENOTCONN, KVAPI_E_NOT_ATTACHED},
    {XP_WSAETIMEDOUT, KVAPI_E_TIMEOUT},
};
inline constexpr CodeResult kSendResults[] = {
    {XP_WSAEACCES, KVAPI_E_INVALID_FLAGS},        {XP_WSAEINVAL, KVAPI_E_BIND},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},          {XP_WSAEOPNOTSUPP, KVAPI_E_NOT_SUPPORTED},
    {XP_WSAENOBUFS, KVAPI_E_OUT_OF_RESOURCES},    {XP_WSAENOTCONN, KVAPI_E_NOT_ATTACHED},
    {XP_WSAETIMEDOUT, KVAPI_E_TIMEOUT},
};
inline constexpr CodeResult kSetSockOptResults[] = {
    {XP_WSAEFAULT, KVAPI_E_BUF_TOO_SMALL},       {XP_WSAEINVAL, KVAPI_E_INVALID_ARG},
    {XP_WSAEINPROGRESS, KVAPI_E_IN_USE},         {XP_WSAENOPROTOOPT, KVAPI_E_NOT_SUPPORTED},
    {XP_WSAEADDRNOTAVAIL, KVAPI_E_INVALID_IP_ADDR},
};

template <size_t N>
constexpr KVAPI_RESULT ResultOf(const CodeResult (&table)[N], int wsa)
{
    for (const auto& e : table) {
        if (e.wsa == wsa)
            return e.result;
    }
    return KVAPI_E_INTERNAL;
}

// ---- families ----

struct FamilyEntry {
    int family;  // as callers give it
    int native;
};
inline constexpr FamilyEntry kFamilies[] = {
    {XP_AF_INET, AF_INET},
    {XP_AF_INET6, AF_INET6},
    {AF_INET6, AF_INET6},  // a record filled with this system's own constant
};

// This system's family, or -1 when it has none for the number.
constexpr int NativeFamily(int family)
{
    for (const auto& e : kFamilies) {
        if (e.family == family)
            return e.native;
    }
    return -1;
}

// ---- option levels and options ----

struct LevelEntry {
    int level;
    int native;
};
inline constexpr LevelEntry kLevels[] = {
    {XP_SOL_SOCKET, SOL_SOCKET},
    {XP_IPPROTO_IP, IPPROTO_IP},
    {XP_IPPROTO_IPV6, IPPROTO_IPV6},
    {XP_IPPROTO_TCP, IPPROTO_TCP},
};

// The shape of an option's value as callers give it.
enum class OptionKind : unsigned char {
    Int,             // int (1 to 4 bytes accepted when set)
    Linger,          // XpLinger
    DontLinger,      // int: non-zero switches lingering off
    Accepted,        // no counterpart here; set and read as 0
    MsTimeout,       // uint32 milliseconds
    PendingError,    // read-only; the XP_WSAE... code
    Same,            // a record laid out alike on both sides, of the given size
    MreqSource,      // XpIpMreqSource
    GroupReq,        // group_req, family inside translated
    GroupSourceReq,  // group_source_req, families inside translated
    MulticastIf4,    // in_addr, or 0.x.y.z for interface index x.y.z
    DontFragment4,   // int, as the path-MTU discovery mode
};

struct OptionEntry {
    int level;
    int option;
    int nativeOption;
    OptionKind kind;
    int size;  // for OptionKind::Same
};

inline constexpr OptionEntry kOptions[] = {
    {XP_SOL_SOCKET, XP_SO_DEBUG, SO_DEBUG, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_ACCEPTCONN, SO_ACCEPTCONN, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_REUSEADDR, SO_REUSEADDR, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_KEEPALIVE, SO_KEEPALIVE, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_DONTROUTE, SO_DONTROUTE, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_BROADCAST, SO_BROADCAST, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_LINGER, SO_LINGER, OptionKind::Linger, 0},
    {XP_SOL_SOCKET, XP_SO_OOBINLINE, SO_OOBINLINE, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_DONTLINGER, SO_LINGER, OptionKind::DontLinger, 0},
    {XP_SOL_SOCKET, XP_SO_EXCLUSIVEADDRUSE, 0, OptionKind::Accepted, 0},
    {XP_SOL_SOCKET, XP_SO_SNDBUF, SO_SNDBUF, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_RCVBUF, SO_RCVBUF, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_SNDLOWAT, SO_SNDLOWAT, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_RCVLOWAT, SO_RCVLOWAT, OptionKind::Int, 0},
    {XP_SOL_SOCKET, XP_SO_SNDTIMEO, SO_SNDTIMEO, OptionKind::MsTimeout, 0},
    {XP_SOL_SOCKET, XP_SO_RCVTIMEO, SO_RCVTIMEO, OptionKind::MsTimeout, 0},
    {XP_SOL_SOCKET, XP_SO_ERROR, SO_ERROR, OptionKind::PendingError, 0},
    {XP_SOL_SOCKET, XP_SO_TYPE, SO_TYPE, OptionKind::Int, 0},

    {XP_IPPROTO_IP, XP_IP_TOS, IP_TOS, OptionKind::Int, 0},
    {XP_IPPROTO_IP, XP_IP_TTL, IP_TTL, OptionKind::Int, 0},
    {XP_IPPROTO_IP, XP_IP_MULTICAST_IF, IP_MULTICAST_IF, OptionKind::MulticastIf4, 0},
    {XP_IPPROTO_IP, XP_IP_MULTICAST_TTL, IP_MULTICAST_TTL, OptionKind::Int, 0},
    {XP_IPPROTO_IP, XP_IP_MULTICAST_LOOP, IP_MULTICAST_LOOP, OptionKind::Int, 0},
    {XP_IPPROTO_IP, XP_IP_ADD_MEMBERSHIP, IP_ADD_MEMBERSHIP, OptionKind::Same, sizeof(ip_mreq)},
    {XP_IPPROTO_IP, XP_IP_DROP_MEMBERSHIP, IP_DROP_MEMBERSHIP, OptionKind::Same, sizeof(ip_mreq)},
    {XP_IPPROTO_IP, XP_IP_DONTFRAGMENT, IP_MTU_DISCOVER, OptionKind::DontFragment4, 0},
    {XP_IPPROTO_IP, XP_IP_ADD_SOURCE_MEMBERSHIP, IP_ADD_SOURCE_MEMBERSHIP, OptionKind::MreqSource, 0},
    {XP_IPPROTO_IP, XP_IP_DROP_SOURCE_MEMBERSHIP, IP_DROP_SOURCE_MEMBERSHIP, OptionKind::MreqSource, 0},
    {XP_IPPROTO_IP, XP_IP_BLOCK_SOURCE, IP_BLOCK_SOURCE, OptionKind::MreqSource, 0},
    {XP_IPPROTO_IP, XP_IP_UNBLOCK_SOURCE, IP_UNBLOCK_SOURCE, OptionKind::MreqSource, 0},
    {XP_IPPROTO_IP, XP_MCAST_JOIN_GROUP, MCAST_JOIN_GROUP, OptionKind::GroupReq, 0},
    {XP_IPPROTO_IP, XP_MCAST_LEAVE_GROUP, MCAST_LEAVE_GROUP, OptionKind::GroupReq, 0},
    {XP_IPPROTO_IP, XP_MCAST_BLOCK_SOURCE, MCAST_BLOCK_SOURCE, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IP, XP_MCAST_UNBLOCK_SOURCE, MCAST_UNBLOCK_SOURCE, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IP, XP_MCAST_JOIN_SOURCE_GROUP, MCAST_JOIN_SOURCE_GROUP, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IP, XP_MCAST_LEAVE_SOURCE_GROUP, MCAST_LEAVE_SOURCE_GROUP, OptionKind::GroupSourceReq, 0},

    {XP_IPPROTO_IPV6, XP_IPV6_UNICAST_HOPS, IPV6_UNICAST_HOPS, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_IPV6_MULTICAST_IF, IPV6_MULTICAST_IF, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_IPV6_MULTICAST_HOPS, IPV6_MULTICAST_HOPS, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_IPV6_MULTICAST_LOOP, IPV6_MULTICAST_LOOP, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_IPV6_ADD_MEMBERSHIP, IPV6_ADD_MEMBERSHIP, OptionKind::Same, sizeof(ipv6_mreq)},
    {XP_IPPROTO_IPV6, XP_IPV6_DROP_MEMBERSHIP, IPV6_DROP_MEMBERSHIP, OptionKind::Same, sizeof(ipv6_mreq)},
    {XP_IPPROTO_IPV6, XP_IPV6_DONTFRAG, IPV6_DONTFRAG, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_IPV6_V6ONLY, IPV6_V6ONLY, OptionKind::Int, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_JOIN_GROUP, MCAST_JOIN_GROUP, OptionKind::GroupReq, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_LEAVE_GROUP, MCAST_LEAVE_GROUP, OptionKind::GroupReq, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_BLOCK_SOURCE, MCAST_BLOCK_SOURCE, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_UNBLOCK_SOURCE, MCAST_UNBLOCK_SOURCE, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_JOIN_SOURCE_GROUP, MCAST_JOIN_SOURCE_GROUP, OptionKind::GroupSourceReq, 0},
    {XP_IPPROTO_IPV6, XP_MCAST_LEAVE_SOURCE_GROUP, MCAST_LEAVE_SOURCE_GROUP, OptionKind::GroupSourceReq, 0},

    {XP_IPPROTO_TCP, XP_TCP_NODELAY, TCP_NODELAY, OptionKind::Int, 0},
};

// Finds the option; on failure wsa says why (unknown level or unknown option).
constexpr const OptionEntry* FindOption(int level, int option, int& nativeLevel, int& wsa)
{
    nativeLevel = -1;
    for (const auto& l : kLevels) {
        if (l.level == level)
            nativeLevel = l.native;
    }
    if (nativeLevel < 0) {
        wsa = XP_WSAEINVAL;
        return nullptr;
    }
    for (const auto& e : kOptions) {
        if (e.level == level && e.option == option)
            return &e;
    }
    wsa = XP_WSAENOPROTOOPT;
    return nullptr;
}

// ---- send and receive flags ----

struct FlagEntry {
    int flag;
    int native;
};
inline constexpr FlagEntry kFlags[] = {
    {XP_MSG_OOB, MSG_OOB},
    {XP_MSG_PEEK, MSG_PEEK},
    {XP_MSG_DONTROUTE, MSG_DONTROUTE},
    {XP_MSG_WAITALL, MSG_WAITALL},
};

// False for a flag without a counterpart.
constexpr bool NativeFlags(int flags, int& native)
{
    native = 0;
    for (const auto& e : kFlags) {
        if (flags & e.flag) {
            native |= e.native;
            flags &= ~e.flag;
        }
    }
    return flags == 0;
}

// ---- I/O-control commands ----

enum class IoCtlKind : unsigned char { NonBlocking, BytesReadable, UdpConnReset };

struct IoCtlEntry {
    uint32_t command;
    IoCtlKind kind;
};
inline constexpr IoCtlEntry kIoCtls[] = {
    {static_cast<uint32_t>(XP_FIONBIO), IoCtlKind::NonBlocking},
    {static_cast<uint32_t>(XP_FIONREAD), IoCtlKind::BytesReadable},
    {static_cast<uint32_t>(XP_SIO_UDP_CONNRESET), IoCtlKind::UdpConnReset},
};

constexpr const IoCtlEntry* FindIoCtl(long command)
{
    for (const auto& e : kIoCtls) {
        if (e.command == static_cast<uint32_t>(command))
            return &e;
    }
    return nullptr;
}

}  // namespace XpSocketTable
