/*
 * Tests the driver handle through the IXpDriver interface, from a handle with nothing open up to
 * requests against devices defined here. The serial test opens a pseudo-terminal whose master end
 * plays the other side of the line. The device tests add a device to the driver registry under a
 * path, open that path, send a request and remove the device again. HeldDevice parks a request so
 * that a close or a removal can overtake it, while EchoDevice completes at once and records which
 * memory it was given.
 */
#include "os/posix/XpDriverPosix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/IXpDriverDevice.h"
#include "os/Xp.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"

namespace {

using DriverPtr = std::unique_ptr<IXpDriver>;

// Results are preset to values such as "x", 5 and 9, so a call that fails without writing its
// output would be noticed.
TEST(XpDriver, UnopenedHandleRefusesWork)
{
    DriverPtr d(GetXp()->CreateDriver(nullptr));
    std::string path = "x";
    EXPECT_EQ(d->GetDevicePath(path), KVAPI_OK);
    EXPECT_EQ(path, "");
    char copy[XP_DRIVER_PATH_SIZE];
    // Filled with 'x' first, because the comparison below covers the whole buffer: an empty path
    // must clear every byte, not just write one terminator.
    std::memset(copy, 'x', sizeof copy);
    d->CopyDevicePath(copy);
    EXPECT_EQ(std::string(copy, sizeof copy), std::string(sizeof copy, '\0'));
    uint32_t status = 5;
    EXPECT_EQ(d->IoCtl(1, nullptr, 0, nullptr, nullptr, &status), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(status, 0u);
    char buf[4];
    int n = 9;
    EXPECT_EQ(d->Read(buf, 4, &n), KVAPI_E_INTERNAL);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(d->Write(buf, 4), KVAPI_E_INTERNAL);
    EXPECT_EQ(d->Write(buf, 0), KVAPI_OK);  // nothing to write: no call at all
    EXPECT_EQ(d->Reserved1(0, 0), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(d->Reserved2(0, 0), KVAPI_E_NOT_SUPPORTED);
    // The request itself is valid here, so the refusal comes from the handle having nothing open;
    // a null request is a caller error and gets a different code.
    std::unique_ptr<IXpAsyncIoCtl> req(GetXp()->CreateAsyncIoCtl());
    EXPECT_EQ(d->IoCtlAsync(req.get()), KVAPI_E_INTERNAL);
    EXPECT_EQ(d->IoCtlAsync(nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(d->OpenPath(nullptr, false), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(d->OpenSerialPort(nullptr), KVAPI_E_INVALID_ARG);
}

TEST(XpDriver, AsyncRequestBuffers)
{
    std::unique_ptr<IXpAsyncIoCtl> req(GetXp()->CreateAsyncIoCtl());
    EXPECT_EQ(req->GetPortIndex(), -1);
    int size = 7;
    EXPECT_EQ(req->GetInBuf(&size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(req->ResizeOutBuf(12));
    EXPECT_NE(req->GetOutBuf(&size), nullptr);
    EXPECT_EQ(size, 12);
    // A refused resize must leave the earlier 12-byte buffer as it was, which the size read back
    // afterwards confirms.
    EXPECT_FALSE(req->ResizeOutBuf(-1));
    req->GetOutBuf(&size);
    EXPECT_EQ(size, 12);
}

// Numbering shifts by one, so com12 in lower case gives ttyS11, and COM0 has no line because
// counting starts at COM1.
TEST(XpDriver, SerialPortNames)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"com12", "/dev/ttyS11"}, {"\\\\.\\COM3", "/dev/ttyS2"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"COM0", ""}, {"COM", ""}, {"COMX", ""}, {"LPT1", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XpDriverPosix::SerialDeviceFile(c.name), c.file) << c.name;
}

TEST(XpDriver, SerialPortMovesBytesBothWaysAndIsNotShared)
{
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminals here";
    // Only the name is needed from here on; with this descriptor closed, the driver's own open is
    // the one on the slave side.
    close(slave);
    DriverPtr d(GetXp()->CreateDriver(nullptr));
    ASSERT_EQ(d->OpenSerialPort(slaveName), KVAPI_OK);
    std::string path;
    d->GetDevicePath(path);
    EXPECT_EQ(path, slaveName);

    char buf[16] = {};
    // Starts at -1 so that the 0 expected below must have been written by Read.
    int n = -1;
    EXPECT_EQ(d->Read(buf, sizeof buf, &n), KVAPI_OK);  // nothing there: at once, with nothing
    EXPECT_EQ(n, 0);
    ASSERT_EQ(d->Write("\x01\x02\xFF\n", 4), KVAPI_OK);
    char got[4] = {};
    size_t have = 0;
    // A terminal may pass the four bytes on in pieces, so they are collected until complete, with
    // at most five seconds of waiting for each piece.
    while (have < 4) {
        pollfd p{master, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        const ssize_t r = read(master, got + have, 4 - have);
        ASSERT_GT(r, 0);
        have += static_cast<size_t>(r);
    }
    EXPECT_EQ(std::memcmp(got, "\x01\x02\xFF\n", 4), 0);  // raw: no newline translation

    ASSERT_EQ(write(master, "abc", 3), 3);
    std::string read;
    // Read does not wait for data and may return nothing or only a part, so it is asked again
    // until all three bytes are in.
    while (read.size() < 3) {
        ASSERT_EQ(d->Read(buf, sizeof buf, &n), KVAPI_OK);
        read.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(read, "abc");

    DriverPtr second(GetXp()->CreateDriver(nullptr));
    // The refusal lasts only as long as the first handle is open: the same name opens on the
    // second handle right after the Close.
    EXPECT_EQ(second->OpenSerialPort(slaveName), KVAPI_E_NO_PERMISSION);
    d->Close();
    EXPECT_EQ(second->OpenSerialPort(slaveName), KVAPI_OK);
    close(master);
}

// Separates the failures: /dev/null can be opened but takes no terminal settings, names without a
// usable file are refused as no permission, and a 256-character name is too long. The path is kept
// even though the open failed.
TEST(XpDriver, SerialPortThatIsNoTerminalOrNoPort)
{
    DriverPtr d(GetXp()->CreateDriver(nullptr));
    EXPECT_EQ(d->OpenSerialPort("/dev/null"), KVAPI_E_INTERNAL);
    std::string path;
    d->GetDevicePath(path);
    EXPECT_EQ(path, "/dev/null");
    EXPECT_EQ(d->OpenSerialPort("LPT1"), KVAPI_E_NO_PERMISSION);
    EXPECT_EQ(d->OpenSerialPort("/nonexistent/tty"), KVAPI_E_NO_PERMISSION);
    EXPECT_EQ(d->OpenSerialPort(std::string(256, 'C').c_str()), KVAPI_E_BUF_TOO_SMALL);
}

// A device that keeps every request, and takes it over only when the test lets it: a cancel can
// come while the request is still on its way in.
class HeldDevice : public IXpDriverDevice {
public:
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_Cond.notify_all();
        // Waiting gives up the mutex, so CancelIo and AwaitEntered can run while the request is
        // parked here.
        m_Cond.wait(lock, [this] { return m_Let; });
        // The request is kept only after Let, so a CancelIo that came earlier found nothing to
        // erase.
        m_Held.push_back(io);
    }
    void CancelIo(const std::shared_ptr<XpDriverIo>& io) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase(m_Held, io);
    }
    // Returns once a request is inside IoControl, the point from which a cancel overtakes it. The
    // flag is not cleared again, so each round needs a new device.
    void AwaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait(lock, [this] { return m_Entered; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Let = true;
        m_Cond.notify_all();
    }
    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Held.size();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Entered = false;
    bool m_Let = false;
    std::vector<std::shared_ptr<XpDriverIo>> m_Held;
};

// One round closes the handle and the other removes the device while IoControl is still running.
// Only CancelIo takes entries out of m_Held, so a count of 0 at the end means the device was told
// to cancel after it had stored the request.
TEST(XpDriver, RequestCancelledOnItsWayToTheDeviceIsNotLeftWithIt)
{
    for (const bool removeDevice : {false, true}) {
        auto device = std::make_shared<HeldDevice>();
        ASSERT_EQ(XpDriverRegistry::Get().Add(device, {{false, XpGuid{}, "\\\\.\\HeldDevice", ""}}), KVAPI_OK);
        DriverPtr d(GetXp()->CreateDriver(nullptr));
        ASSERT_EQ(d->OpenPath("\\\\.\\HeldDevice", true), KVAPI_OK);
        KVAPI_RESULT r = KVAPI_OK;
        // IoCtl blocks until the request ends, so it runs on its own thread; r is read only after
        // the join.
        std::thread caller([&] { r = d->IoCtl(1, nullptr, 0, nullptr, nullptr, nullptr); });
        device->AwaitEntered();
        if (removeDevice)
            XpDriverRegistry::Get().Remove(device.get());
        else
            d->Close();
        device->Let();
        caller.join();
        EXPECT_EQ(r, removeDevice ? KVAPI_E_COMMUNICATION : KVAPI_E_CANCELLED);
        EXPECT_EQ(device->HeldCount(), 0u) << "removed: " << removeDevice;
        // Frees the path for the next round; in the removal round the device has already gone and
        // this call finds nothing to do.
        XpDriverRegistry::Get().Remove(device.get());
    }
}

// Answers every request inline: for a direct request it records where the output lives, reverses
// the bytes it finds there (a write's data read, a read's data written) and reports three bytes.
class EchoDevice : public IXpDriverDevice {
public:
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        // Only the address is kept, to be compared with the caller's buffer later and not read
        // through.
        m_SeenOut = io->GetOut();
        m_SeenDirect = io->IsDirect();
        std::reverse(io->GetOut(), io->GetOut() + io->GetOutSize());
        io->Complete(XP_ERROR_SUCCESS, 3);
    }
    const void* m_SeenOut = nullptr;
    bool m_SeenDirect = false;
};

// The codes differ only in their low two bits: values 1 and 2 hand over the caller's memory, 0 and
// 3 go through a separate buffer.
TEST(XpDriver, DirectMethodsHandTheCallersMemoryToTheDevice)
{
    struct Row {
        uint32_t code;
        bool direct;
    };
    for (const Row row : {Row{0x10000, false}, Row{0x10001, true}, Row{0x10002, true}, Row{0x10003, false}}) {
        auto device = std::make_shared<EchoDevice>();
        ASSERT_EQ(XpDriverRegistry::Get().Add(device, {{false, XpGuid{}, "\\\\.\\EchoDevice", ""}}), KVAPI_OK);
        DriverPtr d(GetXp()->CreateDriver(nullptr));
        ASSERT_EQ(d->OpenPath("\\\\.\\EchoDevice", false), KVAPI_OK);
        uint8_t buffer[5] = {1, 2, 3, 4, 5};
        int size = sizeof buffer;
        // size goes in as the room available, 5, and comes back as the 3 bytes the device
        // reported, even in the direct case where all five were changed.
        ASSERT_EQ(d->IoCtl(row.code, nullptr, 0, buffer, &size, nullptr), KVAPI_OK);
        EXPECT_EQ(size, 3) << row.code;
        EXPECT_EQ(device->m_SeenDirect, row.direct) << row.code;
        EXPECT_EQ(device->m_SeenOut == buffer, row.direct) << row.code;
        // Direct: the device saw the caller's bytes and its reply is in place. Buffered: the device saw
        // zeroed reply room, and only the three reported bytes come back.
        const std::vector<uint8_t> expected =
            row.direct ? std::vector<uint8_t>{5, 4, 3, 2, 1} : std::vector<uint8_t>{0, 0, 0, 4, 5};
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), expected) << row.code;
        d->Close();
        XpDriverRegistry::Get().Remove(device.get());
    }
}

}  // namespace
