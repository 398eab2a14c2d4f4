#pragma once

#include <kvapi/KvapiResult.h>

#include <cstdint>

class IXpSocket;

// A UDP socket (IPv6 or IPv4) with address reuse, bound to address:port (port in host order; for IPv6
// with the scope id, flow label 0). On success *socket is the open socket, owned by the caller; on
// failure *socket is null and the socket's failure is returned (KVAPI_E_OUT_OF_MEM when none can be
// made, KVAPI_E_INVALID_ARG for null arguments).
KVAPI_RESULT IpOpenBoundSocket(const uint8_t* address, uint16_t port, bool ipv6, IXpSocket** socket,
                               uint32_t scopeId);
