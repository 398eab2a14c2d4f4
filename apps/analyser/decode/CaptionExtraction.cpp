/*
 * Turns caption packets into the text shown for the selected caption channel. Both packet forms
 * are reduced to triplets of a marker byte and two caption bytes, which are fed to a CEA-608
 * decoder whose displayed memory is then copied to the output. Each form has its own decoder and
 * output, so the two never mix. A change of the selected channel clears output and decoder memory
 * before the new packet is decoded.
 */
#include "decode/CaptionExtraction.h"

#include <algorithm>
#include <cstring>

#include "decode/AncDecoderState.h"
#include "engine/AnalysisBuffer.h"

namespace
{

// Bytes before the first section; also the smallest packet length accepted without a fault.
constexpr int kCdpHeaderBytes = 7;

CaptionOutput& OutputOf(AnalysisBuffer& buffer, int decoder)
{
    return buffer.stream_mirror.caption_output[decoder & 1];
}

} // namespace

// Values outside 1 to 4 fall back to channel 1, so the code below can rely on that range.
int CaptionChannel(int ccChannel)
{
    return ccChannel >= 1 && ccChannel <= 4 ? ccChannel : 1;
}

// Walks the sections of a CDP and returns the number of bytes stored in out, a multiple of three.
// Damage is counted in faults, and triplets collected before it are kept.
size_t ParseCdpTriplets(const uint16_t* udw, int dataCount, AncDecodeFaults& faults, uint8_t* out, size_t room)
{
    auto byte = [&](int i) { return static_cast<int>(udw[i] & 0xFF); };
    if (dataCount < 2 || byte(0) != 0x96 || byte(1) != 0x69)
    {
        faults.Add(AncDecodeFault::CdpIdentifier);
        return 0;
    }
    if (dataCount < kCdpHeaderBytes)
    {
        faults.Add(AncDecodeFault::CdpLength);
        return 0;
    }
    int limit = byte(2);
    if (limit > dataCount || limit < kCdpHeaderBytes)
    {
        // The sections are read only as far as the packet holds them.
        faults.Add(AncDecodeFault::CdpLength);
        // A cdp_length of 80 in a packet of 60 words gives limit 60; a length of 3 is raised to 7,
        // so no section is read.
        limit = std::min(std::max(limit, kCdpHeaderBytes), dataCount);
    }
    size_t stored = 0;
    bool footer = false;
    int pos = kCdpHeaderBytes;
    while (pos < limit && !footer)
    {
        const int id = byte(pos);
        if (id == 0x71)
        {
            // Time code: skipped.
            if (pos + 5 > limit)
            {
                faults.Add(AncDecodeFault::CdpSection);
                break;
            }
            pos += 5;
        }
        else if (id == 0x72)
        {
            if (pos + 2 > limit)
            {
                faults.Add(AncDecodeFault::CdpSection);
                break;
            }
            const int count = byte(pos + 1) & 0x1F;
            int present = count;
            if (pos + 2 + 3 * count > limit)
            {
                faults.Add(AncDecodeFault::CdpCcCount);
                // Keeps the whole triplets that fit: with pos 12, limit 40 and a count of 20, (40
                // - 12 - 2) / 3 = 8 are read.
                present = (limit - pos - 2) / 3;
            }
            for (int t = 0; t < present; ++t)
            {
                const int at = pos + 2 + 3 * t;
                // Only CEA-608 pairs are taken: marker bits set and type 0 or 1 (the 0xFA and up of
                // the caption data; DTVCC and padding types are skipped by the field test).
                if (byte(at) < 0xFA || stored + 3 > room)
                    continue;
                out[stored++] = static_cast<uint8_t>(byte(at));
                out[stored++] = static_cast<uint8_t>(byte(at + 1));
                out[stored++] = static_cast<uint8_t>(byte(at + 2));
            }
            if (present < count)
                break;
            pos += 2 + 3 * count;
        }
        else if (id == 0x73)
        {
            // Service information: skipped by its count.
            if (pos + 2 > limit || pos + 2 + 7 * (byte(pos + 1) & 0x0F) > limit)
            {
                faults.Add(AncDecodeFault::CdpSection);
                break;
            }
            pos += 2 + 7 * (byte(pos + 1) & 0x0F);
        }
        else if (id == 0x74)
        {
            if (pos + 4 > limit)
            {
                faults.Add(AncDecodeFault::CdpSection);
                break;
            }
            // The sum runs from the first identifier byte to the fourth footer byte, the checksum
            // itself included.
            int sum = 0;
            for (int i = 0; i < pos + 4; ++i)
                sum += byte(i);
            if (sum % 256 != 0)
                faults.Add(AncDecodeFault::CdpChecksum);
            footer = true;
        }
        else
        {
            faults.Add(AncDecodeFault::CdpSection);
            break;
        }
    }
    // Reached when the sections end at the limit without a footer. Each break above leaves pos
    // below the limit, so its fault is not counted a second time.
    if (!footer && pos >= limit)
        faults.Add(AncDecodeFault::CdpSection);
    return stored;
}

// Channels 1 and 2 travel in field 0, channels 3 and 4 in field 1, where the decoder knows them as
// 1 and 2. Pairs of the other field are skipped. The result is that of the last pair decoded, or 0
// if there was none.
int FeedCaptionTriplets(const uint8_t* triplets, size_t length, int selection, Cc608Decoder& decoder)
{
    const int channel = CaptionChannel(selection);
    int wrote = 0;
    for (size_t i = 0; i + 3 <= length; i += 3)
    {
        const int field = triplets[i] & 3;
        if (field == 0 && channel <= 2)
            decoder.m_FieldChannel = channel;
        else if (field == 1 && channel >= 3)
            decoder.m_FieldChannel = channel - 2;
        else
            continue;
        wrote = decoder.DecodePair(triplets[i + 1], triplets[i + 2]);
    }
    return wrote;
}

// A selection of -1 wipes the text and returns without setting updated.
void CopyCaptionText(CaptionOutput& output, const Cc608Decoder& decoder, int selection)
{
    if (selection == -1)
    {
        std::memset(output.row_used, 0, sizeof output.row_used);
        std::memset(output.rows, 0, sizeof output.rows);
        return;
    }
    const CaptionMemory& m = decoder.Displayed();
    // Channels 1 and 3 become 1, channels 2 and 4 become 2, the numbering m_AcceptedChannel is
    // compared in.
    const int within = CaptionChannel(selection) % 2 == 1 ? 1 : 2;
    for (int r = 0; r < kCaptionRows; ++r)
    {
        output.row_used[r] = m.row_used[r];
        if (!m.row_used[r] || decoder.m_AcceptedChannel != within)
            continue;
        for (int col = 0; col < kCaptionColumns; ++col)
            if (m.characters[r][col] >= 0x20)
                output.rows[r][col] = m.characters[r][col];
    }
    output.updated = 1;
}

int ExtractCaptions(AnalysisBuffer& buffer, AncDecoderState& state, const AncPacketRecord& record, int decoder)
{
    const int d = decoder & 1;
    Cc608Decoder& dec = state.cc608[d];
    CaptionOutput& output = OutputOf(buffer, d);
    const int selection = CaptionChannel(buffer.cc_channel);
    // Has to precede decoding, or text of the old channel would stay mixed with the new one.
    if (selection != dec.m_Selected)
    {
        CopyCaptionText(output, dec, -1);
        dec.ClearMemory(0);
        dec.ClearMemory(1);
        dec.m_Selected = selection;
    }
    output.present = 1;
    const int count = std::min(record.DataCount(), kAncUserWordSlots);
    const uint16_t* udw = record.UserWords();
    if (d == 1)
    {
        // The 5-bit count allows 31 triplets, 93 bytes, so one full section fits; the room test
        // drops what further sections would add.
        uint8_t triplets[3 * 32];
        const size_t n = ParseCdpTriplets(udw, count, state.faults, triplets, sizeof triplets);
        FeedCaptionTriplets(triplets, n, selection, dec);
        CopyCaptionText(output, dec, selection);
        return 0;
    }
    if (count < 3)
    {
        state.faults.Add(AncDecodeFault::CaptionSdShort);
        return 0;
    }
    // Field 1, line 21 only: field-2 pairs come in CDPs.
    if ((udw[0] & 0xFF) != 0x8C)
        return 0;
    // 0xFC marks field 0, so with channel 3 or 4 selected this pair is not decoded.
    const uint8_t triplet[3] = {0xFC, static_cast<uint8_t>(udw[1] & 0xFF), static_cast<uint8_t>(udw[2] & 0xFF)};
    FeedCaptionTriplets(triplet, 3, selection, dec);
    CopyCaptionText(output, dec, selection);
    return 0;
}

int ExtractCaptions(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record)
{
    (void)info;
    if (buffer.decoders == nullptr)
        return 0;
    // SDID 0x01 picks decoder 1, the CDP path; any other SDID takes the short ST 334 form.
    return ExtractCaptions(buffer, *buffer.decoders, record, (record.sdid & 0xFF) == 0x01 ? 1 : 0);
}
