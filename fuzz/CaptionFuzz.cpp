// Caption packets of any content through the dispatch into the two CEA-608 decoders, their outputs
// and the caption text, and arbitrary byte pairs straight into a decoder. The input: a selection
// byte (CC channel, with bit 7 choosing the pair mode), then packets, each a byte choosing SDID 0x01
// or 0x02, a data count byte and that many 16-bit words (fewer when the input ends). A record holds
// exactly the words given, so nothing past a packet is there to read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "decode/AncDecoderState.h"
#include "decode/AncDecoders.h"
#include "decode/AncDispatch.h"
#include "decode/CaptionExtraction.h"
#include "engine/AnalysisBuffer.h"
#include "panes/EdhCaptionTexts.h"
#include "panes/InfoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto buffer = std::make_unique<AnalysisBuffer>();
    static auto state = std::make_unique<AncDecoderState>();
    static auto column = std::make_unique<InfoTextBuffer>();
    static const bool registered = (RegisterAncDecoders(), true);
    (void)registered;
    if (size == 0)
        return 0;
    AnalysisBuffer& b = *buffer;
    b.decoders = state.get();
    const uint8_t selection = data[0];
    b.cc_channel = static_cast<int8_t>(selection & 0x7F) - 8; // outside 1-4 too
    size_t at = 1;
    if (selection & 0x80)
    {
        Cc608Decoder& d = state->cc608[selection & 1];
        d.m_FieldChannel = 1 + (selection >> 1 & 1);
        for (; at + 1 < size; at += 2)
            d.DecodePair(data[at], data[at + 1]);
    }
    while (at + 2 <= size)
    {
        AncPacketRecord r{};
        r.did = 0x61;
        r.sdid = data[at] & 1 ? 0x01 : 0x02;
        const int count = data[at + 1];
        at += 2;
        const int present = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), (size - at) / 2));
        r.words[3] = 0x61;
        r.words[4] = static_cast<uint16_t>(r.sdid);
        r.words[5] = static_cast<uint16_t>(present);
        std::memcpy(r.words + kAncHeaderWords, data + at, static_cast<size_t>(present) * 2);
        at += static_cast<size_t>(present) * 2;
        DecodeAncPacket(b, b.Anc(), r);
    }
    for (int d = 0; d < 2; ++d)
        CopyCaptionText(b.stream_mirror.caption_output[d], state->cc608[d], b.cc_channel);
    for (int decoder : {0, 1, -1})
    {
        ClearInfoText(*column);
        b.stream_mirror.ribbon_category = selection % 11;
        WriteClosedCaptionInfo(b, *column, decoder);
    }
    return 0;
}
