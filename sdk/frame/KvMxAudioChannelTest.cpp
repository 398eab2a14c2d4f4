/*
 * Checks how the audio channel status bytes are decoded into the PCM flag, word length and sample
 * rate. Status builds a valid record from the three bytes the decoders read, and tables of byte
 * values drive the word length and rate tests. A record not marked valid must be refused without
 * touching the outputs.
 */
#include <kvapi/KvMxAudioChannel.h>

#include <gtest/gtest.h>

namespace {

KvMxAudioChannelStatus Status(uint8_t b0, uint8_t b2, uint8_t b4)
{
    KvMxAudioChannelStatus s;
    s.m_Bytes[0] = b0;
    s.m_Bytes[2] = b2;
    s.m_Bytes[4] = b4;
    s.m_Valid = true;
    return s;
}

TEST(KvMxAudioChannelStatus, InvalidStatusLeavesOutputsAlone)
{
    KvMxAudioChannelStatus s;
    bool pcm = false;
    // Distinct start values show which output was overwritten, if one was.
    int bits = 7, aux = 8, rate = 9;
    EXPECT_EQ(s.IsLinearPcm(pcm), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(s.GetWordLength(bits, aux), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(s.GetSampleRate(rate), KVAPI_E_NOT_INITIALIZED);
    EXPECT_FALSE(pcm);
    EXPECT_EQ(bits, 7);
    EXPECT_EQ(aux, 8);
    EXPECT_EQ(rate, 9);
}

TEST(KvMxAudioChannelStatus, LinearPcm)
{
    bool pcm = false;
    ASSERT_EQ(Status(0x00, 0, 0).IsLinearPcm(pcm), KVAPI_OK);
    EXPECT_TRUE(pcm);
    ASSERT_EQ(Status(0x40, 0, 0).IsLinearPcm(pcm), KVAPI_OK);
    EXPECT_FALSE(pcm);
}

TEST(KvMxAudioChannelStatus, WordLength)
{
    struct Case { uint8_t byte2; int bits; int aux; };
    // For 0x34 the top three bits are 001, so the maximum is 24, and bits 4 to 2 are 101, so n = 5
    // selects the full 24 bits.
    const Case cases[] = {
        {0x34, 24, 0}, // maximum 24, n = 5
        {0x24, 23, 0}, // maximum 24, n = 1
        {0x04, 19, 0}, // maximum 20, n = 1
        {0x20, 20, 4}, // maximum 24, n = 0: 20 bits, 4 auxiliary bits
        {0x30, 20, 4}, // maximum 24, n = 4
        {0x10, 16, 0}, // maximum 20, n = 4
        {0x3C, 20, 4}, // n = 7 gives 20
        {0x28, 22, 0}, // maximum 24, n = 2
    };
    for (const Case& c : cases)
    {
        // No case expects these start values, so a decoder that leaves an output unset fails.
        int bits = 0, aux = -1;
        ASSERT_EQ(Status(1, c.byte2, 0).GetWordLength(bits, aux), KVAPI_OK);
        SCOPED_TRACE(c.byte2);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(aux, c.aux);
    }
}

TEST(KvMxAudioChannelStatus, SampleRate)
{
    struct Case { uint8_t byte0; uint8_t byte4; int rate; };
    // Byte 4 is shifted right by one before the lookup: 0x0A gives code 5, hence 88200, while 0x02
    // gives code 1, which falls to the default of 48000.
    const Case cases[] = {
        {0x01, 0x00, 48000}, {0x02, 0x00, 44100}, {0x03, 0x00, 32000},
        {0x00, 0x08, 96000}, {0x00, 0x0A, 88200}, {0x00, 0x10, 24000}, {0x00, 0x12, 22050},
        {0x00, 0x18, 192000}, {0x00, 0x1A, 176400}, {0x00, 0x1E, -1}, {0x00, 0x00, 48000}, {0x00, 0x02, 48000},
        {0x01, 0x18, 48000}, // byte 4 counts only when byte 0 indicates nothing
    };
    for (const Case& c : cases)
    {
        int rate = 0;
        ASSERT_EQ(Status(c.byte0, 0, c.byte4).GetSampleRate(rate), KVAPI_OK);
        EXPECT_EQ(rate, c.rate) << int(c.byte0) << " " << int(c.byte4);
    }
}

TEST(KvMxAudioChannel, Defaults)
{
    KvMxAudioChannel ch;
    EXPECT_EQ(ch.m_Index, -1);
    EXPECT_EQ(ch.m_Service, -1);
    EXPECT_EQ(ch.m_pBuf, nullptr);
    EXPECT_EQ(ch.m_ExpectedSamples, -1);
    EXPECT_EQ(ch.m_Mode, 1);
    KvMxAudioService sv;
    EXPECT_EQ(sv.m_SampleRate, 48000);
    EXPECT_FALSE(sv.m_Present);
}

} // namespace
