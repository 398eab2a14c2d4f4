/*
 * Opens a driver device or a serial port and carries reads, writes and control requests to it. An
 * object holds at most one of m_File and m_Serial, which m_Mutex guards together with the path and
 * the overlapped flag. Calls take their own shared reference under the mutex and work without it,
 * so a Close on another thread does not pull the handle away. Asynchronous requests go through
 * IoCtlAsync, optionally AbortAsync, and then a wait, which collects the reply and clears the
 * pending flag.
 */
#include "os/posix/XpDriverPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"
#include "os/XpDriverStatus.h"
#include "os/posix/XpAsyncIoCtlPosix.h"

// An open terminal device; the descriptor lives as long as any call that uses it.
struct XpDriverPosix::SerialPort {
    explicit SerialPort(int descriptor) : fd(descriptor) {}
    ~SerialPort() { ::close(fd); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    const int fd;
};

namespace {

// Looks at no more than XP_DRIVER_PATH_SIZE characters, so a longer text is not scanned to its
// end. A text of exactly that length is too long, since its terminator would not fit.
bool TooLong(const char* text)
{
    return strnlen(text, XP_DRIVER_PATH_SIZE) >= static_cast<size_t>(XP_DRIVER_PATH_SIZE);
}

// A request that failed when it was submitted, or on a handle not opened for asynchronous requests:
// as on completion, except that an abort is no more than a failed exchange there.
KVAPI_RESULT SubmitError2Result(uint32_t error)
{
    return error == XP_ERROR_OPERATION_ABORTED ? KVAPI_E_COMMUNICATION : XpIoCtlError2Result(error);
}

// Sets up an open terminal as the serial port of the drivers' devices: 115200 baud, 8 data bits, no
// parity, one stop bit, raw bytes, no flow control, DTR and RTS raised, and reads that return at
// once with whatever has arrived.
bool SetUpSerialLine(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    if (cfsetispeed(&t, B115200) != 0 || cfsetospeed(&t, B115200) != 0)
        return false;
    // Clearing HUPCL keeps the modem lines up when the port is closed, and CLOCAL below makes the
    // line usable without a carrier signal.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);  // a line without modem signals (a pseudo-terminal) has none to raise
    // The port was opened non-blocking so that open does not wait for a carrier. From here writes
    // may block until there is room, while reads still return at once because VMIN and VTIME are
    // 0.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

XpDriverPosix::~XpDriverPosix()
{
    Close();
}

// Maps a port name to a device file, or to an empty string when it is none. "\\.\COM3" loses its
// four-character prefix and becomes /dev/ttyS2, as COM ports count from 1 and ttyS from 0. A name
// that starts with a slash is taken as it stands.
std::string XpDriverPosix::SerialDeviceFile(const std::string& name)
{
    std::string n = name;
    if (n.rfind("\\\\.\\", 0) == 0)
        n.erase(0, 4);
    if (!n.empty() && n[0] == '/')
        return n;
    // COM in either case plus one to three digits, so the number cannot exceed 999 and the sum
    // below cannot overflow.
    if (n.size() < 4 || n.size() > 6 || (n[0] != 'C' && n[0] != 'c') || (n[1] != 'O' && n[1] != 'o') ||
        (n[2] != 'M' && n[2] != 'm'))
        return {};
    int number = 0;
    for (size_t i = 3; i < n.size(); ++i) {
        if (n[i] < '0' || n[i] > '9')
            return {};
        number = number * 10 + (n[i] - '0');
    }
    if (number < 1)
        return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

KVAPI_RESULT XpDriverPosix::OpenSerialPort(const char* name)
{
    Close();
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (TooLong(name))
        return KVAPI_E_BUF_TOO_SMALL;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Recorded before the open is tried, so GetDevicePath gives the name even after a failed
        // open.
        m_Path = name;
        m_Overlapped = false;
    }
    const std::string file = SerialDeviceFile(name);
    if (file.empty())
        return KVAPI_E_NO_PERMISSION;
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process.
    const int fd = ::open(file.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return KVAPI_E_NO_PERMISSION;
    // The port is not shared: a second opener (in any process) is refused as the system refuses it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return KVAPI_E_NO_PERMISSION;
    }
    if (!SetUpSerialLine(fd)) {
        ::close(fd);
        return KVAPI_E_INTERNAL;
    }
    // Once this succeeds the descriptor belongs to the port object, and closing it also drops the
    // lock taken above. Until then each failure path closes it by hand.
    std::shared_ptr<SerialPort> port(new (std::nothrow) SerialPort(fd));
    if (port == nullptr) {
        ::close(fd);
        return KVAPI_E_OUT_OF_MEM;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Serial = std::move(port);
    return KVAPI_OK;
}

// Finds the index-th interface of the object's class and opens it, provided its friendly name
// begins with the given prefix. A null prefix accepts any name.
KVAPI_RESULT XpDriverPosix::Open(int index, bool overlapped, bool shared, const char* friendlyPrefix,
                                 std::string* devicePath)
{
    Close();
    if (m_Class == nullptr)
        return KVAPI_E_INTERNAL;
    XpDriverInterface iface;
    if (!XpDriverRegistry::Get().FindByClass(*m_Class, index, &iface))
        return KVAPI_E_NOT_FOUND;
    if (friendlyPrefix != nullptr) {
        // The friendly name is read into 256 bytes, so no more than 255 characters can match.
        const std::string_view name =
            std::string_view(iface.friendlyName).substr(0, XP_DRIVER_PATH_SIZE - 1);
        if (!name.starts_with(friendlyPrefix))
            return KVAPI_E_NOT_FOUND;
    }
    if (iface.path.size() >= static_cast<size_t>(XP_DRIVER_PATH_SIZE))
        return KVAPI_E_BUF_TOO_SMALL;
    // Handed out before the open, so the caller learns the path even when opening fails.
    if (devicePath != nullptr)
        *devicePath = iface.path;
    return OpenDevice(iface.path, overlapped, shared);
}

KVAPI_RESULT XpDriverPosix::OpenPath(const char* path, bool overlapped)
{
    Close();
    if (path == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (TooLong(path))
        return KVAPI_E_BUF_TOO_SMALL;
    return OpenDevice(path, overlapped, true);
}

// Common end of Open, OpenPath and Duplicate, which expects an object without an open handle. Path
// and mode are stored first and stay when the registry refuses; m_File is set only on success.
KVAPI_RESULT XpDriverPosix::OpenDevice(const std::string& path, bool overlapped, bool shared)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Path = path;
        m_Overlapped = overlapped;
    }
    std::shared_ptr<XpDriverFile> file;
    if (XpDriverRegistry::Get().OpenFile(path, overlapped, shared, &file) != XP_ERROR_SUCCESS)
        return KVAPI_E_NO_PERMISSION;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_File = std::move(file);
    return KVAPI_OK;
}

void XpDriverPosix::Close()
{
    std::shared_ptr<XpDriverFile> file;
    std::shared_ptr<SerialPort> serial;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The handles are moved out under the mutex and closed after it is released. A serial
        // descriptor closes when its last user drops the reference, which may be a read still
        // running.
        file.swap(m_File);
        serial.swap(m_Serial);
        m_Path.clear();
        m_Overlapped = false;
    }
    if (file != nullptr)
        file->Close();
}

KVAPI_RESULT XpDriverPosix::GetDevicePath(std::string& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    path = m_Path;
    return KVAPI_OK;
}

// The buffer must have XP_DRIVER_PATH_SIZE bytes, all of which are written. Open and OpenPath
// refuse paths that would fill it, so the zero fill also terminates the text.
void XpDriverPosix::CopyDevicePath(char* buffer)
{
    if (buffer == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::memset(buffer, 0, XP_DRIVER_PATH_SIZE);
    std::memcpy(buffer, m_Path.data(), std::min(m_Path.size(), static_cast<size_t>(XP_DRIVER_PATH_SIZE)));
}

std::shared_ptr<XpDriverFile> XpDriverPosix::GetFile()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_File;
}

void XpDriverPosix::GetHandles(std::shared_ptr<XpDriverFile>* file, std::shared_ptr<SerialPort>* serial)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    *file = m_File;
    *serial = m_Serial;
}

// Sends one control request and blocks until it is finished. outSize gives the room in out on
// entry and the bytes returned on success; after a failure it keeps its old value. driverStatus is
// non-zero only when the failure came as a driver status.
KVAPI_RESULT XpDriverPosix::IoCtl(uint32_t code, const void* in, int inSize, void* out, int* outSize,
                                  uint32_t* driverStatus)
{
    if (driverStatus != nullptr)
        *driverStatus = 0;
    // Without outSize there is no room for output, whatever out points to.
    const int capacity = outSize != nullptr ? *outSize : 0;
    // What the system refuses before a driver sees the request.
    if (inSize < 0 || (inSize > 0 && in == nullptr) || capacity < 0 || (capacity > 0 && out == nullptr))
        return KVAPI_E_COMMUNICATION;
    const std::shared_ptr<XpDriverFile> file = GetFile();
    if (file == nullptr)
        return KVAPI_E_COMMUNICATION;
    // Direct methods hand the device the caller's memory itself: whole frames move without a copy,
    // and a write's data reach the device.
    const bool direct = XpDriverIo::IsDirectMethod(code);
    const std::shared_ptr<XpDriverIo> io =
        direct ? file->MakeDirectIo(code, -1, in, static_cast<size_t>(inSize), out, static_cast<size_t>(capacity))
               : file->MakeIo(code, -1, in, static_cast<size_t>(inSize), static_cast<size_t>(capacity));
    if (io == nullptr)
        return KVAPI_E_OUT_OF_RESOURCES;
    file->Submit(io);
    // The wait is also what keeps in and out valid: a direct request works on the caller's own
    // memory, which must not go away before the device is done.
    io->WaitDone();
    const uint32_t status = io->GetStatus();
    if (status != XP_ERROR_SUCCESS) {
        if (XpIsDriverStatus(status) && driverStatus != nullptr)
            *driverStatus = status;
        // The same abort reads differently by handle: an overlapped one reports it as an abort,
        // any other as failed communication.
        return file->IsOverlapped() ? XpIoCtlError2Result(status) : SubmitError2Result(status);
    }
    // A direct request has already put its reply into out, so only a buffered one needs the copy.
    if (!io->IsDirect() && io->GetTransferred() > 0)
        std::memcpy(out, io->GetOut(), io->GetTransferred());
    if (outSize != nullptr)
        *outSize = static_cast<int>(io->GetTransferred());
    return KVAPI_OK;
}

namespace {

// The reply of a finished submission, into the request's own output bytes: all of it on success
// (the output keeps its size), on failure only what the driver returned.
void TakeReply(std::vector<uint8_t>& out, XpDriverIo& io)
{
    // With 64 bytes of room and 16 returned, the first 16 are replaced. After success the vector
    // still has 64 bytes, after a failure it is cut to 16.
    const size_t n = std::min(io.GetTransferred(), out.size());
    if (n > 0)
        std::memcpy(out.data(), io.GetOut(), n);
    if (io.GetStatus() != XP_ERROR_SUCCESS)
        out.resize(n);
}

}  // namespace

// Submits a request without waiting. KVAPI_OK_PENDING and KVAPI_OK both leave it pending, so both
// must be followed by a wait; after an error it is not pending and may be submitted again.
KVAPI_RESULT XpDriverPosix::IoCtlAsync(IXpAsyncIoCtl* request)
{
    auto* req = dynamic_cast<XpAsyncIoCtlPosix*>(request);
    if (req == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::shared_ptr<XpDriverFile> file;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_File == nullptr || !m_Overlapped)
            return KVAPI_E_INTERNAL;
        file = m_File;
    }
    // One request carries one submission at a time; a second would replace m_Io while the first is
    // still to be collected.
    if (req->m_Pending.load())
        return KVAPI_E_STARTED;
    std::shared_ptr<XpDriverIo> io = file->MakeIo(req->m_Code, req->m_PortIndex, req->m_InBuf.data(),
                                                  req->m_InBuf.size(), req->m_OutBuf.size());
    if (io == nullptr) {
        req->m_LastError = XP_ERROR_NO_SYSTEM_RESOURCES;
        return KVAPI_E_OUT_OF_RESOURCES;
    }
    req->m_Io = io;
    file->Submit(io);
    if (!io->IsDone()) {
        req->m_LastError = XP_ERROR_IO_PENDING;
        req->m_Pending.store(true);
        return KVAPI_OK_PENDING;
    }
    if (io->GetStatus() != XP_ERROR_SUCCESS) {
        req->m_LastError = io->GetStatus();
        return SubmitError2Result(io->GetStatus());
    }
    // Done at once: the reply is there now, as it is when the system completes a request inline.
    TakeReply(req->m_OutBuf, *io);
    // Pending even though it is done, because WaitAsyncAny refuses requests that are not. The wait
    // then finds it complete and returns at once.
    req->m_Pending.store(true);
    return KVAPI_OK;
}

// Only raises the flag and wakes the waiters. The cancelling itself is done by the thread in
// WaitAsyncAny, so a request that nobody waits for keeps running.
KVAPI_RESULT XpDriverPosix::AbortAsync(IXpAsyncIoCtl* request)
{
    auto* req = dynamic_cast<XpAsyncIoCtlPosix*>(request);
    if (req == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (!req->m_Pending.load())
        return KVAPI_E_STARTED;
    {
        std::lock_guard<std::mutex> lock(XpDriverIo::SignalMutex());
        // Set under the mutex that the waiters hold while they test it; otherwise an abort between
        // their test and their sleep would be missed.
        req->m_Aborted = true;
    }
    XpDriverIo::SignalCond().notify_all();
    return KVAPI_OK;
}

// Blocks until one of the requests is complete and gives its position in the list. All are checked
// before the wait begins, so a foreign or idle request fails the call and changes nothing.
KVAPI_RESULT XpDriverPosix::WaitAsyncAny(std::vector<IXpAsyncIoCtl*>& requests, int* index)
{
    if (requests.empty())
        return KVAPI_E_COMMUNICATION;
    std::vector<XpAsyncIoCtlPosix*> reqs;
    for (IXpAsyncIoCtl* r : requests) {
        auto* req = dynamic_cast<XpAsyncIoCtlPosix*>(r);
        if (req == nullptr)
            return KVAPI_E_INVALID_ARG;
        reqs.push_back(req);
    }
    for (XpAsyncIoCtlPosix* req : reqs) {
        if (!req->m_Pending.load())
            return KVAPI_E_STARTED;
    }
    // As with a wait on each request's completion and abort, in list order: the first signalled wins.
    size_t found = 0;
    bool aborted = false;
    std::unique_lock<std::mutex> lock(XpDriverIo::SignalMutex());
    XpDriverIo::SignalCond().wait(lock, [&] {
        for (size_t k = 0; k < reqs.size(); ++k) {
            if (reqs[k]->m_Io->IsDone() || reqs[k]->m_Aborted) {
                found = k;
                // Completion outranks an abort on the same request: if it is already done, nothing
                // is cancelled and its reply is taken as usual.
                aborted = !reqs[k]->m_Io->IsDone();
                return true;
            }
        }
        return false;
    });
    if (aborted) {
        // An abort cancels what this thread has issued on the handle; then the first request whose
        // completion is there is the one found.
        lock.unlock();
        // When the device has been closed meanwhile there is no file to cancel on, and the wait
        // below relies on the requests completing by themselves.
        if (const std::shared_ptr<XpDriverFile> file = GetFile())
            file->CancelIo(true, XP_ERROR_OPERATION_ABORTED);
        lock.lock();
        XpDriverIo::SignalCond().wait(lock, [&] {
            for (size_t k = 0; k < reqs.size(); ++k) {
                if (reqs[k]->m_Io->IsDone()) {
                    found = k;
                    return true;
                }
            }
            return false;
        });
    }
    lock.unlock();
    XpAsyncIoCtlPosix* req = reqs[found];
    if (index != nullptr)
        *index = static_cast<int>(found);
    // Only the request found is collected. The others stay pending and need a further wait.
    req->m_Pending.store(false);
    TakeReply(req->m_OutBuf, *req->m_Io);
    // This tells that a request has finished, not that it succeeded. The outcome stays in the
    // status of its m_Io.
    return KVAPI_OK;
}

KVAPI_RESULT XpDriverPosix::WaitAsync(IXpAsyncIoCtl* request)
{
    // A list of one; the position would be 0, so it is not asked for.
    std::vector<IXpAsyncIoCtl*> one{request};
    return WaitAsyncAny(one, nullptr);
}

// Makes a second object on the same path, opened shared, which the caller owns. Null means only
// that memory ran out: if the open is refused, the copy comes back with the path set and no file.
IXpDriver* XpDriverPosix::Duplicate(bool overlapped)
{
    auto* copy = new (std::nothrow) XpDriverPosix(m_Class);
    if (copy == nullptr)
        return nullptr;
    std::string path;
    GetDevicePath(path);
    (void)copy->OpenDevice(path, overlapped, true);
    return copy;
}

// Reads what is there, up to size bytes. Success with 0 bytes is normal on a serial port where
// nothing has arrived.
KVAPI_RESULT XpDriverPosix::Read(void* buffer, int size, int* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (size < 0 || (size > 0 && buffer == nullptr))
        return KVAPI_E_INTERNAL;
    std::shared_ptr<XpDriverFile> file;
    std::shared_ptr<SerialPort> serial;
    GetHandles(&file, &serial);
    int done = 0;
    if (file != nullptr) {
        // The count comes from the device's side, so it is checked against the buffer before
        // callers may rely on it.
        if (file->Read(buffer, size, &done) != XP_ERROR_SUCCESS || done < 0 || done > size)
            return KVAPI_E_INTERNAL;
    } else if (serial != nullptr) {
        ssize_t n;
        do {
            n = ::read(serial->fd, buffer, static_cast<size_t>(size));
        } while (n < 0 && errno == EINTR);
        // EAGAIN means that no data are waiting, which counts as an empty read and not as a
        // failure.
        if (n < 0 && errno != EAGAIN)
            return KVAPI_E_INTERNAL;
        done = n < 0 ? 0 : static_cast<int>(n);
    } else {
        return KVAPI_E_INTERNAL;
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    return KVAPI_OK;
}

// Returns KVAPI_OK only when all bytes are out. If 6 of 10 are accepted, the next round offers the
// 4 that start at offset 6. After an error some bytes may already have been sent.
KVAPI_RESULT XpDriverPosix::Write(const void* buffer, int size)
{
    if (size <= 0)
        return KVAPI_OK;
    if (buffer == nullptr)
        return KVAPI_E_INTERNAL;
    std::shared_ptr<XpDriverFile> file;
    std::shared_ptr<SerialPort> serial;
    // Taken once for the whole loop, so all parts go to the same device even if the object is
    // closed or reopened meanwhile.
    GetHandles(&file, &serial);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int written = 0;
    while (written < size) {
        int done = 0;
        if (file != nullptr) {
            // A success that moved no bytes is treated as an error, since the loop would otherwise
            // never end.
            if (file->Write(bytes + written, size - written, &done) != XP_ERROR_SUCCESS || done <= 0 ||
                done > size - written)
                return KVAPI_E_INTERNAL;
        } else if (serial != nullptr) {
            const ssize_t n = ::write(serial->fd, bytes + written, static_cast<size_t>(size - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                // Waits up to 100 ms for room and then tries again whatever poll said. The number
                // of rounds has no limit.
                pollfd p{serial->fd, POLLOUT, 0};
                (void)poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                return KVAPI_E_INTERNAL;
            done = static_cast<int>(n);
        } else {
            return KVAPI_E_INTERNAL;
        }
        written += done;
    }
    return KVAPI_OK;
}
