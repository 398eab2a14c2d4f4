#pragma once
// The process's driver registry: what stands in for the system's device enumeration and device
// paths. A driver adds each device it serves with the interfaces it exposes (an interface class
// with a device path and a friendly name, or a fixed name without class such as "\\.\Kva1xx-0");
// driver handles (IXpDriver) enumerate the interfaces of a class, open paths and send their
// requests to the device. Paths are compared without regard to ASCII case.
//
// Several handles on one device share the device object. Opening follows the system's sharing
// rule: an exclusive open fails while any handle is open, and any open fails while an exclusive one
// is. Removing a device takes its names away; its open handles stay but their requests fail, and
// requests still pending end at once.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvapiResult.h>

#include "os/XpGuid.h"

class IXpDriverDevice;
class XpDriverIo;
class XpDriverNode;

struct XpDriverInterface {
    bool hasClass = false;
    XpGuid interfaceClass{};
    std::string path;          // 1 to 255 characters
    std::string friendlyName;  // at most 255 characters are compared
    // Set by the registry: a new number for every addition, so that a device removed and added again
    // under the same path is told apart from the one before.
    uint64_t instance = 0;
};

// One open handle on a registered device.
class XpDriverFile {
public:
    ~XpDriverFile();
    XpDriverFile(const XpDriverFile&) = delete;
    XpDriverFile& operator=(const XpDriverFile&) = delete;

    uint64_t GetId() const { return m_Id; }
    bool IsOverlapped() const { return m_Overlapped; }

    // A request on this handle with room for outSize reply bytes; null when memory is exhausted.
    std::shared_ptr<XpDriverIo> MakeIo(uint32_t code, int portIndex, const void* in, size_t inSize,
                                       size_t outSize);
    // A direct request over the caller's memory (see XpDriverIo::MakeDirect).
    std::shared_ptr<XpDriverIo> MakeDirectIo(uint32_t code, int portIndex, const void* in, size_t inSize, void* out,
                                             size_t outSize);
    // Hands the request to the device; on a closed handle or a removed device it ends at once with
    // an error word.
    void Submit(const std::shared_ptr<XpDriverIo>& io);
    // Ends the handle's pending requests with status (only those the calling thread issued when
    // callingThreadOnly).
    void CancelIo(bool callingThreadOnly, uint32_t status);
    // Plain transfers: 0 or an error word.
    uint32_t Read(void* buffer, int size, int* done);
    uint32_t Write(const void* buffer, int size, int* done);
    // Cancels what is pending and lets the device know; later requests fail. Idempotent.
    void Close();

private:
    friend class XpDriverNode;
    XpDriverFile(std::shared_ptr<XpDriverNode> node, uint64_t id, bool overlapped, bool shared);
    // 0 while requests may go to the device, else the error word they end with.
    uint32_t Refusal();

    const std::shared_ptr<XpDriverNode> m_Node;
    const uint64_t m_Id;
    const bool m_Overlapped;
    const bool m_Shared;
    std::mutex m_Mutex;
    bool m_Admitted = false;                                // guarded by m_Mutex: the device said yes
    bool m_Closed = false;                                  // guarded by m_Mutex
    std::vector<std::shared_ptr<XpDriverIo>> m_Outstanding;  // guarded by m_Mutex
};

class XpDriverRegistry {
public:
    static XpDriverRegistry& Get();

    // Adds interfaces of a device (a device may be added in several calls; its handles all reach the
    // one object). KVAPI_E_INVALID_ARG for no device, an empty path or one of 256 characters or
    // more; KVAPI_E_IN_USE when a path is taken (nothing is added then).
    KVAPI_RESULT Add(const std::shared_ptr<IXpDriverDevice>& device,
                     const std::vector<XpDriverInterface>& interfaces);
    // Removes the device and every name it has. No effect for a device that is not registered.
    void Remove(const IXpDriverDevice* device);

    // The index-th interface of the class, in the order they were added.
    bool FindByClass(const XpGuid& interfaceClass, int index, XpDriverInterface* found) const;
    bool FindByPath(const std::string& path, XpDriverInterface* found) const;
    std::vector<XpDriverInterface> List() const;

    // Counts every addition and removal, so that a watcher can tell that something changed.
    uint64_t GetGeneration() const;
    // Waits at most the given time for the generation to differ from seen, or for WakeWaiters;
    // gives the generation.
    uint64_t WaitChange(uint64_t seen, uint32_t milliseconds) const;
    // Ends every WaitChange now (a watcher that is stopping need not wait out its time).
    void WakeWaiters();

    // Opens a handle on the device behind path: 0, or an error word (XP_ERROR_FILE_NOT_FOUND for an
    // unknown path, XP_ERROR_SHARING_VIOLATION against the sharing rule, or the device's refusal).
    uint32_t OpenFile(const std::string& path, bool overlapped, bool shared, std::shared_ptr<XpDriverFile>* file);

    // Paths compare without regard to ASCII case.
    static bool SamePath(const std::string& a, const std::string& b);

private:
    XpDriverRegistry() = default;

    struct Entry {
        XpDriverInterface iface;
        std::shared_ptr<XpDriverNode> node;
    };

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<Entry> m_Entries;  // guarded by m_Mutex, in the order of addition
    uint64_t m_Generation = 0;     // guarded by m_Mutex
    uint64_t m_LastInstance = 0;   // guarded by m_Mutex
    uint64_t m_Wakes = 0;          // guarded by m_Mutex
};
