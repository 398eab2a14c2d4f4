/*
 * Carries whole messages over a Unix stream socket, each one preceded by its length in four bytes,
 * and gives them the time limits and cancelling of a named pipe. An end is either adopted from an
 * accepted socket or made by Connect, and Init must have run before Read or Write will work.
 * Received bytes collect in m_Rx, where the message state tells how much of the current message is
 * left, so a transfer that stops half way can be taken up by the next call. The transfer mutex
 * lets one transfer run at a time, while Cancel and the first step of Close work without it in
 * order to wake a transfer that holds it.
 */
#include "os/posix/XpPipeConnectionPosix.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kReceiveChunk = 64 * 1024;
// The most one receive makes room for: the buffer grows with what arrives, not with what a read (or
// a length the peer announced) asks for.
constexpr size_t kReceiveMost = 1024 * 1024;
// Drain takes at most this much in one call, so a peer that keeps writing cannot hold it.
constexpr size_t kDrainLimit = 4 * 1024 * 1024;
// Together with the two limits below: up to 10 rounds of about 100 waits of 10 ms, so a pipe that
// stays busy holds Connect for roughly ten seconds.
constexpr int kConnectTries = 10;
constexpr uint32_t kBusyWaitMs = 1000;
constexpr uint32_t kBusyStepMs = 10;
constexpr size_t kFullNameLimit = 260;

enum class Reach { Connected, Busy, Absent };

// On Connected the caller owns the descriptor in fd; otherwise fd is -1 and the socket is already
// closed.
Reach TryConnect(const std::string& path, int* fd)
{
    *fd = -1;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return Reach::Absent;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy includes the closing zero. It fits because SocketPath keeps its paths at least one
    // byte shorter than sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int rc;
    do {
        rc = connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        *fd = s;
        return Reach::Connected;
    }
    const int error = errno;
    close(s);
    // A full queue of waiting clients is the busy pipe of the system's named pipes.
    return error == EAGAIN ? Reach::Busy : Reach::Absent;
}

}  // namespace

XpPipeConnectionPosix::XpPipeConnectionPosix(int fd) : m_Fd(fd), m_ServerSide(true) {}

// Takes over fd in either case: when no object can be made, fd is closed and null is returned.
XpPipeConnectionPosix* XpPipeConnectionPosix::Adopt(int fd)
{
    auto* end = new (std::nothrow) XpPipeConnectionPosix(fd);
    if (end == nullptr)
        close(fd);
    return end;
}

XpPipeConnectionPosix::~XpPipeConnectionPosix()
{
    Close();
    // The signal is closed after Close has waited for a running transfer, which may still be
    // polling it.
    const int cancelFd = m_CancelFd.exchange(-1);
    if (cancelFd >= 0)
        close(cancelFd);
}

// Can be called again: an existing signal is kept and emptied, and an earlier cancel is forgotten.
// It waits for a running transfer to end.
KVAPI_RESULT XpPipeConnectionPosix::Init()
{
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    int cancelFd = m_CancelFd.load();
    if (cancelFd < 0) {
        cancelFd = MakeSignal();
        if (cancelFd < 0)
            return KVAPI_E_INTERNAL;
        m_CancelFd.store(cancelFd);
    } else {
        ConsumeSignal(cancelFd);
    }
    m_Cancelled.store(false);
    return KVAPI_OK;
}

KVAPI_RESULT XpPipeConnectionPosix::Connect(const char* name)
{
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    if (m_Fd.load() >= 0)
        return KVAPI_E_IN_USE;
    // The scan stops at 260 bytes, so an overlong name is not walked to its end. The pipe prefix
    // counts towards the limit although it is no part of the socket path.
    const size_t length = strnlen(name, kFullNameLimit);
    if (sizeof XP_PIPE_PREFIX - 1 + length >= kFullNameLimit)
        return KVAPI_E_BUF_TOO_SMALL;
    std::string path;
    if (length == 0 || !SocketPath(std::string(name, length), false, &path))
        return KVAPI_E_NOT_FOUND;
    int fd = -1;
    Reach reach = Reach::Absent;
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        reach = TryConnect(path, &fd);
        // A busy pipe: wait up to a second for room, looking again every few milliseconds.
        for (uint32_t waited = 0; reach == Reach::Busy && waited < kBusyWaitMs; waited += kBusyStepMs) {
            XpSleepMs(kBusyStepMs);
            reach = TryConnect(path, &fd);
        }
        if (reach != Reach::Busy)
            break;
    }
    if (reach != Reach::Connected)
        return KVAPI_E_NOT_FOUND;
    // A peer of another user is reported just like a pipe that does not exist.
    if (!PeerAllowed(fd)) {
        close(fd);
        return KVAPI_E_NOT_FOUND;
    }
    // Done before the descriptor is published, so no byte or message state of an earlier
    // connection is read as part of the new stream.
    ResetStream();
    {
        std::lock_guard<std::mutex> fdLock(m_FdMutex);
        m_Fd.store(fd);
    }
    m_ServerSide = false;
    return KVAPI_OK;
}

// Closing takes two steps. Shutdown makes a blocked transfer return and release its mutex; only
// then is the descriptor closed, so its number cannot be reused under a running transfer.
void XpPipeConnectionPosix::Close()
{
    {
        // Wakes a transfer in progress (it ends as on a broken pipe) and tells the peer at once.
        std::lock_guard<std::mutex> fdLock(m_FdMutex);
        // The lock keeps another Close from closing the descriptor between this load and the
        // shutdown.
        const int fd = m_Fd.load();
        if (fd < 0)
            return;
        shutdown(fd, SHUT_RDWR);
    }
    // Taken after m_FdMutex has been released. Where both are held, the transfer mutex comes
    // first, and the reverse order could deadlock with Connect.
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    int fd;
    {
        std::lock_guard<std::mutex> fdLock(m_FdMutex);
        // With two closers at once the exchange hands the descriptor to one of them; the other
        // gets -1 and closes nothing.
        fd = m_Fd.exchange(-1);
    }
    if (fd >= 0)
        close(fd);
    ResetStream();
}

void XpPipeConnectionPosix::ResetStream()
{
    m_Rx.clear();
    m_RxPos = 0;
    m_InMessage = false;
    m_MessageLeft = 0;
    m_SkipRest = false;
    m_TxPending.clear();
}

// The flag stays set, so later transfers fail too until ResetCancel or Init. The signal alone
// would not do, as the wait that it wakes takes it back.
KVAPI_RESULT XpPipeConnectionPosix::Cancel()
{
    m_Cancelled.store(true);
    const int cancelFd = m_CancelFd.load();
    if (cancelFd >= 0)
        RaiseSignal(cancelFd);
    return KVAPI_OK;
}

// Takes no transfer mutex, so it does not wait for a running transfer, and a signal not yet seen
// by one is dropped here.
KVAPI_RESULT XpPipeConnectionPosix::ResetCancel()
{
    if (m_Fd.load() < 0)
        return KVAPI_E_NOT_INITIALIZED;
    const int cancelFd = m_CancelFd.load();
    if (cancelFd < 0)
        return KVAPI_E_INTERNAL;
    ConsumeSignal(cancelFd);
    m_Cancelled.store(false);
    return KVAPI_OK;
}

// Moves the read position and shifts the buffer down only after 64 KiB have been used, so small
// reads do not move the remaining bytes each time. The caller must not pass more than is buffered.
void XpPipeConnectionPosix::Consume(size_t n)
{
    m_RxPos += n;
    if (m_RxPos == m_Rx.size()) {
        m_Rx.clear();
        m_RxPos = 0;
    } else if (m_RxPos >= kReceiveChunk) {
        m_Rx.erase(m_Rx.begin(), m_Rx.begin() + static_cast<std::ptrdiff_t>(m_RxPos));
        m_RxPos = 0;
    }
}

// Needs four buffered bytes. The length is little-endian on any host: 2C 01 00 00 gives 300. It is
// decoded before Consume, which may clear the buffer under h.
void XpPipeConnectionPosix::TakeLength()
{
    const uint8_t* h = m_Rx.data() + m_RxPos;
    m_MessageLeft = static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                    static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24;
    m_InMessage = true;
    Consume(kHeaderSize);
}

// Does not wait. Done with got at 0 means that nothing is there yet, while the end of the stream
// is Broken.
XpPipeConnectionPosix::Io XpPipeConnectionPosix::ReceiveNow(size_t want, size_t* got)
{
    *got = 0;
    const size_t old = m_Rx.size();
    // A want of 10 bytes makes room for 64 KiB, one of 5 MiB for 1 MiB; callers loop for the rest.
    const size_t room = std::clamp(want, kReceiveChunk, kReceiveMost);
    try {
        m_Rx.resize(old + room);
    } catch (const std::bad_alloc&) {
        m_Rx.resize(old);
        return Io::Broken;
    }
    ssize_t n;
    do {
        n = recv(m_Fd.load(), m_Rx.data() + old, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Cuts the buffer back to the bytes that came, since the unused room would otherwise count as
    // received data.
    m_Rx.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n > 0) {
        *got = static_cast<size_t>(n);
        return Io::Done;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Io::Done;
    return Io::Broken;  // the end of the stream, or a failure
}

// Done says that another try is worthwhile, not that data is there: a hang-up also ends the wait,
// and the following transfer call finds it.
XpPipeConnectionPosix::Io XpPipeConnectionPosix::Await(short events, const Deadline& deadline)
{
    switch (WaitFd(m_Fd.load(), events, m_CancelFd.load(), deadline.Remaining())) {
    case Wake::Ready:
        return Io::Done;
    case Wake::Signal:
        return Io::Cancelled;
    case Wake::Timeout:
        return Io::Timeout;
    case Wake::Failed:
        break;
    }
    return Io::Broken;
}

// Receives first and waits only when nothing came, so queued data is taken even with no time left.
// On failure the bytes gathered so far stay in m_Rx for the next call.
XpPipeConnectionPosix::Io XpPipeConnectionPosix::Fill(size_t need, const Deadline& deadline)
{
    while (Buffered() < need) {
        size_t got = 0;
        if (ReceiveNow(need - Buffered(), &got) != Io::Done)
            return Io::Broken;
        if (got > 0)
            continue;
        if (const Io io = Await(POLLIN, deadline); io != Io::Done)
            return io;
    }
    return Io::Done;
}

// Drops what Drain could not. m_MessageLeft falls with every piece, so after a time-out the next
// Read goes on from there.
XpPipeConnectionPosix::Io XpPipeConnectionPosix::SkipRest(const Deadline& deadline)
{
    while (m_MessageLeft > 0) {
        if (Buffered() == 0) {
            const Io io = Fill(std::min<size_t>(m_MessageLeft, kReceiveChunk), deadline);
            if (io != Io::Done)
                return io;
        }
        const size_t n = std::min<size_t>(m_MessageLeft, Buffered());
        Consume(n);
        m_MessageLeft -= static_cast<uint32_t>(n);
    }
    m_InMessage = false;
    m_SkipRest = false;
    return Io::Done;
}

bool XpPipeConnectionPosix::Arrived()
{
    if (Buffered() > 0)
        return true;
    pollfd p{m_Fd.load(), POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    // A broken connection counts as arrived: the read then reports it.
    return n != 0;
}

// The cancel flag is tested here because a cancel's signal may already have been used up by an
// earlier wait. A null buffer is accepted for size 0.
KVAPI_RESULT XpPipeConnectionPosix::CheckTransfer(const void* buffer, int size) const
{
    if (m_Fd.load() < 0 || m_CancelFd.load() < 0)
        return KVAPI_E_NOT_INITIALIZED;
    if (m_Cancelled.load())
        return KVAPI_E_CANCELLED;
    if (size < 0 || (size > 0 && buffer == nullptr))
        return KVAPI_E_INVALID_ARG;
    return KVAPI_OK;
}

// Reads up to size bytes of the current message and never past its end. From a message of 10,
// reads of 4 and 4 succeed and leave 2; a third read of 4 copies those 2 and returns
// KVAPI_E_COMMUNICATION. After that the next message begins.
KVAPI_RESULT XpPipeConnectionPosix::Read(void* buffer, int size, uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    if (const KVAPI_RESULT r = CheckTransfer(buffer, size); KvapiFailed(r))
        return r;
    const Deadline deadline(timeoutMs);
    if (!deadline.Infinite()) {
        // Nothing is read before something has arrived: a time-out or a cancel here loses nothing.
        while (!Arrived()) {
            // Checked after Arrived, so a time limit of 0 still reads what is already there.
            const int left = deadline.Remaining();
            if (left == 0)
                return KVAPI_E_TIMEOUT;
            const Wake wake = WaitFd(m_Fd.load(), POLLIN, m_CancelFd.load(), left);
            if (wake == Wake::Signal)
                return KVAPI_E_CANCELLED;
            if (wake == Wake::Failed)
                return KVAPI_E_INTERNAL;
        }
    }
    // From here on a cancel comes back as KVAPI_E_INTERNAL, unlike in the wait above; with an
    // infinite limit that wait is skipped.
    const auto fail = [](Io io) { return io == Io::Timeout ? KVAPI_E_TIMEOUT : KVAPI_E_INTERNAL; };
    if (m_SkipRest) {
        if (const Io io = SkipRest(deadline); io != Io::Done)
            return fail(io);
    }
    if (!m_InMessage) {
        if (const Io io = Fill(kHeaderSize, deadline); io != Io::Done)
            return fail(io);
        TakeLength();
    }
    // The whole wanted part is buffered before any of it is copied, so a failed Read leaves both
    // the buffer and the message position as they were.
    const size_t want = std::min<size_t>(static_cast<size_t>(size), m_MessageLeft);
    if (const Io io = Fill(want, deadline); io != Io::Done)
        return fail(io);
    if (want > 0)
        std::memcpy(buffer, m_Rx.data() + m_RxPos, want);
    Consume(want);
    m_MessageLeft -= static_cast<uint32_t>(want);
    if (m_MessageLeft == 0)
        m_InMessage = false;
    return want == static_cast<size_t>(size) ? KVAPI_OK : KVAPI_E_COMMUNICATION;
}

// Sends header and body as one run of bytes and counts both in sent, which is also valid on
// failure. Write relies on that count to know what is still owed.
XpPipeConnectionPosix::Io XpPipeConnectionPosix::Send(const uint8_t* header, size_t headerSize,
                                                      const uint8_t* bytes, size_t size,
                                                      const Deadline& deadline, size_t* sent)
{
    *sent = 0;
    const size_t total = headerSize + size;
    while (*sent < total) {
        iovec iov[2];
        int count = 0;
        if (*sent < headerSize)
            iov[count++] = {const_cast<uint8_t*>(header) + *sent, headerSize - *sent};
        // With a header of 4 and 6 bytes sent, 2 body bytes are out: the header entry is left out
        // and the body resumes at offset 2.
        const size_t bodyDone = *sent > headerSize ? *sent - headerSize : 0;
        if (size > bodyDone)
            iov[count++] = {const_cast<uint8_t*>(bytes) + bodyDone, size - bodyDone};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = sendmsg(m_Fd.load(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            *sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Io::Broken;
        if (const Io io = Await(POLLOUT, deadline); io != Io::Done)
            return io;
    }
    return Io::Done;
}

KVAPI_RESULT XpPipeConnectionPosix::Write(const void* buffer, int size, uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    if (const KVAPI_RESULT r = CheckTransfer(buffer, size); KvapiFailed(r))
        return r;
    const Deadline deadline(timeoutMs);
    const auto fail = [](Io io) { return io == Io::Timeout ? KVAPI_E_TIMEOUT : KVAPI_E_INTERNAL; };
    size_t sent = 0;
    if (!m_TxPending.empty()) {
        // The peer reads messages whole: the one cut short goes out first.
        const Io io = Send(nullptr, 0, m_TxPending.data(), m_TxPending.size(), deadline, &sent);
        // Drops just what went out. If some is left, the call ends before the new message is
        // begun, so the two cannot mix.
        m_TxPending.erase(m_TxPending.begin(), m_TxPending.begin() + static_cast<std::ptrdiff_t>(sent));
        if (io != Io::Done)
            return fail(io);
    }
    const uint32_t length = static_cast<uint32_t>(size);
    // The byte order matches TakeLength: a size of 300 is sent as 2C 01 00 00.
    const uint8_t header[kHeaderSize] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const Io io = Send(header, kHeaderSize, bytes, static_cast<size_t>(size), deadline, &sent);
    if (io == Io::Done)
        return KVAPI_OK;
    // With nothing sent, no rest is owed and the message can be repeated whole. On a broken stream
    // a rest would be of no use.
    if (sent > 0 && io != Io::Broken) {
        // Part of the message is out: keep the rest, so that the stream stays whole.
        try {
            // For a body of 100, 2 bytes sent leave 2 header bytes and the full body pending; 30
            // sent leave no header and 74 body bytes. The next Write sends them ahead of its own
            // message.
            if (sent < kHeaderSize)
                m_TxPending.assign(header + sent, header + kHeaderSize);
            const size_t bodyDone = sent > kHeaderSize ? sent - kHeaderSize : 0;
            m_TxPending.insert(m_TxPending.end(), bytes + bodyDone, bytes + size);
        } catch (const std::bad_alloc&) {
            // Without room for the rest the stream cannot be kept whole: end it.
            shutdown(m_Fd.load(), SHUT_RDWR);
            return KVAPI_E_INTERNAL;
        }
    }
    return fail(io);
}

KVAPI_RESULT XpPipeConnectionPosix::Drain()
{
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    if (m_Fd.load() < 0)
        return KVAPI_E_NOT_INITIALIZED;
    for (size_t taken = 0; taken < kDrainLimit;) {
        size_t got = 0;
        // An end of stream is not reported here; a later Read meets it.
        if (ReceiveNow(kReceiveChunk, &got) != Io::Done || got == 0)
            break;
        taken += got;
    }
    // Whole messages go; one that is only partly here goes too, its rest when it comes. A length
    // that is only partly here stays: it starts a message that has not arrived yet.
    for (;;) {
        if (m_InMessage) {
            // The rest of a message that Read had begun is dropped as well. With 10 bytes left and
            // 4 buffered, 6 stay owed and m_SkipRest makes the next Read discard them first.
            const size_t n = std::min<size_t>(m_MessageLeft, Buffered());
            Consume(n);
            m_MessageLeft -= static_cast<uint32_t>(n);
            if (m_MessageLeft > 0) {
                m_SkipRest = true;
                break;
            }
            m_InMessage = false;
            m_SkipRest = false;
        } else if (Buffered() >= kHeaderSize) {
            TakeLength();
        } else {
            break;
        }
    }
    return KVAPI_OK;
}
