#pragma once
// The implementation rows of the channel facades, in the order the facades try them, and the makers
// that fill them. A row without a maker answers KVAPI_E_NOT_SUPPORTED; it never falls through to a
// later row. The implementations of later layers register their makers here.

#include <atomic>

#include <kvapi/KvCaps.h>

class InpChannel;
class OutpChannel;

enum class OutpChannelKind {
    FrameBuffer,   // MATRIX
    AsiSdi,        // ASI, no function blocks
    AsiSdiBlocks,  // ASI, function blocks
    Spi,           // SPI
    NetworkCard,   // IP on a network card
    Ip,            // IP elsewhere
    Modulator,     // MOD
    PhaseNoise,    // PHASENOISE
    None,
};

enum class InpChannelKind {
    FrameBuffer,   // MATRIX
    AsiSdi,        // ASI, no function blocks
    AsiSdiBlocks,  // ASI, function blocks
    StreamProbe,   // VORLIXST, function blocks
    Spi,           // SPI
    NetworkCard,   // IP on a network card
    Ip,            // IP elsewhere
    Demod,         // DEMOD, no function blocks
    DemodBlocks,   // DEMOD, function blocks
    IfAdc,         // IFADC
    MemlessTs,     // AVENC
    None,
};

// detaching: the facade's flag, for implementations that abandon waits when it is set.
using OutpChannelMaker = OutpChannel* (*)(int port, const std::atomic<bool>* detaching);
using InpChannelMaker = InpChannel* (*)(int port);

OutpChannelKind ChooseOutpChannel(const KvCaps& caps, bool functionBlocks, int category);
InpChannelKind ChooseInpChannel(const KvCaps& caps, bool functionBlocks, int category);

// Registration replaces a row's maker; null empties it.
void SetOutpChannelMaker(OutpChannelKind kind, OutpChannelMaker maker);
void SetInpChannelMaker(InpChannelKind kind, InpChannelMaker maker);
OutpChannelMaker GetOutpChannelMaker(OutpChannelKind kind);
InpChannelMaker GetInpChannelMaker(InpChannelKind kind);
