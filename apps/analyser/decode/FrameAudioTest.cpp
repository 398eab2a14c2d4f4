#include "decode/FrameAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <kvapi/KvVidStd.h>

#include "decode/DecodeTestSupport.h"

namespace {

void FillSine(AnalysisBuffer& b, int c, double amplitude, int n)
{
    for (int i = 0; i < n; ++i)
        b.audio[c][i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    b.audio_counts[c] = static_cast<int16_t>(n);
}

} // namespace

TEST(ComputePeakLevels, LevelsFallHoldAndSilence)
{
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    AnalysisBuffer& b = *f.buffer;
    FillSine(b, 0, 32767.0, 1920);
    ASSERT_EQ(ComputePeakLevels(b, 0), 1);
    EXPECT_DOUBLE_EQ(b.audio_levels[0].db, 0.0);
    EXPECT_EQ(b.audio_levels[0].level, 0);
    EXPECT_EQ(b.audio_levels[0].hold, 0);

    // -20 dBFS after full scale: the meter falls 0.4 dB a frame; the hold stays 25 frames.
    FillSine(b, 0, 3276.7, 1920);
    ComputePeakLevels(b, 0);
    EXPECT_DOUBLE_EQ(b.audio_levels[0].db, -0.4);
    for (int i = 0; i < 24; ++i)
        ComputePeakLevels(b, 0);
    EXPECT_EQ(b.audio_levels[0].hold, 0);
    ComputePeakLevels(b, 0);
    EXPECT_EQ(b.audio_levels[0].hold, 104);

    // A fresh channel at -20 dBFS reads -20.0; a peak 0.2 dB louder moves the hold at once.
    FillSine(b, 1, 3276.7, 1920);
    ComputePeakLevels(b, 1);
    EXPECT_DOUBLE_EQ(b.audio_levels[1].db, -20.0);
    EXPECT_EQ(b.audio_levels[1].hold, 60); // the start-up hold lasts 50 frames
    for (int i = 0; i < 50; ++i)
        ComputePeakLevels(b, 1);
    EXPECT_EQ(b.audio_levels[1].hold, 200);
    FillSine(b, 1, 3276.7 * std::pow(10.0, 0.2 / 20), 1920);
    ComputePeakLevels(b, 1);
    EXPECT_EQ(b.audio_levels[1].hold, 198);

    // Below the floor: -60; no samples: -111 with the hold untouched.
    FillSine(b, 2, 70.0, 1920);
    ComputePeakLevels(b, 2);
    EXPECT_DOUBLE_EQ(b.audio_levels[2].db, -60.0);
    EXPECT_EQ(b.audio_levels[2].level, 600);
    const int hold = f.meters.hold[1];
    b.audio_counts[1] = 0;
    EXPECT_EQ(ComputePeakLevels(b, 1), 0);
    EXPECT_EQ(b.audio_levels[1].level, -111);
    EXPECT_DOUBLE_EQ(b.audio_levels[1].db, -111.0);
    EXPECT_EQ(f.meters.hold[1], hold);

    // An integration time from the other process too long for the frame: -60, never garbage.
    b.peak_integration_time = 0x7FFFFFFF;
    FillSine(b, 3, 32767.0, 1920);
    ComputePeakLevels(b, 3);
    EXPECT_DOUBLE_EQ(b.audio_levels[3].db, -60.0);
}

TEST(DecodeChannelStatus, HandBuiltBlocks)
{
    AesChannelStatus s{};
    // Byte 0: professional, PCM, no emphasis (100), locked, 48 kHz (01) -> 1 0 100 0 01.
    s.status_bytes[0] = 0b10100001;
    s.status_bytes[1] = 0b00010000; // channel mode 1, user bits 0
    s.status_bytes[2] = 0b00101000; // aux 001 (24 bit), word length 010, alignment 00
    s.status_bytes[3] = 0b00000110; // no multichannel, channel number 3
    s.status_bytes[4] = 0b01001010; // reference 01, sampling 0101, no scaling
    const char origin[4] = {'A', 'B', 'C', 'D'};
    const char dest[4] = {'W', 'X', 'Y', 'Z'};
    auto mirror = [](uint8_t v) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = static_cast<uint8_t>(r << 1 | ((v >> i) & 1));
        return r;
    };
    for (int i = 0; i < 4; ++i)
    {
        s.status_bytes[6 + i] = mirror(static_cast<uint8_t>(origin[i]));
        s.status_bytes[10 + i] = mirror(static_cast<uint8_t>(dest[i]));
        s.status_bytes[14 + i] = mirror(static_cast<uint8_t>(i + 1));
        s.status_bytes[18 + i] = mirror(static_cast<uint8_t>(0x10 + i));
    }
    s.status_bytes[22] = 0x5A;
    s.status_bytes[23] = 0xC3;
    DecodeChannelStatus(s);
    EXPECT_EQ(s.professional, 1);
    EXPECT_EQ(s.non_audio, 0);
    EXPECT_EQ(s.emphasis, 4);
    EXPECT_EQ(s.unlocked, 0);
    EXPECT_EQ(s.sampling_frequency, 1);
    EXPECT_EQ(s.channel_mode, 1);
    EXPECT_EQ(s.auxiliary_bits, 1);
    EXPECT_EQ(s.word_length, 2);
    EXPECT_EQ(s.multichannel, 0);
    EXPECT_EQ(s.channel_number, 3);
    EXPECT_EQ(s.reference, 1);
    EXPECT_EQ(s.sampling_frequency_ext, 5);
    EXPECT_EQ(s.channel_origin, 0x41424344u);
    EXPECT_EQ(s.channel_destination, 0x5758595Au);
    EXPECT_EQ(s.local_sample_address, 0x01020304u);
    EXPECT_EQ(s.time_of_day_address, 0x10111213u);
    EXPECT_EQ(s.reliability, 0x5A);
    EXPECT_EQ(s.crcc, 0xC3);

    // Multichannel: the mirror of the stored byte shifted right by 4, and the mode.
    s.status_bytes[3] = 0b10110101;
    DecodeChannelStatus(s);
    EXPECT_EQ(s.multichannel, 1);
    EXPECT_EQ(s.multichannel_mode, 2);
    EXPECT_EQ(s.channel_number, mirror(0b10110101) >> 4);
}

TEST(ExtractEmbeddedAudio, HdSamplesStatusBlocksAndLimits)
{
    // 1080p23.98: 2,002 samples per channel, two packets a line.
    RawTestFrame f(KVAPI_VIDSTD_1080P23_98);
    AnalysisBuffer& b = *f.buffer;
    const uint8_t statusBytes[24] = {0xA1, 0x10, 0x28, 0x06};
    int n = 0;
    for (int line = 1; n < 2002; ++line)
    {
        int at = 20;
        for (int k = 0; k < 2 && n < 2002; ++k, ++n)
        {
            const int32_t s[4] = {n * 256, -n * 256, 0x123400, -0x123400};
            const int bit = n % 192;
            const bool c = (statusBytes[bit / 8] >> (7 - bit % 8)) & 1;
            const bool cs[4] = {c, c, c, c};
            at = f.WriteAudioPacket(line, at, 0, s, 4, bit == 0, cs);
        }
    }
    EXPECT_EQ(ExtractEmbeddedAudio(b, 0), 2002);
    EXPECT_EQ(b.audio_counts[1], 2002);
    EXPECT_EQ(b.audio[0][1000], 1000);
    EXPECT_EQ(b.audio[1][1000], -1000);
    EXPECT_EQ(b.audio[2][5], 0x1234);
    EXPECT_EQ(b.audio[3][5], -0x1234);
    EXPECT_GE(b.aes_status[0].complete_blocks, 1);
    EXPECT_EQ(b.aes_status[0].status_bytes[0], 0xA1);
    EXPECT_EQ(b.aes_status[0].professional, 1);
    EXPECT_EQ(b.stream_mirror.aes_channel_status[0].status_bytes[3], 0x06);
    EXPECT_EQ(ExtractEmbeddedAudio(b, 1), 0);

    // Beyond the capacity samples are dropped on all four channels.
    b.audio_capacity = 1000;
    ExtractEmbeddedAudio(b, 0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(b.audio_counts[c], 1000);
}

TEST(ExtractEmbeddedAudio, LateHdGroupShortPacketsAndSd)
{
    RawTestFrame hd(KVAPI_VIDSTD_1080I50);
    const int32_t s[4] = {0x7FFF00, 0, 0, 0};
    hd.WriteAudioPacket(60, 20, 0, s, 4, false, nullptr);
    EXPECT_EQ(ExtractEmbeddedAudio(*hd.buffer, 0), 0); // first packet below line 50

    // A damaged data count: only whole channel sets inside the packet are taken.
    RawTestFrame hd2(KVAPI_VIDSTD_1080I50);
    hd2.WriteAudioPacket(10, 20, 0, s, 4, false, nullptr);
    uint16_t* dc = hd2.words.data() + 9 * hd2.lineLength + 2 * (20 + 5);
    *dc = AncWord(7); // clock words and one channel
    EXPECT_EQ(ExtractEmbeddedAudio(*hd2.buffer, 0), 1);
    EXPECT_EQ(hd2.buffer->audio_counts[1], 0);

    // SD: three words per sample; a packet of data count 0 or 1 gives nothing.
    RawTestFrame sd(KVAPI_VIDSTD_625I50);
    const int32_t ss[4] = {0x12340, -0x12340, 0x7FFF0, 0};
    sd.WriteAudioPacket(10, 0, 1, ss, 4, false, nullptr);
    sd.WritePacket(11, 0, 0, 0xFD, 1, {0x55});
    EXPECT_EQ(ExtractEmbeddedAudio(*sd.buffer, 1), 1);
    EXPECT_EQ(sd.buffer->audio[4][0], 0x1234);
    EXPECT_EQ(sd.buffer->audio[5][0], -0x1234);
    EXPECT_EQ(sd.buffer->audio[6][0], 0x7FFF);
    EXPECT_EQ(sd.buffer->audio_last_did, 0x1FD);
}

TEST(TakeFrameAudio, UpperSixteenBitsStatusAndAbsentAudio)
{
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    ListedAncFrame frame;
    frame.m_AudioValid = true;
    frame.m_AudioChannels.resize(16);
    std::vector<uint32_t> words(1920);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = (static_cast<uint32_t>(static_cast<int32_t>(i) * -3 * 256) & 0xFFFFFF) << 4 | 0xF0000000u;
    KvMxAudioChannel& ch = frame.m_AudioChannels[2];
    ch.m_Valid = true;
    ch.m_pBuf = words.data();
    ch.m_BufSize = 1920;
    ch.m_NumValid = 1920;
    ch.m_Status.m_Bytes[0] = 0x80;
    ProcessFrameAudio(*f.buffer, &frame);
    AnalysisBuffer& b = *f.buffer;
    EXPECT_EQ(b.audio_counts[2], 1920);
    EXPECT_EQ(b.audio[2][100], -300);
    EXPECT_EQ(b.aes_status[2].professional, 1);
    EXPECT_EQ(b.aes_status[2].active, 1);
    EXPECT_EQ(b.audio_levels[0].level, -111);
    EXPECT_EQ(b.audio_ready, 1);
    EXPECT_NE(b.loudness_meter, nullptr);

    frame.m_AudioValid = false;
    ProcessFrameAudio(b, &frame);
    EXPECT_EQ(b.audio_counts[2], 0);
    EXPECT_EQ(b.aes_status[2].active, 0);
}
