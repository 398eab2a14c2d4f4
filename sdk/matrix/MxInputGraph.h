#pragma once
// The action graph of an input: which transfers the card makes for a frame (the union of what the
// input's rows ask for, in a form the card can deliver) and how each row's frame is cut and converted
// from them. Built once per frame collection; the frames then reuse it for every frame time.

#include <vector>

#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

class HdChannel;
class IMxFrame;
class MxRowConfig;
class MxVidStdPropsSdi;

namespace Hlm1_0 {

class MxAction;
class MxDmaData;

// Device models the transfer negotiation distinguishes.
inline constexpr int MX_MODEL_USB_372 = 372;
inline constexpr int MX_MODEL_PCIE_2995 = 2995;

// What every enabled row of an input asks of the card together.
struct MxInputRequest
{
    KvMxRawConfig m_Raw;
    KvMxVideoConfig m_Video;
    bool m_RawEnabled = false;
    bool m_VideoEnabled = false;
    bool m_AncWanted = false;
    bool m_WssWanted = false;
    bool m_Line21Wanted = false;
    bool m_Any = false; // at least one enabled row

    // Adds one resolved row.
    void Merge(const KvMxRowConfig& row, const MxVidStdPropsSdi& props);
};

class MxInputGraph
{
public:
    // Over the input's first channel (sizes, capabilities, model and device value); usbMx for the USB
    // Matrix channels, whose ANC comes as two streams.
    MxInputGraph(HdChannel& firstChannel, int numDecodeThreads, bool usbMx = false);

    // KVAPI_E_NOT_SUPPORTED for a row this graph cannot deliver in full: raw lines of a 2160-line
    // input in the square-division mapping or in a format other than 10-bit packed or 16-bit.
    static KVAPI_RESULT CheckRow(const KvMxRowConfig& row, const MxVidStdPropsSdi& props);

    // The input's DMA actions for the rows (each resolved against the frame's standard first), into
    // `dma`. kind1: the collection keeps whole frames.
    void BuildDmaActions(IMxFrame& frame, const std::vector<MxRowConfig*>& rows, MxDmaData& dma, bool kind1);
    // The row's decode actions over the DMA buffers (which have their storage), into the frame's
    // per-thread lists; the first failure is returned.
    KVAPI_RESULT BuildDecodeActions(IMxFrame& frame, const KvMxRowConfig& row, const MxDmaData& dma,
                            std::vector<std::vector<MxAction*>>& lists);

    int GetNumDecodeThreads() const { return m_NumDecodeThreads; }
    bool CanConvertOnCard(int vidStd) const;

private:
    bool IsModel372() const;
    bool IsLow2995() const;
    void AddRawActions(IMxFrame& frame, KvMxRawConfig raw, MxDmaData& dma);
    void AddVideoActions(IMxFrame& frame, const MxInputRequest& req, MxDmaData& dma, bool kind1);
    void AddQuadVideoActions(IMxFrame& frame, const MxInputRequest& req, MxDmaData& dma, bool kind1);
    void AddAncActions(IMxFrame& frame, int link, MxDmaData& dma);

    HdChannel& m_Channel;
    int m_NumDecodeThreads;
    bool m_UsbMx;
};

} // namespace Hlm1_0
