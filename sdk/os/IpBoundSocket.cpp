/*
 * Creates a UDP socket, opens it, turns on address reuse and binds it. Each step runs only while
 * the result so far is a success, so the first failure is what the caller gets. The new socket is
 * deleted on failure and handed over on success.
 */
#include "os/IpBoundSocket.h"

#include "os/Xp.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

KVAPI_RESULT IpOpenBoundSocket(const uint8_t* address, uint16_t port, bool ipv6, IXpSocket** socket,
                               uint32_t scopeId)
{
    if (socket == nullptr)
        return KVAPI_E_INVALID_ARG;
    *socket = nullptr;
    if (address == nullptr)
        return KVAPI_E_INVALID_ARG;
    IXpSocket* s = GetXp()->CreateSocket();
    if (s == nullptr)
        return KVAPI_E_OUT_OF_MEM;

    KVAPI_RESULT r = s->Open(ipv6 ? XP_AF_INET6 : XP_AF_INET, XP_SOCK_DGRAM, XP_IPPROTO_UDP);
    if (KvapiSucceeded(r)) {
        const int32_t reuse = 1;
        // Reuse has to be set before Bind, because the system looks at it while binding.
        r = s->SetSockOpt(XP_SOL_SOCKET, XP_SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
    }
    if (KvapiSucceeded(r)) {
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_flowinfo = 0;
            // Copied unswapped: the caller supplies 16 bytes in network order here, 4 for IPv4.
            std::memcpy(&a.sin6_addr, address, 16);
            a.sin6_scope_id = scopeId;
            r = s->Bind(reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            std::memcpy(&a.sin_addr, address, 4);
            r = s->Bind(reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        }
    }
    if (KvapiFailed(r)) {
        delete s;
        return r;
    }
    *socket = s;
    return r;
}
