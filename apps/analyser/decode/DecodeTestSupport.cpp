/*
 * Builds ancillary data for the decoder tests without any hardware. RawTestFrame sets up an
 * analysis buffer over a frame of plain words, into which packets are then written at a chosen
 * line and position with preamble, parity and checksum. ListedAncFrame works a level higher and
 * answers packet queries from a list filled beforehand, while FindAncRecord looks up a packet in a
 * frame's records.
 */
#include "decode/DecodeTestSupport.h"

#include <bitset>
#include <cstring>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisGeometry.h"

// The first match wins and null means there is none. The pointer leads into info and is good only
// as long as that is.
const AncPacketRecord* FindAncRecord(const AncFrameInfo& info, int did, int sdid)
{
    for (int i = 0; i < info.packet_count; ++i)
        if (info.packets[i].did == did && info.packets[i].sdid == sdid)
            return &info.packets[i];
    return nullptr;
}

// Bit 8 makes the parity of the low eight bits even and bit 9 is its inverse: 0x61 has three ones
// and becomes 0x161, 0x03 has two and becomes 0x203.
uint16_t AncWord(int value)
{
    const int v = value & 0xFF;
    const int p = static_cast<int>(std::bitset<8>(static_cast<unsigned>(v)).count() & 1);
    return static_cast<uint16_t>(v | p << 8 | (p ^ 1) << 9);
}

RawTestFrame::RawTestFrame(int vidStd) : buffer(std::make_unique<AnalysisBuffer>()), shownStorage(std::make_unique<AncFrameInfo>())
{
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(vidStd, info);
    AnalysisBuffer& b = *buffer;
    b.video_info = info;
    SetAnalysisGeometry(b, info, 1);
    b.format_index = VidStd2FormatIndex(vidStd);
    b.total_lines = info.m_NumLines;
    b.interlaced = info.m_IsInterlaced ? 1 : 0;
    b.two_streams = info.m_IsHd ? 1 : 0;
    words.assign(static_cast<size_t>(info.m_NumSymsPerFrame), 0x040);
    // The buffer refers to this storage directly, so words must not be resized from here on.
    b.samples = words.data();
    b.sample_bytes = static_cast<int32_t>(words.size() * 2);
    // With a step of 2, a packet takes every other word and the stream number says which of the
    // two it starts on.
    step = b.format_index > 2 ? 2 : 1;
    lineLength = info.m_NumSymsPerLine;
    b.audio_capacity = kAudioCapacitySamples;
    for (auto& a : b.audio)
        a = std::make_unique<int16_t[]>(kAudioCapacitySamples);
    b.audio_meters = &meters;
    std::memset(shownStorage.get(), 0, sizeof(AncFrameInfo));
    shown = shownStorage.get();
    b.shown_anc_info = shown;
    // These pointers lead into the zeroed AncFrameInfo, so what is accumulated through the buffer
    // can be read back from shown.
    b.anc_statistics = &shown->statistics;
    b.anc_types = &shown->accumulating_types;
    b.shown_anc_types = &shown->shown_types;
    b.dolby_metadata = shown->dolby_metadata;
    shown->accumulating_types.period = 50;
}

// Lines count from 1 and `at` counts positions of step words. The answer is the next free
// position, so packets can be written back to back. Nothing is checked against the line length;
// the caller has to leave room.
int RawTestFrame::WritePacket(int line, int at, int stream, int did, int sdid, const std::vector<int>& udw)
{
    uint16_t* w = words.data() + static_cast<size_t>(line - 1) * static_cast<size_t>(lineLength) + stream;
    int pos = at;
    auto put = [&](int v) {
        w[pos * step] = static_cast<uint16_t>(v);
        ++pos;
    };
    put(0x000);
    put(0x3FF);
    put(0x3FF);
    int sum = 0;
    auto putSum = [&](uint16_t v) {
        put(v);
        sum += v & 0x1FF;
    };
    putSum(AncWord(did));
    putSum(AncWord(sdid));
    putSum(AncWord(static_cast<int>(udw.size())));
    // User words go in with all ten bits as given and get no parity here.
    for (int v : udw)
        putSum(static_cast<uint16_t>(v & 0x3FF));
    sum &= 0x1FF;
    // The checksum is the nine-bit sum from the DID to the last user word, and bit 9 is the
    // inverse of bit 8. DID 0x61, SDID 0x02 and no user words add up to 0x063, written as 0x263.
    put(sum | ((~sum >> 8) & 1) << 9);
    return pos;
}

int RawTestFrame::WriteAudioPacket(int line, int at, int group, const int32_t* samples, int channels, bool z,
                                   const bool* c)
{
    std::vector<int> udw;
    if (step == 2)
    {
        // ST 299: two clock words, four words per channel, six ECC words.
        udw = {0x200, 0x200};
        // All four channels are present in the packet, those from `channels` up as silence. If c
        // is given it needs four entries here.
        for (int k = 0; k < 4; ++k)
        {
            const uint32_t s = static_cast<uint32_t>(k < channels ? samples[k] : 0);
            const int cb = c != nullptr && c[k] ? 1 : 0;
            // The 24 bits are spread as 4, 8, 8 and 4, lowest first: 0x123456 gives 0x60, 0x45,
            // 0x23 and 0x01 before the flags.
            udw.push_back(static_cast<int>(((z && k % 2 == 0) ? 8 : 0) | (s & 0xF) << 4));
            udw.push_back(static_cast<int>((s >> 4) & 0xFF));
            udw.push_back(static_cast<int>((s >> 12) & 0xFF));
            udw.push_back(static_cast<int>(((s >> 20) & 0xF) | cb << 6));
        }
        for (int k = 0; k < 6; ++k)
            udw.push_back(0);
        return WritePacket(line, at, 0, 0xE7 - group, 1, udw);
    }
    // ST 272: three words per sample: Z, channel, 20 bits, C.
    for (int k = 0; k < channels; ++k)
    {
        const uint32_t s = static_cast<uint32_t>(samples[k]);
        const int cb = c != nullptr && c[k] ? 1 : 0;
        // The 20 bits are spread as 6, 9 and 5, lowest first, with the channel number in bits 1
        // and 2. Z is set only on the first channel of a pair.
        udw.push_back(static_cast<int>(((z && k % 2 == 0) ? 1 : 0) | k << 1 | (s & 0x3F) << 3));
        udw.push_back(static_cast<int>((s >> 6) & 0x1FF));
        udw.push_back(static_cast<int>(((s >> 15) & 0x1F) | cb << 7));
    }
    const int dids[4] = {0xFF, 0xFD, 0xFB, 0xF9};
    return WritePacket(line, at, 0, dids[group], 0x101, udw);
}

void ListedAncFrame::Add(int did, int sdid, int line, int kind, int stream, int link, const std::vector<int>& udw)
{
    Entry e;
    e.packet.m_Did = did;
    e.packet.m_Sdid = sdid;
    e.packet.m_Line = line;
    e.packet.m_NumUserWords = static_cast<int>(udw.size());
    e.udw.assign(udw.begin(), udw.end());
    e.kind = kind;
    e.stream = stream;
    e.link = link;
    entries.push_back(std::move(e));
}

KVAPI_RESULT ListedAncFrame::AncGetPacket(int did, int sdid, KvMxAncPacket* packets, int& count, int kinds, int stream,
                                          int link, int, int)
{
    ++calls;
    if (fail != KVAPI_OK)
        return fail;
    int n = 0;
    for (Entry& e : entries)
    {
        // -1 matches any DID, SDID or stream, kinds is a mask, and the link has to be equal.
        if ((did != -1 && e.packet.m_Did != did) || (sdid != -1 && e.packet.m_Sdid != sdid) || !(kinds & e.kind) ||
            (stream != -1 && e.stream != stream) || e.link != link)
            continue;
        // Without an array the matches are only counted. With one, count is its capacity on entry
        // and the number stored on return: three matches and room for two give 2.
        if (packets != nullptr)
        {
            if (n >= count)
                break;
            packets[n] = e.packet;
            // Points at the entry's own words, so the caller gets no copy and the list must
            // outlive the use.
            packets[n].m_pUserWords = e.udw.data();
        }
        ++n;
    }
    count = n;
    return KVAPI_OK;
}
