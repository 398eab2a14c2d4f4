/*
 * Fills an analysis buffer with 16-bit audio, channel status, meter levels and loudness for one
 * frame. ProcessFrameAudio drives it: samples come either ready-made from a Matrix frame or,
 * without one, from the audio packets embedded in the raw words, group by group. Channel status is
 * gathered bit by bit next to the samples, packed into bytes at the end of a group and then split
 * into fields. Levels and loudness read the finished sample arrays, so they must run after
 * extraction. Peak hold and decay live in the AudioMeterState and carry over from frame to frame.
 */
#include "decode/FrameAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/AncCollection.h"
#include "decode/AudioMeters.h"
#include "engine/AnalysisBuffer.h"

namespace {

constexpr int kMaxSearchWidth = 2640;
// An HD frame with no packet of the wanted group in its first 50 lines is taken to have none,
// which saves scanning the rest.
constexpr int kHdGiveUpLines = 50;
// Compared with the whole 10-bit word, so the parity bits are part of these values; the HD list
// below holds bare 8-bit DIDs.
constexpr int kSdDidWords[4] = {0x2FF, 0x1FD, 0x1FB, 0x2F9};
constexpr int kHdDids[4] = {0xE7, 0xE6, 0xE5, 0xE4};
// RMS of a sine that peaks at 32767: 32767 / sqrt(2) is about 23170. This is the 0 dB point of the
// meter.
constexpr double kFullScaleSineRms = 23170.0;
// An RMS under this reads as -60 dB; at this value the formula still gives about -52.6 dB.
constexpr double kFloorRms = 54.12;
// Longest integration the meter accepts, in ms; the setting comes from another process.
constexpr int kMaxIntegrationMs = 60000;

// The upper limit is what the 16-bit audio_counts can hold; a negative capacity becomes 0, so
// nothing is written.
int Capacity(const AnalysisBuffer& b)
{
    return std::clamp(b.audio_capacity, 0, 32767);
}

// Reverses the bit order by swapping nibbles, then pairs, then neighbours: 0x01 becomes 0x10,
// 0x40, 0x80.
uint8_t Mirror8(uint8_t v)
{
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// Mirrors the bits inside each byte but keeps the byte order, with bytes[0] in the top eight bits.
uint32_t MirroredWord(const uint8_t* bytes)
{
    return static_cast<uint32_t>(Mirror8(bytes[0])) << 24 | static_cast<uint32_t>(Mirror8(bytes[1])) << 16 |
           static_cast<uint32_t>(Mirror8(bytes[2])) << 8 | Mirror8(bytes[3]);
}

// audio_counts is both the number of samples stored and the next write position. The value must
// already be scaled to 16 bits, as the cast would cut higher bits off.
void Append(AnalysisBuffer& b, int channel, int32_t value, int capacity)
{
    int16_t* dst = b.audio[channel].get();
    if (dst == nullptr || b.audio_counts[channel] >= capacity)
        return; // beyond the frame's capacity: dropped
    dst[b.audio_counts[channel]++] = static_cast<int16_t>(value);
}

// Copies the whole table, not one group, so it has to follow the decoding of the status fields.
void PublishChannelStatus(AnalysisBuffer& b)
{
    std::memcpy(b.stream_mirror.aes_channel_status, b.aes_status, sizeof(b.aes_status));
}

} // namespace

int ProcessFrameAudio(AnalysisBuffer& buffer, KvMxFrame* frame)
{
    // Down while the arrays are rebuilt; it goes up again only after the levels and loudness are
    // done.
    buffer.audio_ready = 0;
    if (frame != nullptr)
        TakeFrameAudio(*frame, buffer);
    else
        for (int g = 0; g < 4; ++g)
            ExtractEmbeddedAudio(buffer, g);
    for (int c = 0; c < kAudioChannels; ++c)
        ComputePeakLevels(buffer, c);
    if (AudioMeterState* m = buffer.audio_meters)
    {
        // Made on first use. Creation may leave it null, hence the second test.
        if (!m->loudness)
            m->loudness = MakeLoudnessMeter();
        if (m->loudness)
        {
            // A changed restart value resets the meter before this frame is fed, so the frame's
            // samples fall after the reset.
            if (m->loudness->ResetValue() != buffer.stream_mirror.loudness_restart)
                m->loudness->Reset(buffer);
            m->loudness->Feed(buffer);
        }
        // A borrowed pointer: the AudioMeterState keeps ownership.
        buffer.loudness_meter = m->loudness.get();
    }
    buffer.audio_ready = 1;
    return 0;
}

void TakeFrameAudio(KvMxFrame& frame, AnalysisBuffer& buffer)
{
    const int capacity = Capacity(buffer);
    // A frame without audio leaves no channel holding an earlier frame's samples.
    const int channels = frame.m_AudioValid ? std::min<int>(kAudioChannels, static_cast<int>(frame.m_AudioChannels.size())) : 0;
    for (int c = 0; c < kAudioChannels; ++c)
    {
        if (int16_t* dst = buffer.audio[c].get())
            std::memset(dst, 0, static_cast<size_t>(capacity) * sizeof(int16_t));
        buffer.audio_counts[c] = 0;
        AesChannelStatus& st = buffer.aes_status[c];
        if (c >= channels)
        {
            // Only the active mark is cleared; the status bytes and fields keep their last values.
            st.active = 0;
            continue;
        }
        const KvMxAudioChannel& ch = frame.m_AudioChannels[static_cast<size_t>(c)];
        int n = 0;
        if (ch.m_Valid && ch.m_pBuf != nullptr && buffer.audio[c] && ch.m_NumValid > 0)
        {
            // The smallest of valid samples, buffer size and capacity bounds both the read and the
            // write; a negative buffer size counts as 0.
            n = std::min({ch.m_NumValid, std::max(ch.m_BufSize, 0), capacity});
            int16_t* dst = buffer.audio[c].get();
            // Subframe words: audio in bits 4-27; its upper 16 bits are bits 12-27.
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<int16_t>(static_cast<uint16_t>(ch.m_pBuf[i] >> 12));
            std::memcpy(st.status_bytes, ch.m_Status.m_Bytes, sizeof(st.status_bytes));
            DecodeChannelStatus(st);
        }
        buffer.audio_counts[c] = static_cast<int16_t>(n);
        st.active = n > 0 ? 1 : 0;
    }
    PublishChannelStatus(buffer);
}

// Answers the offset of the DID word from lineStart, -1 when the range has no such packet, or -2
// when the frame's words run out. A flag at words 4 to 6 answers 7.
int FindAudioPacket(int didWord, const uint16_t* lineStart, const uint16_t* lineEnd, const uint16_t* frameEnd)
{
    const uint16_t* limit = std::min(lineEnd, frameEnd);
    for (const uint16_t* p = lineStart; p < limit; ++p)
    {
        // Keeps p[3] inside the frame. The test uses frameEnd, not lineEnd, so a flag near the end
        // of the range may have its DID just beyond it.
        if (frameEnd - p <= 3)
            return -2;
        if (p[0] == 0x000 && p[1] == 0x3FF && p[2] == 0x3FF && p[3] == didWord)
            return static_cast<int>(p + 3 - lineStart);
    }
    return lineEnd >= frameEnd ? -2 : -1;
}

// Unpacks one sample and its C and Z bits, and advances that channel's status block. Answers the
// channel within the group, or -1 for a bad group or channel. `status` must point to the table of
// all 16 channels, not to the group's part.
int DecodeAudioSample(const uint16_t* w, AesChannelStatus* status, bool hd, int group, int packetChannel,
                      int32_t& sample)
{
    int z, channel, c;
    if (hd)
    {
        z = (w[0] >> 3) & 1;
        // Four pieces of 4, 8, 8 and 4 bits, lowest first: nibble 6, bytes 0x45 and 0x23, nibble 1
        // give 0x123456.
        sample = ((w[0] >> 4) & 0xF) | (w[1] & 0xFF) << 4 | (w[2] & 0xFF) << 12 | (w[3] & 0xF) << 20;
        c = (w[3] >> 6) & 1;
        channel = packetChannel;
    }
    else
    {
        z = w[0] & 1;
        channel = (w[0] >> 1) & 3;
        // Pieces of 6, 9 and 5 bits, lowest first, make 20.
        sample = ((w[0] >> 3) & 0x3F) | (w[1] & 0x1FF) << 6 | (w[2] & 0x1F) << 15;
        c = (w[2] >> 7) & 1;
    }
    // Samples carry two's complement in 24 (HD) or 20 (SD) bits.
    const int bits = hd ? 24 : 20;
    // Moves the sign bit to bit 31 and shifts back arithmetically: 20-bit 0x80000 becomes -524288.
    sample = static_cast<int32_t>(static_cast<uint32_t>(sample) << (32 - bits)) >> (32 - bits);
    if (channel < 0 || channel > 3 || group < 0 || group > 3)
        return -1;
    const int ch = channel + 4 * group;
    // Z starts a new status block for this channel and the next one; the limit keeps ch + 1 inside
    // the table.
    if (z && ch < 15)
        for (int k = ch; k <= ch + 1; ++k)
        {
            // A block counts only when the next Z finds exactly 192 bits, so a frame needs two Z
            // flags 192 samples apart to yield one.
            if (status[k].bit_position == 192)
                ++status[k].complete_blocks;
            status[k].bit_position = 0;
        }
    AesChannelStatus& s = status[ch];
    // Negative means no Z has been seen in this frame yet, so the bit's place in the block is
    // unknown and it is ignored.
    if (s.bit_position >= 0)
    {
        if (s.bit_position < 192)
            s.status_bits[s.bit_position] = static_cast<uint8_t>(c);
        // A block longer than 192 frames never stands at 192 at its next start, so it does not count.
        if (s.bit_position < 0x7FFF)
            ++s.bit_position;
    }
    return channel;
}

void AssembleChannelStatus(AesChannelStatus* status, int group)
{
    if (group < 0 || group > 3)
        return;
    for (int k = 4 * group; k < 4 * group + 4; ++k)
    {
        AesChannelStatus& s = status[k];
        // Without a complete block the bytes and fields of an earlier frame stay as they are.
        if (s.complete_blocks < 1)
            continue;
        for (int i = 0; i < 24; ++i)
        {
            // The first bit received becomes the top bit: 1,0,0,0,0,0,0,1 gives 0x81, which
            // decodes as professional with sampling_frequency 1.
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b)
                v = static_cast<uint8_t>(v << 1 | (s.status_bits[8 * i + b] & 1));
            s.status_bytes[i] = v;
        }
        DecodeChannelStatus(s);
    }
}

// Expects the first transmitted bit of a byte in bit 7, as AssembleChannelStatus packs it. One
// layout is applied whatever the professional bit says.
void DecodeChannelStatus(AesChannelStatus& s)
{
    const uint8_t* b = s.status_bytes;
    s.professional = (b[0] >> 7) & 1;
    s.non_audio = (b[0] >> 6) & 1;
    s.emphasis = (b[0] >> 3) & 7;
    s.unlocked = (b[0] >> 2) & 1;
    s.sampling_frequency = b[0] & 3;
    s.channel_mode = (b[1] >> 4) & 0xF;
    s.user_bits = b[1] & 0xF;
    s.auxiliary_bits = (b[2] >> 5) & 7;
    s.word_length = (b[2] >> 2) & 7;
    s.alignment = b[2] & 3;
    s.multichannel = b[3] & 1;
    if (s.multichannel)
    {
        s.channel_number = static_cast<uint8_t>(Mirror8(b[3]) >> 4);
        s.multichannel_mode = (b[3] >> 1) & 7;
    }
    else
    {
        s.channel_number = static_cast<uint8_t>(b[3] >> 1);
        s.multichannel_mode = 0;
    }
    s.reference = (b[4] >> 6) & 3;
    s.sampling_frequency_ext = (b[4] >> 1) & 0xF;
    s.frequency_scaling = b[4] & 1;
    s.channel_origin = MirroredWord(b + 6);
    s.channel_destination = MirroredWord(b + 10);
    s.local_sample_address = MirroredWord(b + 14);
    s.time_of_day_address = MirroredWord(b + 18);
    s.reliability = b[22];
    s.crcc = b[23];
}

// Answers the sample count of the group's first channel; a bad group answers 0 and leaves the
// buffer untouched.
int ExtractEmbeddedAudio(AnalysisBuffer& b, int group)
{
    if (group < 0 || group > 3)
        return 0;
    const int capacity = Capacity(b);
    for (int k = 4 * group; k < 4 * group + 4; ++k)
    {
        if (int16_t* dst = b.audio[k].get())
            std::memset(dst, 0, static_cast<size_t>(capacity) * sizeof(int16_t));
        b.audio_counts[k] = 0;
        // Bit position and block count start afresh with each extraction, so a status block never
        // spans two frames.
        b.aes_status[k].bit_position = -1;
        b.aes_status[k].complete_blocks = 0;
    }

    const int lineLength = b.fields[0].line_length;
    const int lines = b.total_lines;
    // The smaller of what the geometry claims and what the buffer holds, in 16-bit words; 0 skips
    // both scans below.
    const int64_t frameWords = b.samples == nullptr || lineLength <= 0 || lines <= 0
                                   ? 0
                                   : std::min<int64_t>(static_cast<int64_t>(lineLength) * lines, b.sample_bytes / 2);
    // Only the start of a line, up to the blanking width, is searched for packets; their contents
    // may be read up to the line's end.
    const int width = std::clamp(std::min(b.fields[0].blanking, kMaxSearchWidth), 0, std::max(lineLength, 0));
    const uint16_t* base = b.samples;
    const uint16_t* frameEnd = base + frameWords;
    const bool sd = b.format_index <= 2;
    const int didWord = sd ? kSdDidWords[group] : kHdDids[group];

    if (frameWords > 0 && sd)
    {
        bool started = false;
        for (int li = 0; li < lines; ++li)
        {
            const uint16_t* lineStart = base + static_cast<int64_t>(li) * lineLength;
            const uint16_t* lineEnd = lineStart + lineLength;
            if (lineStart >= frameEnd)
                break;
            // Takes at most one packet of the group per line: the first match.
            const int off = FindAudioPacket(didWord, lineStart, lineStart + width, frameEnd);
            if (off == -2)
                break;
            if (off < 0)
                continue;
            started = true;
            const uint16_t* did = lineStart + off;
            const uint16_t* end = std::min(lineEnd, frameEnd);
            // The data count, two words after the DID, must still lie inside the line.
            if (end - did <= 2)
                continue;
            const int dc = did[2] & 0xFF;
            const uint16_t* udw = did + 3;
            // Only whole sample sets inside the packet and the line.
            for (int used = 0; used + 3 <= dc && udw + used + 3 <= end; used += 3)
            {
                const uint16_t w[3] = {static_cast<uint16_t>(udw[used] & 0x3FF), static_cast<uint16_t>(udw[used + 1] & 0x3FF),
                                       static_cast<uint16_t>(udw[used + 2] & 0x3FF)};
                int32_t sample = 0;
                const int ch = DecodeAudioSample(w, b.aes_status, false, group, 0, sample);
                if (ch >= 0)
                    Append(b, 4 * group + ch, sample >> 4, capacity);
            }
        }
        (void)started;
    }
    else if (frameWords > 0)
    {
        bool found = false;
        for (int li = 0; li < lines; ++li)
        {
            // Applies only until a first packet is found; after that the scan goes on to the last
            // line.
            if (!found && li >= kHdGiveUpLines)
                break;
            const uint16_t* lineStart = base + static_cast<int64_t>(li) * lineLength;
            if (lineStart >= frameEnd)
                break;
            const uint16_t* searchEnd = lineStart + width;
            const uint16_t* end = std::min(lineStart + lineLength, frameEnd);
            const uint16_t* pos = lineStart;
            bool frameDone = false;
            while (pos < searchEnd)
            {
                int did = 0, sdid = 0;
                const int off = FindAncDataFlag(did, sdid, pos, searchEnd, frameEnd, 2);
                if (off == -1)
                    break;
                if (off == -2)
                {
                    frameDone = true;
                    break;
                }
                const uint16_t* didPos = pos + off;
                // Moving on before the checks lets every `continue` below resume behind this flag,
                // so several packets on a line are found and the loop advances.
                pos = didPos;
                if (did != didWord)
                    continue;
                found = true;
                if (end - didPos <= 4)
                    continue;
                // Two streams alternate word by word, so a packet's own words are two apart: DID
                // at 0, DBN at 2, DC at 4.
                const int dc = didPos[4] & 0xFF;
                const uint16_t* udw = didPos + 6; // after DID, DBN, DC (step 2)
                for (int k = 0; k < 4; ++k)
                {
                    // Channel 1, for example, has user words 6 to 9, at raw offsets 12 to 18 from
                    // udw; channel 3 needs a data count of at least 18.
                    const int first = 2 + 4 * k; // two clock words, then four words a channel
                    if (first + 4 > dc || udw + 2 * (first + 3) >= end)
                        break;
                    const uint16_t w[4] = {static_cast<uint16_t>(udw[2 * first] & 0x3FF),
                                           static_cast<uint16_t>(udw[2 * (first + 1)] & 0x3FF),
                                           static_cast<uint16_t>(udw[2 * (first + 2)] & 0x3FF),
                                           static_cast<uint16_t>(udw[2 * (first + 3)] & 0x3FF)};
                    int32_t sample = 0;
                    const int ch = DecodeAudioSample(w, b.aes_status, true, group, k, sample);
                    if (ch >= 0)
                        Append(b, 4 * group + ch, sample >> 8, capacity);
                }
            }
            if (frameDone)
                break;
        }
    }

    // Waits for the whole frame, since a status block is spread over the packets of many lines.
    AssembleChannelStatus(b.aes_status, group);
    for (int k = 4 * group; k < 4 * group + 4; ++k)
        b.aes_status[k].active = b.audio_counts[k] > 0 ? 1 : 0;
    b.audio_last_did = didWord;
    PublishChannelStatus(b);
    return std::max<int>(b.audio_counts[4 * group], 0);
}

int ComputePeakLevels(AnalysisBuffer& b, int c)
{
    if (c < 0 || c >= kAudioChannels)
        return 0;
    AudioLevel& out = b.audio_levels[c];
    // -111 marks "not measured" and stays when the function leaves early with 0.
    out.level = -111;
    out.db = -111.0;
    out.rms = -111.0;
    const int count = std::min<int>(b.audio_counts[c], Capacity(b));
    const int16_t* samples = b.audio[c].get();
    AudioMeterState* m = b.audio_meters;
    if (count <= 0 || samples == nullptr || m == nullptr)
        return 0;

    int ms = b.peak_integration_time;
    if (ms <= 0)
        ms = 10;
    ms = std::min(ms, kMaxIntegrationMs);
    // 48 samples per millisecond, so 48 kHz is assumed: 10 ms is 480 samples.
    const int blockLength = ms * 48;
    // A remainder shorter than a block is not measured. 1920 samples make four blocks of 10 ms,
    // but none of 50 ms, which leaves the RMS at 0.
    const int blocks = count / blockLength;
    double d = 0.0;
    for (int k = 0; k < blocks; ++k)
    {
        // 64 bits are needed: 480 full-scale squares already exceed 32 bits.
        int64_t sum = 0;
        const int16_t* s = samples + static_cast<int64_t>(k) * blockLength;
        for (int i = 0; i < blockLength; ++i)
            sum += static_cast<int64_t>(s[i]) * s[i];
        // The loudest block sets the frame's level.
        d = std::max(d, std::sqrt(static_cast<double>(sum) / blockLength));
    }

    // Decibels against the full-scale sine, rounded to tenths and kept within -60 to 0: an RMS of
    // 2317 gives -20.0.
    double e;
    if (d < kFloorRms)
        e = -60.0;
    else if (d / kFullScaleSineRms > 1.0)
        e = 0.0;
    else
        e = std::max(-60.0, std::round(200.0 * std::log10(d / kFullScaleSineRms)) / 10.0);
    // Rises show at once, falls by 0.4 dB a call: after -10.0, a drop to -30 shows -10.4.
    if (e < m->displayed_db[c])
        e = std::round((m->displayed_db[c] - 0.4) * 10.0) / 10.0;
    m->displayed_db[c] = e;
    const double h = std::min(e, 0.0);
    // Attenuation in tenths of a dB, so smaller is louder: -20.0 dB gives 200, and 600 is the
    // floor.
    const int tenths = std::min(static_cast<int>(std::lround(std::fabs(100.0 * h)) / 10), 600);
    // The hold is replaced by a level more than one tenth louder (198 replaces 200, 199 does not),
    // or by whatever is current once 25 calls have counted it down.
    if (tenths < m->hold[c] - 1 || m->hold_counter[c] < 1)
    {
        m->hold[c] = tenths;
        m->hold_counter[c] = 25;
    }
    else
        --m->hold_counter[c];
    out.level = tenths;
    out.db = h;
    // The undamped measurement, whereas db and level include the slow fall.
    out.rms = d;
    out.hold = m->hold[c];
    return 1;
}
