/*
 * Turns the raw audio words of a received frame into filtered samples and a list of services.
 * Execute gathers the channels and services, then runs CollectStatus and BuildServices in that
 * order. CollectOne must read a channel's words before Filter, which shifts away the flag bits it
 * depends on. BuildServices then works from the status and sample counts those two left behind,
 * and falls back on the ANC group state where a channel has no valid status.
 */
#include "matrix/MxActionAudioPostProc.h"

#include <algorithm>
#include <bit>

#include <kvapi/KvMxAudioChannel.h>

#include "frame/IMxFrame.h"
#include "frame/MxAncParser.h"
#include "frame/MxFrameData.h"
#include "matrix/IMxAncContexts.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

namespace {

constexpr uint32_t kZ = 1u << 3;  // block start (the preamble Z)
constexpr uint32_t kC = 1u << 30; // channel-status bit

// Block start of the channel's status, or -1 when none was found or it restarted.
int CollectOne(KvMxAudioChannel& ch, int pairStart, bool hd)
{
    // Bytes are stored as they fill, so m_Bytes may hold part of a block; m_Valid is what says a
    // full block of 192 bits (24 bytes) was read.
    KvMxAudioChannelStatus& st = ch.m_Status;
    st.m_Valid = false;
    int i = 0;
    uint8_t byte = 0;
    int c = pairStart;
    const int n = ch.m_pBuf == nullptr ? 0 : std::min(ch.m_NumValid, ch.m_BufSize);
    for (int j = 0; j < n && i < 192; ++j) {
        const uint32_t w = ch.m_pBuf[j];
        bool z = (w & kZ) != 0;
        // If the even channel's block began at word 5, the odd channel's word 5 counts as a start
        // even without its own Z bit.
        if (c != -1 && j == c && !z && hd)
            z = true; // an odd channel's block starts with its pair's
        if (i == 0) {
            if (!z)
                continue;
            byte = 0;
            c = j;
        } else if (z) {
            // A block start before 192 bits discards what was gathered, and this same word becomes
            // bit 0 of the new block. The start stays -1 from here, so the odd partner is given no
            // position by this channel.
            byte = 0;
            c = -1;
            i = 0;
        }
        // Bits fill each byte from the top: bit 0 of the block lands in byte 0 as 0x80, bit 9 in
        // byte 1 as 0x40.
        if (w & kC)
            byte = static_cast<uint8_t>(byte | (1u << (7 - i % 8)));
        if (i % 8 == 7) {
            st.m_Bytes[i / 8] = byte;
            byte = 0;
        }
        ++i;
    }
    if (i == 192)
        st.m_Valid = true;
    return c;
}

void Filter(KvMxAudioChannel& ch)
{
    // Mode 1 leaves the words as received, flag bits included.
    const int m = ch.m_Mode;
    if (m == 1)
        return;
    // A channel without a valid status counts as PCM, so mode 0 keeps it and mode 2 drops it.
    bool pcm = true;
    if (ch.m_Status.m_Valid)
        (void)ch.m_Status.IsLinearPcm(pcm);
    const bool keep = (m == 0 && pcm) || (m == 2 && !pcm);
    if (!keep) {
        ch.m_NumValid = 0;
        return;
    }
    const int n = ch.m_pBuf == nullptr ? 0 : std::min(ch.m_NumValid, ch.m_BufSize);
    // The mask clears the low four bits and the shift pushes out the top four, leaving the 24
    // sample bits left-aligned: 0x41234568 becomes 0x12345600.
    for (int j = 0; j < n; ++j)
        ch.m_pBuf[j] = (ch.m_pBuf[j] & 0xFFFFFFF0u) << 4;
}

// The nibble is the top half of status byte 1 as CollectOne packs it: a byte of 0x40 gives 4,
// hence mode 3 with two channels. The channel count decides how many channels BuildServices joins.
void ModeOf(int nibble, int& mode, int& channels)
{
    switch (nibble) {
    case 0: case 1: case 3: mode = 2; channels = 2; break;
    case 2: case 7: mode = 1; channels = 1; break;
    case 4: case 8: case 9: mode = 3; channels = 2; break;
    default: mode = 0; channels = 1; break;
    }
}

const MxAncAudioGroupState* FromContexts(void* ctx, int link, int group)
{
    // The void pointer must have been made from an IMxAncContexts pointer, as Execute does; one
    // made from the frame pointer could not be cast back this way.
    auto* contexts = static_cast<IMxAncContexts*>(ctx);
    MxAncParseContext* pc = contexts->GetParseContext(link);
    if (pc == nullptr || group < 0 || group >= static_cast<int>(pc->m_Groups.size()))
        return nullptr;
    return &pc->m_Groups[static_cast<size_t>(group)];
}

} // namespace

void MxActionAudioPostProc::CollectStatus(const std::vector<KvMxAudioChannel*>& channels, bool hd)
{
    int prevStart = -1;
    int prevIndex = -2;
    for (size_t k = 0; k < channels.size(); ++k) {
        KvMxAudioChannel* ch = channels[k];
        // A gap breaks the pairing, so an odd channel after a null entry has to find its own block
        // start.
        if (ch == nullptr) {
            prevIndex = -2;
            continue;
        }
        const int index = static_cast<int>(k);
        const int pairStart = (index % 2 == 1 && prevIndex == index - 1) ? prevStart : -1;
        prevStart = CollectOne(*ch, pairStart, hd);
        prevIndex = index;
        Filter(*ch);
    }
}

void MxActionAudioPostProc::BuildServices(const std::vector<KvMxAudioChannel*>& channels,
                                          std::vector<KvMxAudioService*>& services, const MxFramePropsSdi& props,
                                          int fallbackCadencePos, GroupLookup lookup, void* ctx)
{
    const int numChannels = static_cast<int>(channels.size());
    // Channels are numbered across the links. With 16 per link, channel 21 belongs to link 1,
    // group 1.
    const int perLink = props.GetNumAudioChannels() > 0 ? props.GetNumAudioChannels() : 16;
    const int cadenceLen = static_cast<int>(props.GetAudioCadence().size());
    const bool hd = props.IsHd();
    for (int i = 0; i < numChannels; ++i) {
        KvMxAudioChannel* ch = channels[static_cast<size_t>(i)];
        if (ch == nullptr)
            continue;
        if (!ch->m_Valid) {
            ch->m_Service = -1;
            continue;
        }
        if (i >= static_cast<int>(services.size()) || services[static_cast<size_t>(i)] == nullptr)
            continue;
        KvMxAudioService& s = *services[static_cast<size_t>(i)];
        s.m_Present = false;
        s.m_Channels.assign(1, i);
        ch->m_Service = i;
        s.m_NumSamples = ch->m_NumValid;

        const MxAncAudioGroupState* group =
            lookup != nullptr ? lookup(ctx, i / perLink, (i % perLink) / 4) : nullptr;
        const bool groupValid = group != nullptr && group->m_ControlSeen != 0;
        int pos = fallbackCadencePos;
        // A frame number from the group's control data wins when it lies within the cadence;
        // otherwise the group's own cadence position is used. The caller's fallback serves only
        // channels without group state.
        if (group != nullptr)
            pos = (groupValid && group->m_FrameNumber >= 1 && group->m_FrameNumber <= cadenceLen)
                      ? group->m_FrameNumber
                      : group->m_CadencePosition;
        // Two positions fold into one for level B: 1 and 2 give 1, 3 and 4 give 2.
        if (props.IsLevelB())
            pos = (pos - 1) / 2 + 1;
        s.m_CadencePos = pos;

        int wanted = 2;
        if (ch->m_Status.m_Valid) {
            bool pcm = true;
            (void)ch->m_Status.IsLinearPcm(pcm);
            s.m_NonPcm = !pcm;
            int rate = 48000;
            // When the status yields no rate, the service keeps the rate it already had.
            if (KvapiSucceeded(ch->m_Status.GetSampleRate(rate)))
                s.m_SampleRate = rate;
            int bits = -1, aux = 0;
            if (pcm)
                (void)ch->m_Status.GetWordLength(bits, aux);
            s.m_WordLength = pcm ? bits : -1;
            ModeOf(ch->m_Status.m_Bytes[1] >> 4, s.m_ChannelMode, wanted);
        } else {
            s.m_NonPcm = false;
            s.m_WordLength = hd ? 24 : 20;
            if (groupValid) {
                s.m_SampleRate = group->m_SampleRate > 0 ? group->m_SampleRate : 48000;
                // Active bits 0011 ask for two channels. With no active bits wanted is 0, which
                // the one-channel list cannot match, so the service ends up not present.
                wanted = std::popcount(static_cast<unsigned>(group->m_ActiveChannels & 0xF));
                s.m_ChannelMode = wanted == 1 ? 1 : 2;
            } else {
                s.m_SampleRate = 48000;
                wanted = 2;
                s.m_ChannelMode = 2;
            }
        }
        // The join ends at the frame's last channel: a status announcing more channels than follow
        // leaves the service incomplete.
        while (static_cast<int>(s.m_Channels.size()) < wanted && i + 1 < numChannels) {
            // Moving the outer index means a joined channel does not start a service of its own.
            ++i;
            KvMxAudioChannel* next = channels[static_cast<size_t>(i)];
            if (next != nullptr) {
                // The index has moved on, so the service number is taken from the first channel in
                // the list.
                next->m_Service = static_cast<int>(s.m_Channels.front());
                s.m_NumSamples += next->m_NumValid;
            }
            s.m_Channels.push_back(i);
        }
        s.m_Present = static_cast<int>(s.m_Channels.size()) == wanted;
    }
}

KVAPI_RESULT MxActionAudioPostProc::Execute(IMxFrame* frame, bool ok)
{
    if (frame == nullptr) {
        m_Result = KVAPI_E_INTERNAL;
        SetDone();
        return KVAPI_OK;
    }
    if (!ok) {
        frame->m_AudioValid = false;
        m_Result = KVAPI_E_INVALID_BUF;
        SetDone();
        return KVAPI_OK;
    }
    std::vector<KvMxAudioChannel*>& channels = m_Channels;
    channels.clear();
    // A missing buffer still takes a null slot, because the position in the list is the channel
    // number used for pairing, link and group.
    if (frame->m_pCommon != nullptr)
        for (MxDataBufAudio* b : frame->m_pCommon->m_AudioBufs)
            channels.push_back(b != nullptr ? b->GetChannel() : nullptr);
    std::vector<KvMxAudioService*>& services = m_Services;
    services.clear();
    for (KvMxAudioService& s : frame->m_AudioServices)
        services.push_back(&s);
    const MxFramePropsSdi& props = frame->m_Props.GetFrameProps();
    CollectStatus(channels, props.IsHd());
    auto* contexts = dynamic_cast<IMxAncContexts*>(frame);
    BuildServices(channels, services, props, frame->GetAudioCadencePos(), contexts != nullptr ? &FromContexts : nullptr,
                  contexts);
    m_Result = KVAPI_OK;
    SetDone();
    return KVAPI_OK;
}

} // namespace Hlm1_0
