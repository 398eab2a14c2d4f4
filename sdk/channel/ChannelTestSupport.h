#pragma once
// A classic ASI/SDI card for the channel tests, over the device layer's register-space HAL: the
// device (TestFamilyDevice) with its fail-safe state, and port HALs that share the card's IO
// configuration, exclusive access, receive FIFOs and transmit logs. A time source that steps instead
// of sleeping, and an event source that fires removal and power events by hand.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "channel/ChannelEvents.h"
#include "channel/ChannelTime.h"
#include "device/DeviceTestSupport.h"

class ChannelTestHal;

// What the card keeps per port, shared by every HAL opened on it.
struct ChannelTestPort {
    std::deque<uint8_t> m_RxFifo;
    std::vector<uint8_t> m_TxLog;
    int m_RxStatus = 0, m_RxLatched = 0;
    int m_TxStatus = 0, m_TxLatched = 0;
    int m_PacketSize = 0, m_Violations = 0, m_ClockDetect = 0;
    bool m_GenLock = false;
    int m_TsRate = 0;
    int m_RxCounter = 0;
    std::vector<int> m_RxResets, m_TxResets;
    int m_WriteCalls = 0;
    // The receiver as the port HAL last set it, and the SD signal at the port (625, 525 or 0 lines).
    bool m_Receiving = false;
    int m_SdiMode = 0;
    int m_SignalLines = 0;
    bool m_Armed = false;      // capture starts at the next frame start
    int64_t m_NextFrameTicks = 0; // card time of the next frame start
    uint64_t m_FramesWritten = 0;
    uint32_t m_FrameNumber = 0;
};

// Receive FIFO capacity of the fixture's inputs.
inline constexpr size_t kChannelTestFifoBytes = 16u << 20;

// The bytes of frame `number` of an SD signal in a receive mode's form (stamps not included): 8- or
// 10-bit full frames, or compressed full frames or active video. The frame number sits in four active
// samples of line 100.
std::vector<uint8_t> CardFrameBytes(int lines, int sdiMode, uint32_t number);
// The frame number CardFrameBytes put into an uncompressed frame of the mode.
uint32_t FrameNumberOf(const uint8_t* frame, int lines, int sdiMode);
// Frame period in 54 MHz ticks.
int64_t FramePeriodTicks(int lines);

class ChannelTestHal : public RegisterSpaceHal {
public:
    ChannelTestHal();

    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;

    // Moves the card's time on: every input that receives SDI of its signal's line count gets the
    // frames that started in the meantime, as far as its FIFO has room.
    void Advance(int ms);


    // Guards every member below: tests read them while channel threads run.
    std::recursive_mutex m_Mutex;
    std::map<int, ChannelTestPort> m_Ports;
    std::map<int, const void*> m_Holders; // port -> the HAL holding its exclusive access
    bool m_HeldElsewhere = false;          // another process holds every port
    // Called on every status read of a port with the port's current IO standard, before answering.
    std::function<void(int port, int ioStd, int ioStdSub, ChannelTestPort&)> m_OnStatus;
    // Runs inside every transmit write, outside the card's lock (a test may hold the write there).
    std::function<void()> m_OnWrite;
    // The port HALs opened, most recent last (not owned; null once deleted).
    std::vector<class ChannelPortHal*> m_Opened;

private:
    void WriteFrame(int port, ChannelTestPort& state, int64_t startTicks);
    int64_t m_NowTicks = 0;
};

class ChannelPortHal : public RegisterSpaceHal {
public:
    ChannelPortHal(ChannelTestHal& card, int port);
    ~ChannelPortHal() override;

    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT Read(void* buffer, int length, int* moved) override;
    KVAPI_RESULT Write(const void* buffer, int length, int* moved) override;
    KVAPI_RESULT GetRxFifoLoad(int& bytes) override;
    KVAPI_RESULT GetTxFifoLoad(int& bytes) override;
    KVAPI_RESULT ClearRxFlags(int mask) override;
    KVAPI_RESULT GetRxFlags(int& status, int& latched) override;
    KVAPI_RESULT ClearTxFlags(int mask) override;
    KVAPI_RESULT GetTxFlags(int& status, int& latched) override;
    KVAPI_RESULT SetRxB4(int value) override;
    KVAPI_RESULT GetRxLock(int port, bool& a, bool& b) override;
    KVAPI_RESULT ResetRx(int mode) override;
    KVAPI_RESULT ResetTx(int mode) override;
    KVAPI_RESULT GetStatus(int& packetSize, int& violations, int& clockDetect) override;
    KVAPI_RESULT GetTsRateBps(int& rate) override;
    KVAPI_RESULT GetRxReg52(int& value) override;
    KVAPI_RESULT GetFifoEmptyLevel(int& bytes) override;
    KVAPI_RESULT GetTxReg44(int& value) override;
    KVAPI_RESULT SetTxReg44(int value) override;
    KVAPI_RESULT SetTxLoopback(int on) override;
    KVAPI_RESULT SetRxControl(int control) override;
    KVAPI_RESULT SetRxSdiMode(int flags) override;
    KVAPI_RESULT SetRxMode(int mode) override;

    int Port() const { return m_Port; }
    // The drained part of the transmit FIFO: the bytes written stay in the log, the load is what is
    // left of them.
    int m_TxLoad = 0;

private:
    ChannelTestPort& State() { return m_Card.m_Ports[m_Port]; }
    ChannelTestHal& m_Card;
    const int m_Port;
};

// The card as a device: ports 1-4 of the classic fixture unless told otherwise.
class ChannelTestDevice : public TestFamilyDevice {
public:
    explicit ChannelTestDevice(int category = KV_DEVICE_CATEGORY_PCIE);

    ChannelTestHal& Card() { return *m_pCard; }
    // Sets a port's (0-based) IO-configuration group.
    void SetIoConfig(int port, int group, int value, int subValue = -1);
    int IoConfigValue(int port, int group);
    int IoConfigSubValue(int port, int group);
    ChannelPortHal* PortHal(int port); // the newest port HAL of the port, null when none
    void SetFirmwareVersion(int version) { m_FirmwareVersion = version; }
    void SetTypeNumber(int typeNumber) { m_TypeNumber = typeNumber; }

    KVAPI_RESULT GetFailsafeAlive(int port, int& alive) override;
    KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout) override;
    KVAPI_RESULT SetFailsafeAlive(int port) override;
    KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout) override;

    // The fail-safe watchdog of each port; Step advances time and lets it fall.
    struct Failsafe {
        int m_Enable = 0;
        int m_Timeout = 0;
        int m_SinceAliveMs = 0;
    };
    std::map<int, Failsafe> m_Failsafe;
    void StepFailsafe(int ms);

private:
    ChannelTestHal* m_pCard;
};

// The classic fixture's four ports (0-based): input with SDI extras, bidirectional, output with
// rate controls, plain input.
void DescribeClassicCard(ChannelTestDevice& device);

// Time that moves only when slept (each sleep also yields briefly, so other threads get on).
class SteppedChannelTime {
public:
    SteppedChannelTime();
    ~SteppedChannelTime();
    uint64_t NowMs() const { return m_NowMs.load(); }
    int SleptMs() const { return m_SleptMs.load(); }
    // Runs on every sleep after the clock moved.
    std::function<void(int ms)> m_OnSleep;

private:
    static uint64_t Now(void* ctx);
    static void Sleep(void* ctx, int ms);
    std::atomic<uint64_t> m_NowMs{1000};
    std::atomic<int> m_SleptMs{0};
    std::mutex m_HookMutex;
};

// Records the subscriptions channels make and fires events by hand.
class RecordingEventSource : public IChannelEventSource {
public:
    RecordingEventSource();
    ~RecordingEventSource() override;
    KVAPI_RESULT Register(int kind, IDevice* device, KvEventCallback callback, uint32_t mask, void* context,
                          Subscription** handle) override;
    KVAPI_RESULT Unregister(Subscription* handle) override;
    // Calls every live subscription whose mask has the event, with the device serial given.
    void Fire(uint32_t event, int64_t serial);
    struct Record {
        int m_Kind;
        uint32_t m_Mask;
    };
    std::vector<Record> Registered();
    int Live();

private:
    std::mutex m_Mutex;
    std::vector<Record> m_Registered;
    std::set<Subscription*> m_Live;
};

// A frame as the card writes it: stamp words, then the frame bytes.
std::vector<uint8_t> WithStamps(const std::vector<uint8_t>& frame, int stampWords, uint64_t stamp);
