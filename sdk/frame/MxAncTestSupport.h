#pragma once
// A sending and a receiving Matrix frame of one standard with the ancillary-data builder and parser
// between them, as the engines use them: the sender's audio channels carry a known pattern with
// channel status, its whole HANC and VANC areas are built, and the receiver parses those areas.

#include <cstdint>
#include <memory>
#include <vector>

#include <kvapi/KvMxRowConfig.h>

#include "frame/MxAncBuilder.h"
#include "frame/MxAncParser.h"
#include "frame/MxFrameTestSupport.h"

// The sender embeds every channel it has samples for; the receiver extracts every channel and keeps
// the audio packets listed.
KvMxRowConfig MxAncSenderRow();
KvMxRowConfig MxAncReceiverRow();

// PCM sample n of a channel: 24 significant bits, or 20 for SD (what SMPTE ST 272 carries).
int32_t MxAncTestSample(int channel, int64_t n, bool sd);
// A distinct professional channel-status block per channel.
KvMxAudioChannelStatus MxAncTestStatus(int channel);
// The 24 channel-status bytes carried in the C bits of `words`, the block starting at the first
// word of `blockStarts` (the group's first channel) with the Z bit; false without a whole block.
bool MxAncCollectStatus(const std::vector<uint32_t>& words, const std::vector<uint32_t>& blockStarts,
                        uint8_t (&bytes)[24]);

struct MxAncRoundTrip
{
    MxAncRoundTrip(int vidStd, const std::vector<int>& channels, const KvMxRowConfig& sender = MxAncSenderRow(),
                   const KvMxRowConfig& receiver = MxAncReceiverRow());

    // Fills the sender's channels for frame `number` (the cadence's count of samples continuing the
    // pattern), builds its HANC and VANC areas, then parses them into the receiver.
    KVAPI_RESULT Frame(int64_t number);
    // The sender side alone, or the receiver side alone, on the current areas.
    void PrepareSender(int64_t number);
    KVAPI_RESULT Build();
    KVAPI_RESULT Parse(int64_t number);

    MxDataBufAnc* Hanc() const { return tx.frame->m_pDec->m_pHanc[0]; }
    MxDataBufAnc* Vanc() const { return tx.frame->m_pDec->m_pVanc[0]; }

    bool sd;
    std::vector<int> channels;
    MxTestFrame tx;
    MxTestFrame rx;
    std::unique_ptr<MxAncBuilder> builder;
    std::unique_ptr<MxAncParser> parser;
    MxAncBuildContext buildHanc, buildVanc;
    MxAncParseContext parseHanc, parseVanc;
    std::vector<int64_t> sent; // samples sent so far per channel of the frame
    // Every received subframe word per channel, over all frames (while keepReceived).
    bool keepReceived = true;
    std::vector<std::vector<uint32_t>> received;
};
