#pragma once
// The decode dispatch of ancillary packets: a table keyed by DID and SDID. AFD and audio control are
// decoded here; the decoders of payload identifiers, HDR, timecode, captions, KLV, Dolby metadata
// and teletext register their handlers, and until they do their packets are only listed. The
// dispatch's own effects (caption-present flags, subtitle source) hold with or without a handler.

#include "AncFrameInfo.h"

struct AnalysisBuffer;

using AncPacketHandler = int (*)(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record);

enum class AncHandlerKind
{
    DolbyMetadata,
    Timecode,
    Cea608,
    Cea708,
    Teletext2031,
    Op47,
    Klv,
    PayloadId,
    HdrWcg,
    Count
};

// Installs the handler of a kind (null: list only) and answers the one it replaces. Handlers are
// registered while the engine starts, before any intake runs.
AncPacketHandler RegisterAncHandler(AncHandlerKind kind, AncPacketHandler handler);

// Hands one packet to the decoder of its DID and SDID.
int DecodeAncPacket(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record);

void StoreHdAudioControl(AncFrameInfo& info, const AncPacketRecord& record);
void StoreSdAudioControl(AncFrameInfo& info, const AncPacketRecord& record);
