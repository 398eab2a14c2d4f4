#pragma once
// Arrivals and removals of the devices of the three driver families, told apart by comparing what
// the driver registry offers with the devices known. The registry's instance numbers make a device
// removed and added again between two looks a removal and then an arrival.

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "os/IXpGlobalEvents.h"

class IXpDriver;
struct XpDriverInterface;

class XpGlobalEventsPosix : public IXpGlobalEvents {
public:
    ~XpGlobalEventsPosix() override;

    KVAPI_RESULT Stop() override;
    KVAPI_RESULT WaitEvent(int* event, EventRecord* record) override;
    KVAPI_RESULT Start() override;
    void Shutdown() override;

    // Longest wait between two looks at the registry; Stop is seen within it.
    static constexpr uint32_t kSliceMs = 100;

private:
    struct KnownDevice {
        std::string path;
        uint64_t instance = 0;
        int64_t serial = 0;
        int64_t parentId = 0;
        int kind = 0;
        IXpDriver* handle = nullptr;
    };
    struct Pending {
        int event;
        int kind;
        int64_t serial;
    };

    // Reads the serial (and for the older PCIe family the parent identifier) of a device interface.
    static bool ReadIdentity(int family, const std::string& path, int64_t* serial, int64_t* parentId);
    KVAPI_RESULT AddDevice(const std::string& path, uint64_t instance, int64_t serial, int64_t parentId, int kind,
                           int64_t* resolvedSerial);
    // Compares the registry with the known devices and queues what changed.
    void Look();
    void Forget(size_t index);

    std::vector<KnownDevice> m_Known;
    std::deque<Pending> m_Pending;
    std::atomic<bool> m_Stop{false};
    uint64_t m_SeenGeneration = 0;
    bool m_Started = false;
};
