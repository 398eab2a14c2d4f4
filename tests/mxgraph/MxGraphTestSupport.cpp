/*
 * Does on the calling thread what a frame time needs, and installs the simulated card behind it.
 * The transfers of a frame's input list are pointed at one card buffer and executed first; the
 * decode lists, whose actions depend on those transfers, follow one after another. Both runners go
 * on after a failure and return the first one. The lists can also be written as text, so a test
 * can compare a whole graph as a string.
 */
#include "MxGraphTestSupport.h"

#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "hw/SimHardware.h"

#include "matrix/MxAction.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionQuad.h"
#include "matrix/MxActionTf.h"
#include "matrix/MxDmaData.h"

using namespace Hlm1_0;

namespace {

// Each transfer of the frame's input list through the channel `channelOf` gives for its port.
template <typename ChannelOf>
KVAPI_RESULT RunDmaThrough(MxFrameImpl& frame, int bufIdx, ChannelOf channelOf)
{
    if (frame.m_pInDma == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The buffer is set for the whole list before the first transfer runs, so all transfers read
    // the same frame.
    frame.m_pInDma->SetFrameBuffer(bufIdx);
    KVAPI_RESULT result = KVAPI_OK;
    for (MxActionDma* a : frame.m_pInDma->GetActions())
    {
        HdChannel* channel = channelOf(a->m_PortIndex);
        // A port without a channel counts as a failed transfer; the remaining ones still run.
        const KVAPI_RESULT r =
            channel != nullptr ? a->ExecuteDma(a->m_PortIndex, channel, true) : KVAPI_E_INVALID_PORT;
        if (KvapiFailed(r) && KvapiSucceeded(result))
            result = r;
    }
    return result;
}

} // namespace

KVAPI_RESULT RunDma(MxFrameImpl& frame, int bufIdx, const std::vector<HdChannel*>& ports)
{
    return RunDmaThrough(frame, bufIdx, [&ports](int port) {
        // A port outside the vector yields null, which the runner reports as an invalid port.
        return port >= 0 && port < static_cast<int>(ports.size()) ? ports[static_cast<size_t>(port)] : nullptr;
    });
}

KVAPI_RESULT RunDma(MxFrameImpl& frame, int bufIdx, HdChannel& channel)
{
    return RunDmaThrough(frame, bufIdx, [&channel](int) { return &channel; });
}

void RunList(MxFrameImpl& frame, const std::vector<MxAction*>& list)
{
    // Execute is called even when a prerequisite failed, with false as its second argument. With
    // one thread, prerequisites must already have been run: transfers before decoding, and earlier
    // list entries before later ones.
    for (MxAction* a : list)
        a->Execute(&frame, a->WaitForPrerequisites() == KVAPI_OK);
}

KVAPI_RESULT RunDecode(MxFrameImpl& frame)
{
    if (frame.GetDecData() == nullptr)
        return KVAPI_E_INVALID_BUF;
    KVAPI_RESULT result = KVAPI_OK;
    for (const std::vector<MxAction*>& list : frame.GetDecData()->m_Lists)
    {
        RunList(frame, list);
        for (MxAction* a : list)
            if (KvapiFailed(a->GetResult()) && KvapiSucceeded(result))
                result = a->GetResult();
    }
    return result;
}

std::string DescribeLists(const MxActionLists& lists)
{
    auto letter = [](const MxAction* a) {
        switch (a->GetKind())
        {
        case MX_ACTION_DMA: return 'D';
        case MX_ACTION_TF: return 'T';
        case MX_ACTION_ANC_DEC: return 'A';
        case MX_ACTION_AUDIO_POST: return 'P';
        case MX_ACTION_WSS_DEC: return 'W';
        case MX_ACTION_LINE21_DEC: return 'L';
        case MX_ACTION_COMBINE_4K: return 'C';
        case MX_ACTION_COMBINE_4K_RAW: return 'R';
        default: return '?';
        }
    };
    std::string out;
    for (const std::vector<MxAction*>& list : lists)
    {
        out += "[";
        for (const MxAction* a : list)
        {
            out += letter(a);
            // The kind is tested first, which makes the cast to MxActionTf valid.
            if (a->GetKind() == MX_ACTION_TF && static_cast<const MxActionTf*>(a)->IsInPlace())
                out += 'v';
            out += '<';
            for (const MxAction* p : a->GetPrerequisites())
                out += letter(p);
            out += "> ";
        }
        out += "]";
    }
    return out;
}

IDevice* InstallSteppedCard(const SimKvaSourceFixture& source)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    // Replaces the default fixture's sources, so the given one is the card's only signal.
    f.m_Sources = {source};
    if (!SimHardware::Install({f}))
        return nullptr;
    int count = 0, typeCounter = 0;
    IDevice* dev = nullptr;
    // If the scan fails, the card stays installed until the caller runs SimHardware::RemoveAll, as
    // the fixture's TearDown does.
    if (ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, f.m_Serial, false) != KVAPI_OK)
        return nullptr;
    return dev;
}
