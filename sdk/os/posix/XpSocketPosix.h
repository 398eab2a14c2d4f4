/*
 * Declares the socket that fulfils IXpSocket on a POSIX descriptor. Its state is kept in atomics
 * so that one thread can close the socket while others are inside calls. The public methods guard
 * the descriptor with the nested Use class and hand the shared work to a few private helpers.
 */
#pragma once

#include <sys/socket.h>

#include <atomic>

#include "os/IXpSocket.h"
#include "os/posix/XpSocketTable.h"

class XpSocketPosix : public IXpSocket {
public:
    XpSocketPosix() = default;
    ~XpSocketPosix() override;

    KVAPI_RESULT Open(int family, int type, int protocol) override;
    KVAPI_RESULT OpenIpv4(int type, int protocol) override;
    void Close() override;
    KVAPI_RESULT Bind(const sockaddr* address, int length) override;
    KVAPI_RESULT Listen(int backlog) override;
    KVAPI_RESULT Accept(IXpSocket** socket) override;
    KVAPI_RESULT Connect(const sockaddr* address, int length) override;
    KVAPI_RESULT GetSockName(sockaddr* address, int* length) override;
    KVAPI_RESULT GetSockOpt(int level, int option, char* value, int* length) override;
    KVAPI_RESULT IoCtl(long command, uint32_t* argument) override;
    KVAPI_RESULT RecvTimeout(char* buffer, int* size, int flags, int timeoutMs) override;
    KVAPI_RESULT Recv(char* buffer, int* size, int flags) override;
    KVAPI_RESULT RecvFromTimeout(char* buffer, int* size, int flags, sockaddr* from, int* fromLength,
                                 int timeoutMs) override;
    KVAPI_RESULT RecvFrom(char* buffer, int* size, int flags, sockaddr* from, int* fromLength) override;
    KVAPI_RESULT SendTimeout(const char* data, int size, int flags, int timeoutMs) override;
    KVAPI_RESULT Send(const char* data, int size, int flags) override;
    KVAPI_RESULT SendToTimeout(const char* data, int size, int flags, const sockaddr* to, int toLength,
                               int timeoutMs) override;
    KVAPI_RESULT SendTo(const char* data, int size, int flags, const sockaddr* to, int toLength) override;
    KVAPI_RESULT SetBlocking(bool blocking) override;
    KVAPI_RESULT SetSockOpt(int level, int option, const char* value, int length) override;

private:
    class Use;

    // Wraps an accepted connection.
    XpSocketPosix(int fd, int nativeFamily);

    // from may be null when the sender's address isn't wanted; timeoutMs matters only when timed
    // is true.
    KVAPI_RESULT Receive(char* buffer, int* size, int flags, sockaddr* from, int* fromLength, bool timed,
                         int timeoutMs);
    KVAPI_RESULT Transmit(const char* data, int size, int flags, const sockaddr* to, int toLength, bool timed,
                          int timeoutMs);
    // Bind or connect: the address in this system's form, the system call, the operation's results.
    template <size_t N>
    KVAPI_RESULT CallWithAddress(const sockaddr* address, int length, int (*call)(int, const sockaddr*, socklen_t),
                                 const XpSocketTable::CodeResult (&results)[N], int foreignFamilyCode);
    // Both option helpers return 0 or a socket error code, not a KVAPI_RESULT; the public methods
    // do the mapping and hold the Use.
    int SetOption(int fd, int level, int option, const char* value, int length);
    int GetOption(int fd, int level, int option, char* value, int* length);

    // True between a successful Open and Close. An accepted connection briefly has a descriptor
    // while this is still false.
    std::atomic<bool> m_Started{false};
    // Owned by this object, and -1 when there is none.
    std::atomic<int> m_Fd{-1};
    // Calls in progress on m_Fd: Close closes the descriptor only when they are out, so that no call
    // ever reaches a descriptor number the system has handed out again.
    std::atomic<int> m_Calls{0};
    std::atomic<int> m_Family{0};  // this system's family of the open socket
    // Found out by Open. It switches on the cut-datagram check and the handling of refused ports,
    // and switches off the sending of a whole buffer in pieces.
    std::atomic<bool> m_Datagram{false};
};
