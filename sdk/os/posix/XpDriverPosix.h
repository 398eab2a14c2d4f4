#pragma once
// Driver handles on this platform. Device interfaces and paths come from the driver registry
// (os/XpDriverRegistry.h), where the simulated drivers stand in for the kernel drivers; every request
// is handed to the registered device and waited for on the layer's completion signal. Serial ports
// are terminal devices set up with termios.

#include <memory>
#include <mutex>
#include <string>

#include "os/IXpDriver.h"
#include "os/XpGuid.h"

class XpDriverFile;
class XpAsyncIoCtlPosix;

class XpDriverPosix : public IXpDriver {
public:
    // The class must outlive the object.
    explicit XpDriverPosix(const XpGuid* interfaceClass) : m_Class(interfaceClass) {}
    ~XpDriverPosix() override;
    XpDriverPosix(const XpDriverPosix&) = delete;
    XpDriverPosix& operator=(const XpDriverPosix&) = delete;

    KVAPI_RESULT OpenSerialPort(const char* name) override;
    KVAPI_RESULT Open(int index, bool overlapped, bool shared, const char* friendlyPrefix,
                      std::string* devicePath) override;
    void Close() override;
    KVAPI_RESULT GetDevicePath(std::string& path) override;
    KVAPI_RESULT IoCtl(uint32_t code, const void* in, int inSize, void* out, int* outSize,
                       uint32_t* driverStatus) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT WaitAsyncAny(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT Reserved1(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved2(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    IXpDriver* Duplicate(bool overlapped) override;
    KVAPI_RESULT Read(void* buffer, int size, int* bytesRead) override;
    KVAPI_RESULT Write(const void* buffer, int size) override;
    KVAPI_RESULT OpenPath(const char* path, bool overlapped) override;
    void CopyDevicePath(char* buffer) override;

    // The device file that stands for a serial-port name: "COM<n>" (also behind "\\.\") is the n-th
    // serial line /dev/ttyS<n-1>; an absolute path is taken as it is; anything else has none (empty).
    static std::string SerialDeviceFile(const std::string& name);

private:
    struct SerialPort;

    // Stores path and flag, then opens the registered device behind the path.
    KVAPI_RESULT OpenDevice(const std::string& path, bool overlapped, bool shared);
    std::shared_ptr<XpDriverFile> GetFile();
    // What is open; each stays valid for the caller even when another thread closes the object.
    void GetHandles(std::shared_ptr<XpDriverFile>* file, std::shared_ptr<SerialPort>* serial);

    const XpGuid* const m_Class;
    std::mutex m_Mutex;
    std::shared_ptr<XpDriverFile> m_File;    // guarded by m_Mutex; the open device handle
    std::shared_ptr<SerialPort> m_Serial;    // guarded by m_Mutex; the open serial port
    bool m_Overlapped = false;               // guarded by m_Mutex
    std::string m_Path;                      // guarded by m_Mutex
};
