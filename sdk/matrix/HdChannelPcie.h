#pragma once
// The frame channel of a PCIe card with frame memory: every operation is one or a few frame
// requests on the port's own HAL instance (IKvaHal). Transfers go straight into the caller's
// buffers; one driver request moves at most 16 MiB, so a larger piece travels as several requests
// of whole lines.

#include "matrix/HdChannel.h"

class IKvaHal;
struct FrameBufDmaPars;

class HdChannelPcie : public HdChannel
{
public:
    explicit HdChannelPcie(bool output);
    ~HdChannelPcie() override;

    // Bytes one driver request moves at most.
    static constexpr int kMaxRequestBytes = 0x1000000;

    KVAPI_RESULT ReadAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs) override;
    KVAPI_RESULT WriteAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs) override;
    KVAPI_RESULT Attach(IDevice* device, int port, int frameMode, int outputParam, bool shared) override;
    KVAPI_RESULT ClearFlags(int mask) override;
    KVAPI_RESULT ApplyFrameMode() override;
    KVAPI_RESULT Detach() override;
    KVAPI_RESULT DetectVidStd(int& vidStd) override;
    int GetNumFrameBuffers() override;
    KVAPI_RESULT GetCurrentFrame(int64_t& frame) override;
    KVAPI_RESULT GetFlags(int& current, int& latched) override;
    KVAPI_RESULT GetFrameInfo(int64_t frame, int& status, int& rxMode, int64_t& startTime, int64_t& endTime) override;
    KVAPI_RESULT GetPortStatus(KvaPortStatus& status) override;
    KVAPI_RESULT GetRawSize(const KvFrameBufTrParsRaw& pars, int& bytes) override;
    KVAPI_RESULT GetAncSize(const KvFrameBufTrParsAnc2& pars, int& bytes, int& bytes2) override;
    KVAPI_RESULT GetVideoSize(const KvFrameBufTrParsVideo& pars, int& bytes) override;
    KVAPI_RESULT ReadRaw(KvFrameBufTrParsRaw& pars, int timeoutMs) override;
    KVAPI_RESULT ReadByMode(KvFrameBufTrParsMode& pars, int timeoutMs) override;
    KVAPI_RESULT ReadVideo(KvFrameBufTrParsVideo& pars, int timeoutMs) override;
    KVAPI_RESULT SkipFrame() override;
    KVAPI_RESULT ResetReceiver() override;
    KVAPI_RESULT SetIoConfig(IoConfigItem& item) override;
    KVAPI_RESULT SetRxMode(int mode, int64_t& frame) override;
    KVAPI_RESULT Start(int frameLo, int frameHi, bool zero, bool multi, int portOffset, int payloadId0,
                       int payloadId1, bool extra) override;
    KVAPI_RESULT SetNextFrame(int a, int b) override;
    KVAPI_RESULT Stop() override;
    KVAPI_RESULT WaitForFrame(int64_t& buffer, int64_t& startTime, int64_t& endTime, int64_t& frameCount,
                              int& field) override;
    KVAPI_RESULT GetLastFrame(int64_t& first, int64_t& last) override;
    KVAPI_RESULT WriteByMode(KvFrameBufTrParsMode& pars, int timeoutMs) override;
    KVAPI_RESULT WriteRaw(KvFrameBufTrParsRaw& pars, int timeoutMs) override;
    KVAPI_RESULT WriteVideo(KvFrameBufTrParsVideo& pars, int timeoutMs) override;

    int GetRxMode() const { return m_RxMode; }

    // The card's request for a transfer (exposed for the frame-buffer API and the tests).
    static void FillDmaPars(const KvFrameBufTrPars& pars, int timeoutMs, FrameBufDmaPars& dma);

private:
    enum class Kind { Anc, Raw, Video, Mode };
    KVAPI_RESULT Transfer(KvFrameBufTrPars& pars, Kind kind, bool write, int timeoutMs);
    // The card's size of a request, rounded up to 32; KVAPI_E_DEV_DRIVER for a size of 0 or below.
    KVAPI_RESULT QuerySize(const FrameBufDmaPars& dma, int& bytes, int* exact = nullptr);
    KVAPI_RESULT Move(bool write, uint8_t* buffer, int& count, const FrameBufDmaPars& dma);
    KVAPI_RESULT MoveInPieces(bool write, uint8_t* buffer, int exactBytes, int& count, const FrameBufDmaPars& dma);
    IKvaHal* Hal() const { return m_pFrameHal; }

    int m_RxMode = 0x10003;
    IKvaHal* m_pFrameHal = nullptr;
};
