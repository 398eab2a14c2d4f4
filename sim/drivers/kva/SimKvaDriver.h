#pragma once
// The simulated older PCIe driver for one card: it registers the card in the driver registry under
// the driver's device-interface class and as "\\.\Kva1xx-<n>", decodes every request of the driver's
// device type with its own byte layouts, checks the code's method and the lengths, and answers from
// the card's state. Every request is traced; tests can script the next answer of a request, inject
// events and take the card away.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hw/SimKvaCard.h"
#include "os/IXpDriverDevice.h"

// One traced request: what the card decoded and what it answered.
struct SimKvaTraceEntry {
    uint32_t m_Code = 0;
    int m_Function = 0;        // 0 for a code of another device type
    int m_Method = 0;
    int m_Sub = -1;            // -1 for functions without sub-commands
    int m_Port = -1;
    size_t m_InSize = 0;
    size_t m_OutRoom = 0;
    std::vector<int32_t> m_Words;  // the request's words, at most 64
    std::string m_Name;        // property, table or VPD keyword
    uint32_t m_Status = 0;
    size_t m_Reply = 0;        // bytes answered
    int64_t m_DurationNs = 0;
    uint64_t m_File = 0;
};

class SimKvaDriver : public IXpDriverDevice, public std::enable_shared_from_this<SimKvaDriver> {
public:
    // Makes the card and registers it as card index; null when the registry refuses its names.
    static std::shared_ptr<SimKvaDriver> Plug(const SimKvaFixture& fixture, int index);
    // Takes the card away: pending event waits end with the removal record, then its names go and
    // whatever is still pending ends; later requests on open handles fail.
    void Remove();
    bool IsRemoved() const;
    ~SimKvaDriver() override;

    SimKvaCard& Card() { return *m_Card; }
    static std::string ClassPath(int index);
    static std::string LegacyPath(int index);

    // The next request of function (and sub-command, -1 for any) answers status, or the given reply
    // bytes with the given count.
    void ScriptNext(int function, int sub, uint32_t status, const std::vector<uint8_t>& reply = {},
                    size_t count = 0);
    // An event to the waits whose subscription lets it through: type 1 for driver mask bit 0, type 4
    // (a port event {4, port, kind}) for bit 2; a subscription of -1 takes every type.
    int InjectEvent(int32_t type, int32_t a, int32_t b);
    size_t PendingEventWaits() const;
    int CancelledEventWaits() const;

    std::vector<SimKvaTraceEntry> Trace() const;
    void ClearTrace();
    // The requests received since the last reset, by the system name of the thread that made them
    // (requests run on their caller's thread), so a test can tell which of a program's threads talk
    // to the driver.
    std::map<std::string, int64_t> RequestsByThread() const;
    void ResetRequestsByThread();
    int OpenHandles() const;

    uint32_t OnOpen(uint64_t fileId, bool overlapped) override;
    void OnClose(uint64_t fileId) override;
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override;
    void CancelIo(const std::shared_ptr<XpDriverIo>& io) override;

private:
    SimKvaDriver(const SimKvaFixture& fixture, int index);

    uint32_t Dispatch(const std::shared_ptr<XpDriverIo>& io, SimKvaTraceEntry& trace, size_t& reply, bool& pending);
    void Record(SimKvaTraceEntry entry);
    // The frame requests (function 3127) and the port's detection and status (3115, 6 and 8).
    uint32_t DispatchFrame(XpDriverIo& io, SimKvaTraceEntry& trace, size_t& reply);
    uint32_t DispatchPortFrames(XpDriverIo& io, SimKvaTraceEntry& trace, size_t& reply);

    std::unique_ptr<SimKvaCard> m_Card;
    const int m_Index;
    const bool m_PrintTrace;
    mutable std::mutex m_Mutex;
    bool m_Removed = false;
    int m_Open = 0;
    struct Script {
        int m_Function;
        int m_Sub;
        uint32_t m_Status;
        std::vector<uint8_t> m_Reply;
        size_t m_Count;
    };
    std::vector<Script> m_Scripts;
    struct Subscription {
        uint64_t m_File;
        int32_t m_Mask;
    };
    std::vector<Subscription> m_Subscriptions;
    std::deque<std::shared_ptr<XpDriverIo>> m_EventWaits;
    int m_CancelledWaits = 0;
    std::deque<SimKvaTraceEntry> m_Trace;
    std::map<std::string, int64_t> m_ByThread;
};
