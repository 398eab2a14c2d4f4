#pragma once
// Test doubles for the frame channel: a PCIe HAL whose frame requests are scripted (each port
// instance it opens shares one script and one request log), and a device that counts its references.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceStubTestSupport.h"
#include "device/FrameBufDmaPars.h"
#include "device/KvaHal.h"

// What the scripted card answers, shared by the device HAL and every port instance.
struct FrameScript {
    std::mutex m_Lock;
    std::vector<std::string> m_Log; // one line per request, "<port> <name> <values>"

    KVAPI_RESULT m_OpenResult = KVAPI_OK;
    int m_HeldBy = -1;              // instance id holding exclusive access to a port (one port)
    int m_Instances = 0;            // open port instances
    int m_NextId = 1;
    int m_LineBytes = 6600;         // bytes of one line of any transfer
    int m_NumLines = 1125;          // lines when a request asks for -1
    int m_SizeOverride = kNoOverride; // the transfer size answered, when set
    static constexpr int kNoOverride = -0x7FFFFFFF;
    int64_t m_LastFrame = 500;
    int m_NumBuffers = 16;
    int m_DetectedStd = 1;          // 1080i50
    KVAPI_RESULT m_DmaResult = KVAPI_OK;
    std::atomic<int> m_WaitsBlocking{0};
    std::function<KVAPI_RESULT(int64_t&, int64_t&, int64_t&, int64_t&, int&)> m_OnWait;
    std::vector<FrameBufDmaPars> m_Transfers; // every DmaReadFrame / DmaWriteFrame request
    std::vector<int> m_TransferSizes;

    void Add(const std::string& line);
    std::vector<std::string> Log();
    // Byte i of line `line` as the scripted card delivers it.
    static uint8_t Pattern(int line, int64_t i) { return static_cast<uint8_t>(line * 7 + i * 13); }
};

class ScriptedFrameHal : public KvaHal {
public:
    ScriptedFrameHal(std::shared_ptr<FrameScript> script, int port) : m_Script(std::move(script)), m_HalPort(port)
    {
    }
    ~ScriptedFrameHal() override;

    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT Close() override { return KVAPI_OK; }
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;

    KVAPI_RESULT SetFrameMode(int mode) override;
    KVAPI_RESULT FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h) override;
    KVAPI_RESULT FrameCmd4() override;
    KVAPI_RESULT GetFrameValue5(int64_t& value) override;
    KVAPI_RESULT FrameQuery21(int a, int b, int64_t& first, int64_t& second) override;
    KVAPI_RESULT FrameCmd20(int a, int b) override;
    KVAPI_RESULT DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars) override;
    KVAPI_RESULT DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars) override;
    KVAPI_RESULT GetFrameVidStd(int& vidStd, int& value) override;
    KVAPI_RESULT GetTransferSize(const FrameBufDmaPars& pars, int& size) override;
    KVAPI_RESULT WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c, int64_t& value,
                                    int& d) override;
    KVAPI_RESULT GetLastFrame(int port, int64_t& frame, int timeoutMs) override;
    KVAPI_RESULT DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd) override;
    KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) override;
    KVAPI_RESULT ClearRxReg4Bit0() override;

    int Id() const { return m_Id; }

private:
    std::string Prefix() const { return std::to_string(m_HalPort) + " "; }
    std::shared_ptr<FrameScript> m_Script;
    int m_HalPort;
    int m_Id = 0;
};

// A card of category 0 with a scripted HAL; counts its references.
class ChannelTestDevice : public DeviceStub {
public:
    explicit ChannelTestDevice(std::shared_ptr<FrameScript> script);
    ~ChannelTestDevice() override;

    int AddRef() override { return ++m_Refs; }
    int Release() override { return --m_Refs; }
    int Category() override { return m_Category; }
    int PortCount() override { return m_PortCount; }
    int TypeNumber() override { return 2100; }
    int SubType() override { return 0; }
    IKvHal* GetHal() override { return m_HasHal ? m_Hal.get() : nullptr; }
    KvCaps& GetPortCaps(KvCaps& caps, int port) override;
    KVAPI_RESULT CheckFirmwareState() override { return m_FirmwareState == 4 ? KVAPI_E_TAINTED_FW : KVAPI_OK; }
    KVAPI_RESULT ApplyGenlockToOutputs(int port) override;

    std::atomic<int> m_Refs{1};
    int m_Category = 0;
    int m_PortCount = 5;
    int m_FirmwareState = 0;
    bool m_HasHal = true;
    int m_GenlockCalls = 0;
    KvCaps m_Caps;
    std::unique_ptr<ScriptedFrameHal> m_Hal;
};
