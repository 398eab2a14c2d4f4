/*
 * Carries out the socket interface with POSIX calls. Family, option, flag and command numbers from
 * the caller are turned into the system's own through the XpSocketTable lookups; a failure travels
 * back from errno to a socket error code, and then through the table of the operation to a
 * KVAPI_RESULT. Open has to succeed before the other operations work. Those operations take a Use
 * on the descriptor, which Close waits for before it gives the descriptor back. Bind and Connect
 * share one helper, the receive methods end in Receive and the send methods in Transmit.
 */
#include "os/posix/XpSocketPosix.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "os/XpTime.h"
#include "os/posix/XpSocketTable.h"

using namespace XpSocketTable;

namespace {

// Every family but AF_INET6 gets the IPv4 size, so callers must have settled beforehand that the
// family is one of the two.
constexpr socklen_t AddressSize(int nativeFamily)
{
    return nativeFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Reads errno, so it must run directly after the failed call, before another library call can
// overwrite it.
int LastCode()
{
    return CodeOfErrno(errno);
}

// Copies a caller's address record into this system's form. 0, or the socket error code.
int PrepareAddress(const sockaddr* address, int length, int socketFamily, sockaddr_storage& out, socklen_t& outLength)
{
    // The signed comparison also refuses a negative length, and a record too short for its family
    // field is never read.
    if (address == nullptr || length < static_cast<int>(sizeof(sa_family_t)))
        return XP_WSAEFAULT;
    sa_family_t family = 0;
    // Copying the field makes no demand on the alignment of the caller's pointer.
    memcpy(&family, address, sizeof family);
    const int native = NativeFamily(family);
    if (native < 0)
        return XP_WSAEAFNOSUPPORT;
    const socklen_t size = AddressSize(native);
    // A longer record is fine, since only the first size bytes are used: a sockaddr_storage
    // holding an IPv4 address passes, and just its sockaddr_in part is copied.
    if (length < static_cast<int>(size))
        return XP_WSAEFAULT;
    // The length is judged first, so an IPv6 record that is too short gives XP_WSAEFAULT even on
    // an IPv4 socket.
    if (native != socketFamily)
        return XP_WSAEAFNOSUPPORT;
    memset(&out, 0, sizeof out);
    memcpy(&out, address, size);
    // The caller may have used another number for IPv6 than this system's, so the copied family is
    // overwritten with the native one.
    out.ss_family = static_cast<sa_family_t>(native);
    outLength = size;
    return 0;
}

// A group record whose address families may carry either IPv6 number; false for a foreign family.
bool FixGroupFamily(sockaddr_storage& s)
{
    // Rewrites the record in place; SetOption therefore passes its own copy, never the caller's
    // bytes.
    const int native = NativeFamily(s.ss_family);
    if (native < 0)
        return false;
    s.ss_family = static_cast<sa_family_t>(native);
    return true;
}

// The socket error code of a failed call. A blocking socket that answers "would block" has run out
// of the time-out set by option (XP_SO_RCVTIMEO, XP_SO_SNDTIMEO).
int CodeOfFailedCall(int fd, int err)
{
    // The error comes in as a parameter because fcntl may change errno. If the flags can't be
    // read, the plain translation below is used.
    if (err == EAGAIN) {
        const int fileFlags = fcntl(fd, F_GETFL);
        if (fileFlags >= 0 && !(fileFlags & O_NONBLOCK))
            return XP_WSAETIMEDOUT;
    }
    return CodeOfErrno(err);
}

// Signed on purpose: deadline - NowMs() has to go negative once the deadline has passed, where an
// unsigned difference would wrap to a huge wait.
int64_t NowMs()
{
    return static_cast<int64_t>(XpGetTickCount64());
}

// Waits until fd is ready for events or the deadline passes: 1 ready, 0 time-out, -1 error (code set).
int WaitReady(int fd, short events, int64_t deadline, int& code)
{
    for (;;) {
        // Worked out afresh on each pass, so a wait interrupted by a signal goes on for the
        // remaining time only.
        const int64_t left = deadline - NowMs();
        pollfd p{fd, events, 0};
        // A deadline already passed still polls once with 0, so a time-out of 0 means "take what
        // is ready now".
        const int rc = poll(&p, 1, left > 0 ? static_cast<int>(std::min<int64_t>(left, 1 << 30)) : 0);
        if (rc > 0) {
            // POLLERR and POLLHUP count as ready: the read or write that follows then fetches the
            // real error or the end of the stream. POLLNVAL is different, as the descriptor isn't
            // open at all.
            if (p.revents & POLLNVAL) {
                code = XP_WSAENOTSOCK;
                return -1;
            }
            return 1;
        }
        if (rc == 0)
            return 0;
        if (errno != EINTR) {
            code = LastCode();
            return -1;
        }
    }
}

}  // namespace

// One call on the descriptor: holds Close off until it is done.
class XpSocketPosix::Use {
public:
    explicit Use(XpSocketPosix& s) : m_S(s)
    {
        // The count goes up before the descriptor is read, while Close clears the descriptor
        // before it reads the count. In either interleaving, Close sees this call or this call
        // sees -1. Swapping the two lines would let a call pick up a descriptor after Close had
        // counted zero.
        m_S.m_Calls.fetch_add(1);
        m_Fd = m_S.m_Started.load() ? m_S.m_Fd.load() : -1;
    }
    // Undoes the constructor's increment for a refused call too, so the count balances whether or
    // not Ok() was true.
    ~Use() { m_S.m_Calls.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int Fd() const { return m_Fd; }
    bool Ok() const { return m_Fd >= 0; }

private:
    XpSocketPosix& m_S;
    int m_Fd;
};

// Takes over fd, but leaves m_Started false: operations answer KVAPI_E_NOT_INITIALIZED until Open
// has run on the object. Destroying it before that still closes fd, because Close goes by m_Fd
// alone.
XpSocketPosix::XpSocketPosix(int fd, int nativeFamily)
{
    m_Fd.store(fd);
    m_Family.store(nativeFamily);
}

XpSocketPosix::~XpSocketPosix()
{
    // Does nothing after an earlier Close, which left -1 in m_Fd.
    Close();
}

KVAPI_RESULT XpSocketPosix::Open(int family, int type, int protocol)
{
    if (m_Started.load())
        return KVAPI_E_IN_USE;
    // A descriptor already present belongs to an accepted connection. Family, type and protocol
    // are then ignored, and only the type query and the start remain to be done.
    int fd = m_Fd.load();
    if (fd < 0) {
        const int native = NativeFamily(family);
        if (native < 0)
            return ResultOf(kOpenResults, XP_WSAEAFNOSUPPORT);
        // The system takes flags in the same argument as the type. The limit keeps them out, so
        // that XP_SOCK_DGRAM | 0x800 is refused here rather than read as a type plus a flag.
        if (type < 0 || type > 0xFF)
            return ResultOf(kOpenResults, XP_WSAESOCKTNOSUPPORT);
        // Setting close-on-exec in the same call leaves no moment in which another thread's fork
        // and exec could inherit the descriptor.
        fd = socket(native, type | SOCK_CLOEXEC, protocol);
        if (fd < 0)
            return ResultOf(kOpenResults, LastCode());
        m_Family.store(native);
        m_Fd.store(fd);
    }
    int socketType = 0;
    socklen_t len = sizeof socketType;
    // The type is asked of the socket, not taken from the argument, since an accepted connection
    // is opened with type 0. Should the query fail, socketType stays 0 and the socket counts as a
    // stream.
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &socketType, &len);
    m_Datagram.store(socketType == SOCK_DGRAM);
    // Set last: a call that finds m_Started true also finds the family, descriptor and datagram
    // flag in place.
    m_Started.store(true);
    return KVAPI_OK;
}

KVAPI_RESULT XpSocketPosix::OpenIpv4(int type, int protocol)
{
    return Open(XP_AF_INET, type, protocol);
}

void XpSocketPosix::Close()
{
    // Turns new calls away before the descriptor is touched.
    m_Started.store(false);
    // The exchange gives the descriptor to one caller only; a second Close, even a simultaneous
    // one, gets -1 and leaves.
    const int fd = m_Fd.exchange(-1);
    if (fd < 0)
        return;
    // Wakes every call blocked on the socket; the descriptor goes once they have left.
    shutdown(fd, SHUT_RDWR);
    // The wait is bounded at 2000 sleeps of 1 ms, so a call that doesn't come back can't hold
    // Close up for good.
    for (int waited = 0; m_Calls.load() != 0 && waited < 2000; ++waited)
        XpSleepMs(1);
    close(fd);
}

// N is deduced from the table passed in. foreignFamilyCode stands in for XP_WSAEAFNOSUPPORT
// because the two operations report a wrong family differently: an IPv6 address on an IPv4 socket
// is XP_WSAEFAULT for Bind and XP_WSAEAFNOSUPPORT for Connect.
template <size_t N>
KVAPI_RESULT XpSocketPosix::CallWithAddress(const sockaddr* address, int length,
                                            int (*call)(int, const sockaddr*, socklen_t),
                                            const CodeResult (&results)[N], int foreignFamilyCode)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    sockaddr_storage a;
    socklen_t alen = 0;
    if (const int code = PrepareAddress(address, length, m_Family.load(), a, alen))
        return ResultOf(results, code == XP_WSAEAFNOSUPPORT ? foreignFamilyCode : code);
    if (call(use.Fd(), reinterpret_cast<const sockaddr*>(&a), alen) != 0)
        return ResultOf(results, LastCode());
    return KVAPI_OK;
}

KVAPI_RESULT XpSocketPosix::Bind(const sockaddr* address, int length)
{
    return CallWithAddress(address, length, &bind, kBindResults, XP_WSAEFAULT);
}

KVAPI_RESULT XpSocketPosix::Listen(int backlog)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    // Listening needs a bound socket (this system would bind one on its own).
    sockaddr_in6 local{};
    socklen_t len = sizeof local;
    // The IPv6 record is large enough for both families, and the port lies at the same offset in
    // both, so one test serves IPv4 too. If getsockname itself fails, the decision is left to
    // listen.
    if (getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin6_port == 0)
        return ResultOf(kListenResults, XP_WSAEINVAL);
    if (listen(use.Fd(), backlog) != 0) {
        int code = LastCode();
        // This system refuses a connected socket as invalid; it is one in use.
        len = sizeof local;
        // Having a peer address is what tells a connected socket from other invalid ones. The code
        // was saved above because getpeername may change errno.
        if (code == XP_WSAEINVAL && getpeername(use.Fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0)
            code = XP_WSAEISCONN;
        return ResultOf(kListenResults, code);
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpSocketPosix::Accept(IXpSocket** socket)
{
    // Past this test the result is cleared first, so the caller finds null after every later
    // failure.
    if (socket == nullptr)
        return KVAPI_E_INVALID_ARG;
    *socket = nullptr;
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    // The connection inherits the listener's blocking mode.
    const int listenerFlags = fcntl(use.Fd(), F_GETFL);
    // accept4 doesn't pass the listener's O_NONBLOCK on, so it is handed over explicitly. If the
    // flags can't be read, the connection is blocking.
    const int flags = SOCK_CLOEXEC | (listenerFlags >= 0 && (listenerFlags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    int fd;
    do {
        fd = accept4(use.Fd(), nullptr, nullptr, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return ResultOf(kAcceptResults, LastCode());
    // Until the object exists nobody owns fd, so a failed allocation must close it here. From then
    // on the object owns it, and delete is enough in the error path below.
    auto* accepted = new (std::nothrow) XpSocketPosix(fd, m_Family.load());
    if (accepted == nullptr) {
        close(fd);
        return KVAPI_E_OUT_OF_MEM;
    }
    // The zeros are never used, as the descriptor is already set. An IPv6 connection also goes
    // this way and keeps the family given to the constructor.
    const KVAPI_RESULT r = accepted->OpenIpv4(0, 0);
    if (KvapiFailed(r)) {
        delete accepted;
        return r;
    }
    *socket = accepted;
    return KVAPI_OK;
}

KVAPI_RESULT XpSocketPosix::Connect(const sockaddr* address, int length)
{
    return CallWithAddress(address, length, &connect, kConnectResults, XP_WSAEAFNOSUPPORT);
}

KVAPI_RESULT XpSocketPosix::GetSockName(sockaddr* address, int* length)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    // The room is checked before the binding, so a short buffer is reported even on an unbound
    // socket.
    const socklen_t size = AddressSize(m_Family.load());
    if (address == nullptr || length == nullptr || *length < static_cast<int>(size))
        return ResultOf(kGetSockNameResults, XP_WSAEFAULT);
    sockaddr_storage a{};
    socklen_t alen = sizeof a;
    if (getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&a), &alen) != 0)
        return ResultOf(kGetSockNameResults, LastCode());
    // Port 0: never bound (this system reports the wildcard address instead of failing).
    if (reinterpret_cast<const sockaddr_in&>(a).sin_port == 0)
        return ResultOf(kGetSockNameResults, XP_WSAEINVAL);
    memcpy(address, &a, size);
    return KVAPI_OK;
}

// Gives 0 or a socket error code, which GetSockOpt maps. Kinds whose answer is an int leave the
// switch and share the copy at the end; the others write their own shape to value and return at
// once. value and length must not be null, which GetSockOpt has checked.
int XpSocketPosix::GetOption(int fd, int level, int option, char* value, int* length)
{
    int nativeLevel = 0;
    int code = 0;
    const OptionEntry* e = FindOption(level, option, nativeLevel, code);
    if (e == nullptr)
        return code;
    // Room for an int, a millisecond count or an IPv4 address is required before the system is
    // asked.
    if (*length < 4)
        return XP_WSAEFAULT;
    int out = 0;
    socklen_t len = 0;
    switch (e->kind) {
    case OptionKind::Int:
    case OptionKind::DontFragment4:
        len = sizeof out;
        if (getsockopt(fd, nativeLevel, e->nativeOption, &out, &len) != 0)
            return LastCode();
        // The system keeps a mode, the caller expects 0 or 1: both modes that set the
        // don't-fragment bit become 1, the rest 0.
        if (e->kind == OptionKind::DontFragment4)
            out = out == IP_PMTUDISC_DO || out == IP_PMTUDISC_PROBE;
        break;
    case OptionKind::Linger:
    case OptionKind::DontLinger: {
        linger l{};
        len = sizeof l;
        if (getsockopt(fd, nativeLevel, e->nativeOption, &l, &len) != 0)
            return LastCode();
        // The same native option with its sense turned round: l_onoff 0 reads as 1.
        if (e->kind == OptionKind::DontLinger) {
            out = l.l_onoff == 0;
            break;
        }
        const XpLinger x{static_cast<uint16_t>(l.l_onoff != 0), static_cast<uint16_t>(l.l_linger)};
        memcpy(value, &x, sizeof x);
        *length = sizeof x;
        return 0;
    }
    // Nothing is asked of the system; the answer is 0.
    case OptionKind::Accepted:
        break;
    case OptionKind::MsTimeout: {
        timeval tv{};
        len = sizeof tv;
        if (getsockopt(fd, nativeLevel, e->nativeOption, &tv, &len) != 0)
            return LastCode();
        // A time-out of 1 s and 500000 µs gives 1000 + 500 = 1500 ms.
        const uint32_t ms = static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        memcpy(value, &ms, sizeof ms);
        *length = sizeof ms;
        return 0;
    }
    case OptionKind::PendingError:
        len = sizeof out;
        if (getsockopt(fd, nativeLevel, e->nativeOption, &out, &len) != 0)
            return LastCode();
        // The value read is itself an errno and needs translating like one; 0, no pending error,
        // stays 0. Reading it clears it in the system.
        out = CodeOfErrno(out);
        break;
    case OptionKind::MulticastIf4: {
        in_addr a{};
        len = sizeof a;
        if (getsockopt(fd, nativeLevel, e->nativeOption, &a, &len) != 0)
            return LastCode();
        memcpy(value, &a, sizeof a);
        *length = sizeof a;
        return 0;
    }
    case OptionKind::Same:
    case OptionKind::MreqSource:
    case OptionKind::GroupReq:
    case OptionKind::GroupSourceReq:
        return XP_WSAENOPROTOOPT;  // these can only be set
    }
    memcpy(value, &out, sizeof out);
    *length = sizeof out;
    return 0;
}

KVAPI_RESULT XpSocketPosix::GetSockOpt(int level, int option, char* value, int* length)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    // Answered directly, not through the results table, and needed because GetOption dereferences
    // both pointers.
    if (value == nullptr || length == nullptr)
        return KVAPI_E_INVALID_ARG;
    const int code = GetOption(use.Fd(), level, option, value, length);
    return code == 0 ? KVAPI_OK : ResultOf(kGetSockOptResults, code);
}

// Gives 0 or a socket error code, which SetSockOpt maps. Each kind checks its length, converts the
// value and leaves the outcome of setsockopt in rc; nothing that could change errno may come
// between that call and the shared return at the end.
int XpSocketPosix::SetOption(int fd, int level, int option, const char* value, int length)
{
    int nativeLevel = 0;
    int code = 0;
    const OptionEntry* e = FindOption(level, option, nativeLevel, code);
    if (e == nullptr)
        return code;
    if (value == nullptr || length < 1)
        return XP_WSAEFAULT;
    int rc = 0;
    switch (e->kind) {
    case OptionKind::Int:
    case OptionKind::DontFragment4: {
        int v = 0;
        // Below four bytes only the first counts, read as unsigned: a single byte 16 sets 16, and
        // 0xFF sets 255, not -1.
        if (length >= 4)
            memcpy(&v, value, 4);
        else
            v = static_cast<unsigned char>(value[0]);
        if (e->kind == OptionKind::DontFragment4)
            v = v != 0 ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &v, sizeof v);
        break;
    }
    case OptionKind::Linger: {
        if (length < static_cast<int>(sizeof(XpLinger)))
            return XP_WSAEFAULT;
        XpLinger x;
        memcpy(&x, value, sizeof x);
        const linger l{x.onOff != 0, x.seconds};
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &l, sizeof l);
        break;
    }
    case OptionKind::DontLinger: {
        int v = 0;
        // Starting from 0, a shorter value fills only its own bytes. The sense is inverted: 1
        // gives l_onoff 0, and 0 gives l_onoff 1 with zero seconds.
        memcpy(&v, value, std::min(length, 4));
        const linger l{v == 0, 0};
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &l, sizeof l);
        break;
    }
    // Reported as success without touching the socket.
    case OptionKind::Accepted:
        return 0;
    case OptionKind::MsTimeout: {
        if (length < 4)
            return XP_WSAEFAULT;
        uint32_t ms = 0;
        memcpy(&ms, value, sizeof ms);
        // tv_usec must stay below one million, hence the split: 1500 ms becomes 1 s and 500 * 1000
        // = 500000 µs.
        const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &tv, sizeof tv);
        break;
    }
    case OptionKind::PendingError:
        return XP_WSAENOPROTOOPT;
    case OptionKind::Same:
        // Only e->size bytes are handed on, however long the caller's value is.
        if (length < e->size)
            return XP_WSAEFAULT;
        rc = setsockopt(fd, nativeLevel, e->nativeOption, value, static_cast<socklen_t>(e->size));
        break;
    case OptionKind::MreqSource: {
        if (length < static_cast<int>(sizeof(XpIpMreqSource)))
            return XP_WSAEFAULT;
        XpIpMreqSource x;
        memcpy(&x, value, sizeof x);
        ip_mreq_source m{};
        // Copied field by field, so the two records needn't have the same order of members.
        memcpy(&m.imr_multiaddr, x.multiaddr, 4);
        memcpy(&m.imr_interface, x.interfaceAddr, 4);
        memcpy(&m.imr_sourceaddr, x.sourceaddr, 4);
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &m, sizeof m);
        break;
    }
    case OptionKind::GroupReq: {
        if (length < static_cast<int>(sizeof(group_req)))
            return XP_WSAEFAULT;
        group_req g;
        memcpy(&g, value, sizeof g);
        if (!FixGroupFamily(g.gr_group))
            return XP_WSAEINVAL;
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &g, sizeof g);
        break;
    }
    case OptionKind::GroupSourceReq: {
        if (length < static_cast<int>(sizeof(group_source_req)))
            return XP_WSAEFAULT;
        group_source_req g;
        memcpy(&g, value, sizeof g);
        // Both addresses carry a family of their own, and one foreign family is enough to refuse
        // the record.
        if (!FixGroupFamily(g.gsr_group) || !FixGroupFamily(g.gsr_source))
            return XP_WSAEINVAL;
        rc = setsockopt(fd, nativeLevel, e->nativeOption, &g, sizeof g);
        break;
    }
    case OptionKind::MulticastIf4: {
        if (length < 4)
            return XP_WSAEFAULT;
        uint8_t b[4];
        memcpy(b, value, 4);
        if (b[0] == 0 && (b[1] | b[2] | b[3]) != 0) {
            // 0.x.y.z names an interface by its index.
            ip_mreqn m{};
            m.imr_ifindex = (b[1] << 16) | (b[2] << 8) | b[3];
            rc = setsockopt(fd, nativeLevel, e->nativeOption, &m, sizeof m);
        } else {
            rc = setsockopt(fd, nativeLevel, e->nativeOption, b, 4);
        }
        break;
    }
    }
    return rc == 0 ? 0 : LastCode();
}

KVAPI_RESULT XpSocketPosix::SetSockOpt(int level, int option, const char* value, int length)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    const int code = SetOption(use.Fd(), level, option, value, length);
    return code == 0 ? KVAPI_OK : ResultOf(kSetSockOptResults, code);
}

KVAPI_RESULT XpSocketPosix::IoCtl(long command, uint32_t* argument)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    // Refused for every command, even one that doesn't use the argument.
    if (argument == nullptr)
        return ResultOf(kIoCtlResults, XP_WSAEFAULT);
    const IoCtlEntry* e = FindIoCtl(command);
    if (e == nullptr)
        return ResultOf(kIoCtlResults, XP_WSAEINVAL);
    int v = 0;
    switch (e->kind) {
    case IoCtlKind::NonBlocking:
        // Any nonzero argument switches non-blocking mode on.
        v = *argument != 0;
        if (ioctl(use.Fd(), FIONBIO, &v) != 0)
            return ResultOf(kIoCtlResults, LastCode());
        break;
    case IoCtlKind::BytesReadable:
        if (ioctl(use.Fd(), FIONREAD, &v) != 0)
            return ResultOf(kIoCtlResults, LastCode());
        *argument = static_cast<uint32_t>(v);
        break;
    case IoCtlKind::UdpConnReset:
        break;  // port-unreachable reports never end a receive here
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpSocketPosix::SetBlocking(bool blocking)
{
    uint32_t nonBlocking = blocking ? 0 : 1;
    // The sense is reversed, blocking true being FIONBIO 0. IoCtl takes the Use, so the state
    // check happens there.
    return IoCtl(XP_FIONBIO, &nonBlocking);
}

// *size is the room on entry and the byte count on success. A time-out is no error: it answers
// KVAPI_OK with *size 0, as does the end of a stream. With MSG_WAITALL the read after the wait
// stays a blocking one, since a non-blocking read could return with only part of the bytes.
KVAPI_RESULT XpSocketPosix::Receive(char* buffer, int* size, int flags, sockaddr* from, int* fromLength,
                                    bool timed, int timeoutMs)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    if (size == nullptr || *size < 0 || (buffer == nullptr && *size > 0) || (from != nullptr && fromLength == nullptr))
        return KVAPI_E_INVALID_ARG;
    if (timed && timeoutMs < 0)
        return KVAPI_E_INVALID_ARG;
    int native = 0;
    if (!NativeFlags(flags, native))
        return ResultOf(kRecvResults, XP_WSAEOPNOTSUPP);
    const socklen_t fromSize = AddressSize(m_Family.load());
    if (from != nullptr && *fromLength < static_cast<int>(fromSize))
        return ResultOf(kRecvResults, XP_WSAEFAULT);
    const bool datagram = m_Datagram.load();
    // After a readiness wait the read must not block: whatever it finds missing is waited for again.
    const int readFlags = native | (timed && !(native & MSG_WAITALL) ? MSG_DONTWAIT : 0);
    // Fixed once, so retries further down don't lengthen the wait. The 64-bit sum has room for the
    // largest timeoutMs.
    const int64_t deadline = timed ? NowMs() + timeoutMs : 0;
    for (;;) {
        int code = 0;
        if (timed) {
            const int ready = WaitReady(use.Fd(), POLLIN, deadline, code);
            if (ready == 0) {
                *size = 0;
                return KVAPI_OK;
            }
            if (ready < 0)
                return ResultOf(kRecvResults, code);
        }
        // The records are rebuilt on each pass because recvmsg writes the address length and flags
        // back into them. recvmsg is used since msg_flags is what tells that a datagram was cut.
        sockaddr_storage a{};
        iovec iov{buffer, static_cast<size_t>(*size)};
        msghdr msg{};
        msg.msg_name = from != nullptr ? &a : nullptr;
        msg.msg_namelen = from != nullptr ? sizeof a : 0;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = recvmsg(use.Fd(), &msg, readFlags);
        if (n >= 0) {
            if (datagram && (msg.msg_flags & MSG_TRUNC))
                return ResultOf(kRecvResults, XP_WSAEMSGSIZE);  // the datagram did not fit: it is lost
            *size = static_cast<int>(n);
            if (from != nullptr) {
                // Where the system supplies no sender address, as on a connected stream, *from
                // receives zeros and *fromLength keeps its value.
                memcpy(from, &a, fromSize);
                if (msg.msg_namelen > 0)
                    *fromLength = static_cast<int>(fromSize);
            }
            return KVAPI_OK;
        }
        // Saved at once, because CodeOfFailedCall calls fcntl. An interrupted read simply starts
        // again, against the same deadline.
        const int err = errno;
        if (err == EINTR)
            continue;
        // A port-unreachable report for an earlier datagram is not this receive's business.
        if (datagram && err == ECONNREFUSED)
            continue;
        if (timed && err == EAGAIN)
            continue;  // the wait runs out at the deadline
        return ResultOf(kRecvResults, CodeOfFailedCall(use.Fd(), err));
    }
}

// A null "to" sends to the connected peer. Unlike in Receive, running out of time is an error
// here, KVAPI_E_TIMEOUT, and on a blocking stream some pieces may already have gone by then.
KVAPI_RESULT XpSocketPosix::Transmit(const char* data, int size, int flags, const sockaddr* to, int toLength,
                                     bool timed, int timeoutMs)
{
    Use use(*this);
    if (!use.Ok())
        return KVAPI_E_NOT_INITIALIZED;
    if (size < 0 || (data == nullptr && size > 0))
        return KVAPI_E_INVALID_ARG;
    if (timed && timeoutMs < 0)
        return KVAPI_E_INVALID_ARG;
    int native = 0;
    if (!NativeFlags(flags, native))
        return ResultOf(kSendResults, XP_WSAEOPNOTSUPP);
    // Stays unfilled without a destination; sendto then gets a null address with length 0 and acts
    // like send.
    sockaddr_storage a;
    socklen_t alen = 0;
    if (to != nullptr) {
        if (const int code = PrepareAddress(to, toLength, m_Family.load(), a, alen))
            return ResultOf(kSendResults, code);
    }
    // A peer that has gone must give an error, not a signal that ends the process.
    const int sendFlags = native | MSG_NOSIGNAL | (timed ? MSG_DONTWAIT : 0);
    const bool datagram = m_Datagram.load();
    // On a blocking stream the whole buffer goes, as callers expect of a blocking send; a piece sent
    // on a non-blocking one is all that one call does.
    const int fileFlags = fcntl(use.Fd(), F_GETFL);
    const bool whole = !datagram && fileFlags >= 0 && !(fileFlags & O_NONBLOCK);
    const int64_t deadline = timed ? NowMs() + timeoutMs : 0;
    bool refusedOnce = false;
    size_t done = 0;
    for (;;) {
        int code = 0;
        if (timed) {
            const int ready = WaitReady(use.Fd(), POLLOUT, deadline, code);
            if (ready == 0)
                return KVAPI_E_TIMEOUT;
            if (ready < 0)
                return ResultOf(kSendResults, code);
        }
        // Goes on behind the pieces already sent. With size 0 a datagram socket sends an empty
        // datagram, and the test below ends the loop at once.
        const ssize_t n = sendto(use.Fd(), data + done, static_cast<size_t>(size) - done, sendFlags,
                                 to != nullptr ? reinterpret_cast<const sockaddr*>(&a) : nullptr, alen);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            if (!whole || done >= static_cast<size_t>(size))
                return KVAPI_OK;
            continue;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        // Sending again is tried once per call, so a second refusal reaches the caller and the
        // loop can't go round for ever on a dead port.
        if (datagram && err == ECONNREFUSED && !refusedOnce) {
            refusedOnce = true;  // the report of an earlier datagram; this one goes again
            continue;
        }
        if (timed && err == EAGAIN)
            continue;  // the wait runs out at the deadline
        return ResultOf(kSendResults, CodeOfFailedCall(use.Fd(), err));
    }
}

KVAPI_RESULT XpSocketPosix::RecvTimeout(char* buffer, int* size, int flags, int timeoutMs)
{
    return Receive(buffer, size, flags, nullptr, nullptr, true, timeoutMs);
}

KVAPI_RESULT XpSocketPosix::Recv(char* buffer, int* size, int flags)
{
    return Receive(buffer, size, flags, nullptr, nullptr, false, 0);
}

KVAPI_RESULT XpSocketPosix::RecvFromTimeout(char* buffer, int* size, int flags, sockaddr* from, int* fromLength,
                                            int timeoutMs)
{
    return Receive(buffer, size, flags, from, fromLength, true, timeoutMs);
}

KVAPI_RESULT XpSocketPosix::RecvFrom(char* buffer, int* size, int flags, sockaddr* from, int* fromLength)
{
    return Receive(buffer, size, flags, from, fromLength, false, 0);
}

KVAPI_RESULT XpSocketPosix::SendTimeout(const char* data, int size, int flags, int timeoutMs)
{
    return Transmit(data, size, flags, nullptr, 0, true, timeoutMs);
}

KVAPI_RESULT XpSocketPosix::Send(const char* data, int size, int flags)
{
    return Transmit(data, size, flags, nullptr, 0, false, 0);
}

KVAPI_RESULT XpSocketPosix::SendToTimeout(const char* data, int size, int flags, const sockaddr* to, int toLength,
                                          int timeoutMs)
{
    // Transmit would take null to mean the connected peer, so a missing destination has to be
    // caught here.
    if (to == nullptr)
        return KVAPI_E_INVALID_ARG;
    return Transmit(data, size, flags, to, toLength, true, timeoutMs);
}

KVAPI_RESULT XpSocketPosix::SendTo(const char* data, int size, int flags, const sockaddr* to, int toLength)
{
    if (to == nullptr)
        return KVAPI_E_INVALID_ARG;
    return Transmit(data, size, flags, to, toLength, false, 0);
}
