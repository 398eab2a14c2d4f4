#pragma once
// "MX DMA": one per port of an input or output port list. Woken by its owner with the DMA data of a
// frame, it runs the transfers of its own port in list order through the port's channel, adds the
// card's DMA time to the port's profile and tells the owner it is done, whatever happened.

#include <atomic>
#include <cstdint>

#include "matrix/MxThread.h"

class HdChannel;
class IXpEvent;
class MxProfile;

namespace Hlm1_0 {

class MxDmaData;

class MxThreadDma : public MxThread
{
public:
    MxThreadDma(IMxControlSink* engine, IMxDmaOwner* owner, HdChannel* channel, int portIndex);
    ~MxThreadDma() override;

    // The owner's hand-over: the data first, then the event (which orders the two).
    void SetWork(MxDmaData* data);
    void SetProfile(MxProfile* profile) { m_pProfile = profile; }

    void RunOnce() override;
    void Drain() override;

    int GetPortIndex() const { return m_PortIndex; }
    bool HasWorkEvent() const { return m_pWork != nullptr; }

private:
    // The port's transfers; wait time and failure out.
    void RunActions(MxDmaData& data, int64_t& waitUs, bool& failed, int64_t* statusUs);

    IMxDmaOwner* m_pOwner;
    HdChannel* m_pChannel;
    int m_PortIndex;
    IXpEvent* m_pWork = nullptr;
    std::atomic<MxDmaData*> m_pData{nullptr};
    MxProfile* m_pProfile = nullptr;
};

} // namespace Hlm1_0
