/*
 * Drives one sending and one receiving frame through the ancillary-data builder and parser, so
 * that a test can compare what went in with what came out. PrepareSender fills the sender's
 * channels from a computable sample pattern, Build writes the sender's HANC and VANC areas, and
 * Parse reads those same areas into the receiver. The sent counters carry the pattern from one
 * frame to the next, so PrepareSender runs once per frame, before Build.
 */
#include "frame/MxAncTestSupport.h"

#include "frame/MxDataBuf.h"

KvMxRowConfig MxAncSenderRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = false;
    c.m_AudioPar2 = 0; // packet mode 0: the channels are embedded
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0};
    return c;
}

KvMxRowConfig MxAncReceiverRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true; // extract every channel
    c.m_AudioPar2 = 1;    // and keep the audio packets listed
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 1};
    return c;
}

// The value is left-aligned in 32 bits, with the low 12 bits zero for SD and the low 8 otherwise.
// Channel 1, n = 2 gives 15838 + 104729 + 4 = 120571 = 0x1D6FB, returned as 0x1D6FB000 for SD and
// 0x01D6FB00 otherwise.
int32_t MxAncTestSample(int channel, int64_t n, bool sd)
{
    const uint32_t x = static_cast<uint32_t>(n * 7919 + channel * 104729 + (n * n) % 977);
    return sd ? static_cast<int32_t>((x & 0xFFFFFu) << 12) : static_cast<int32_t>((x & 0xFFFFFFu) << 8);
}

KvMxAudioChannelStatus MxAncTestStatus(int channel)
{
    KvMxAudioChannelStatus s;
    s.m_Bytes[0] = 0x85; // professional, 48 kHz
    s.m_Bytes[2] = 0x2C;
    // 37 is odd, so channels less than 256 apart differ in each of these bytes.
    for (int i = 3; i < 23; ++i)
        s.m_Bytes[i] = static_cast<uint8_t>(channel * 37 + i * 11);
    s.m_Bytes[23] = static_cast<uint8_t>(0xA0 + channel);
    s.m_Valid = true;
    return s;
}

bool MxAncCollectStatus(const std::vector<uint32_t>& words, const std::vector<uint32_t>& blockStarts,
                        uint8_t (&bytes)[24])
{
    size_t start = 0;
    while (start < blockStarts.size() && (blockStarts[start] & 8u) == 0)
        ++start;
    // With no flagged word, start equals blockStarts.size(), so vectors of equal length fail here
    // too.
    if (start + 192 > words.size())
        return false;
    for (uint8_t& b : bytes)
        b = 0;
    // Bit 30 of successive words fills each byte from its top bit down: word 10 sets 0x20 in byte
    // 1.
    for (int i = 0; i < 192; ++i)
        if ((words[start + static_cast<size_t>(i)] >> 30) & 1)
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | 0x80u >> (i % 8));
    return true;
}

MxAncRoundTrip::MxAncRoundTrip(int vidStd, const std::vector<int>& chans, const KvMxRowConfig& sender,
                               const KvMxRowConfig& receiver)
    : sd(MxFramePropsSdi(vidStd).IsSd()), channels(chans), tx(vidStd, -1, sender), rx(vidStd, -1, receiver)
{
    builder.reset(MxAncBuilder::Create(tx->m_Props.GetFrameProps()));
    parser.reset(MxAncParser::Create(rx->m_Props.GetFrameProps()));
    // Sized by the frame's channel count, because both vectors are indexed by channel number, not
    // by position in chans.
    sent.assign(tx->m_AudioChannels.size(), 0);
    received.resize(rx->m_AudioChannels.size());
}

void MxAncRoundTrip::PrepareSender(int64_t number)
{
    tx->m_FrameNumber = number;
    tx->SetStatusWithData(0);
    tx->Reset();
    const int pos = tx->GetAudioCadencePos();
    const int count = tx->m_Props.GetFrameProps().GetAudioCadence()[static_cast<size_t>(pos - 1)].m_NumSamples;
    KvMxAudioService& service = tx->m_AudioServices[0];
    service.m_Present = true;
    service.m_SampleRate = 48000;
    for (int c : channels)
    {
        KvMxAudioChannel& ch = tx->m_AudioChannels[static_cast<size_t>(c)];
        for (int i = 0; i < count && i < ch.m_BufSize; ++i)
            ch.m_pBuf[i] = static_cast<uint32_t>(MxAncTestSample(c, sent[static_cast<size_t>(c)] + i, sd));
        ch.m_NumValid = count;
        ch.m_Status = MxAncTestStatus(c);
        // If this frame took 1602 samples, the next one continues the pattern at n = 1602.
        sent[static_cast<size_t>(c)] += count;
        service.m_Channels.push_back(c);
    }
}

KVAPI_RESULT MxAncRoundTrip::Build()
{
    KVAPI_RESULT r = buildHanc.Attach(tx.frame.get(), Hanc());
    if (KvapiSucceeded(r))
        r = builder->Build(buildHanc);
    if (KvapiSucceeded(r))
        r = buildVanc.Attach(tx.frame.get(), Vanc());
    if (KvapiSucceeded(r))
        r = builder->Build(buildVanc);
    return r;
}

KVAPI_RESULT MxAncRoundTrip::Parse(int64_t number)
{
    rx->m_FrameNumber = number;
    rx->SetStatusWithData(0);
    rx->Reset();
    // Hanc() and Vanc() return the sender's buffers, so the receiver's frame is attached to what
    // Build wrote.
    KVAPI_RESULT r = parseHanc.Attach(rx.frame.get(), Hanc());
    if (KvapiSucceeded(r))
        r = parser->Parse(parseHanc);
    if (KvapiSucceeded(r))
        r = parseVanc.Attach(rx.frame.get(), Vanc());
    if (KvapiSucceeded(r))
        r = parser->Parse(parseVanc);
    // Runs whatever r is, so check the result before relying on received.
    for (size_t c = 0; keepReceived && c < rx->m_AudioChannels.size(); ++c)
    {
        const KvMxAudioChannel& ch = rx->m_AudioChannels[c];
        received[c].insert(received[c].end(), ch.m_pBuf, ch.m_pBuf + ch.m_NumValid);
    }
    return r;
}

KVAPI_RESULT MxAncRoundTrip::Frame(int64_t number)
{
    PrepareSender(number);
    const KVAPI_RESULT r = Build();
    return KvapiFailed(r) ? r : Parse(number);
}
