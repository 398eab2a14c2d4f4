/*
 * Turns a port's capabilities into one kind of channel and that kind into the function that
 * creates it. The Choose functions test capabilities in a fixed order and stop at the first match;
 * the Get functions then read the maker from a table indexed by kind, null where none is
 * registered. The tables are atomic, so a lookup may run while another thread registers.
 */
#include "channel/ChannelMakers.h"

#include <kvapi/KvCapsList.h>

#include "channel/AsiSdiInpChannel.h"
#include "channel/AsiSdiOutpChannel.h"
#include "device/IDevice.h"

namespace {

// None doubles as the row count, so it must stay the last enumerator.
constexpr int kOutpKinds = static_cast<int>(OutpChannelKind::None);
constexpr int kInpKinds = static_cast<int>(InpChannelKind::None);

OutpChannel* MakeAsiSdiOutp(int port, const std::atomic<bool>*) { return new AsiSdiOutpChannel(port); }
InpChannel* MakeAsiSdiInp(int port) { return new AsiSdiInpChannel(port); }

std::atomic<OutpChannelMaker>* OutpMakers()
{
    static std::atomic<OutpChannelMaker> makers[kOutpKinds] = {};
    // Runs once, on the first access to the table. A Set call also comes through here first, so
    // the built-in maker cannot overwrite one registered later.
    static const bool init = [] {
        makers[static_cast<int>(OutpChannelKind::AsiSdi)] = &MakeAsiSdiOutp;
        return true;
    }();
    (void)init;
    return makers;
}

std::atomic<InpChannelMaker>* InpMakers()
{
    static std::atomic<InpChannelMaker> makers[kInpKinds] = {};
    static const bool init = [] {
        makers[static_cast<int>(InpChannelKind::AsiSdi)] = &MakeAsiSdiInp;
        return true;
    }();
    (void)init;
    return makers;
}

} // namespace

OutpChannelKind ChooseOutpChannel(const KvCaps& caps, bool functionBlocks, int category)
{
    // The order decides for ports with several capabilities: one with both ASI and SPI gets an ASI
    // kind.
    if (caps.Has(KVAPI_CAP_MATRIX))
        return OutpChannelKind::FrameBuffer;
    if (caps.Has(KVAPI_CAP_ASI))
        return functionBlocks ? OutpChannelKind::AsiSdiBlocks : OutpChannelKind::AsiSdi;
    if (caps.Has(KVAPI_CAP_SPI))
        return OutpChannelKind::Spi;
    if (caps.Has(KVAPI_CAP_IP))
        return category == KV_DEVICE_CATEGORY_NETWORK_CARD ? OutpChannelKind::NetworkCard : OutpChannelKind::Ip;
    if (caps.Has(KVAPI_CAP_MOD))
        return OutpChannelKind::Modulator;
    if (caps.Has(KVAPI_CAP_PHASENOISE))
        return OutpChannelKind::PhaseNoise;
    return OutpChannelKind::None;
}

InpChannelKind ChooseInpChannel(const KvCaps& caps, bool functionBlocks, int category)
{
    if (caps.Has(KVAPI_CAP_MATRIX))
        return InpChannelKind::FrameBuffer;
    if (caps.Has(KVAPI_CAP_ASI))
        return functionBlocks ? InpChannelKind::AsiSdiBlocks : InpChannelKind::AsiSdi;
    // Without function blocks this capability is passed over and the later tests still apply,
    // unlike ASI and DEMOD, which have a kind for either case.
    if (caps.Has(KVAPI_CAP_VORLIXST) && functionBlocks)
        return InpChannelKind::StreamProbe;
    if (caps.Has(KVAPI_CAP_SPI))
        return InpChannelKind::Spi;
    if (caps.Has(KVAPI_CAP_IP))
        return category == KV_DEVICE_CATEGORY_NETWORK_CARD ? InpChannelKind::NetworkCard : InpChannelKind::Ip;
    if (caps.Has(KVAPI_CAP_DEMOD))
        return functionBlocks ? InpChannelKind::DemodBlocks : InpChannelKind::Demod;
    if (caps.Has(KVAPI_CAP_IFADC))
        return InpChannelKind::IfAdc;
    if (caps.Has(KVAPI_CAP_AVENC))
        return InpChannelKind::MemlessTs;
    return InpChannelKind::None;
}

void SetOutpChannelMaker(OutpChannelKind kind, OutpChannelMaker maker)
{
    // None would index one past the end of the table, so it is ignored here and answered with null
    // in the getter.
    if (kind != OutpChannelKind::None)
        OutpMakers()[static_cast<int>(kind)] = maker;
}

void SetInpChannelMaker(InpChannelKind kind, InpChannelMaker maker)
{
    if (kind != InpChannelKind::None)
        InpMakers()[static_cast<int>(kind)] = maker;
}

OutpChannelMaker GetOutpChannelMaker(OutpChannelKind kind)
{
    return kind == OutpChannelKind::None ? nullptr : OutpMakers()[static_cast<int>(kind)].load();
}

InpChannelMaker GetInpChannelMaker(InpChannelKind kind)
{
    return kind == InpChannelKind::None ? nullptr : InpMakers()[static_cast<int>(kind)].load();
}
