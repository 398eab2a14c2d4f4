/*
 * Answers two receiver requests by generating the port's signal afresh on each call, so no
 * captured frame or running port is needed. Both check that the port has a receiver, build a
 * generator for its configured standard and serialise the result as little-endian 32-bit words. A
 * request that fails leaves the caller's buffer and reply size untouched, because both are written
 * only after the last check.
 */
#include "hw/SimKvaReceiver.h"

#include <cstring>
#include <vector>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "hw/SimKvaCard.h"
#include "signal/SdiMetadataPackets.h"
#include "signal/SdiSignalGenerator.h"

namespace {

// Writes byte by byte, so the target needs no alignment and the order does not depend on the host.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool HasReceiver(const SimKvaCard& card, int port)
{
    if (!card.IsPort(port))
        return false;
    const SimKvaPortFixture& p = card.Fixture().m_Ports[static_cast<size_t>(port)];
    return p.m_Input && p.m_Caps.Has(KVAPI_CAP_SDIRX);
}

// The port's signal: the pattern of its configured standard (1080i50 when none is set).
int PortVidStd(const SimKvaCard& card, int port)
{
    SimKvaIoConfig config;
    int vidStd = -1;
    if (card.GetIoConfig(port, KVAPI_IOCONFIG_IOSTD, config) == kSimKvaOk &&
        KvapiSucceeded(KvapiIoStd2VidStd(config.m_Value, config.m_SubValue, vidStd)) && vidStd >= 0)
        return vidStd;
    return KVAPI_VIDSTD_1080I50;
}

} // namespace

uint32_t SimKvaReceiverAudioStatus(const SimKvaCard& card, int port, uint8_t* out, size_t room, size_t& reply)
{
    if (!HasReceiver(card, port))
        return kSimKvaNotSupported;
    SdiSignalGenerator generator(PortVidStd(card, port));
    if (!generator.Valid())
        return kSimKvaNotSupported;
    constexpr int pairs = SdiSignalGenerator::kNumChannels / 2;
    // With 8 pairs this is 4 + 8 * 44 = 356 bytes; an entry is five words (20 bytes) and 24 status
    // bytes.
    const size_t size = 4 + pairs * kSimKvaPortListEntry;
    if (room < size)
        return kSimKvaBufTooSmall;
    std::memset(out, 0, size);
    Put32(out, pairs);
    for (int pair = 0; pair < pairs; ++pair) {
        uint8_t* e = out + 4 + pair * kSimKvaPortListEntry;
        const KvMxAudioChannelStatus status = generator.ChannelStatus(2 * pair);
        Put32(e, static_cast<uint32_t>(pair));
        Put32(e + 4, 1);
        Put32(e + 8, SdiSignalGenerator::kSampleRate);
        Put32(e + 12, 0);
        Put32(e + 16, sizeof(status.m_Bytes));
        std::memcpy(e + 20, status.m_Bytes, sizeof(status.m_Bytes));
    }
    reply = size;
    return kSimKvaOk;
}

uint32_t SimKvaReceiverCapturedAnc(const SimKvaCard& card, int port, uint8_t* out, size_t room, size_t& reply)
{
    if (!HasReceiver(card, port))
        return kSimKvaNotSupported;
    // Room for the largest reply, 4100 bytes, is required even when few packets follow, since the
    // whole area is cleared below.
    if (room < 4 + kSimKvaCapturedAncBytes)
        return kSimKvaBufTooSmall;
    SdiSignalGenerator generator(PortVidStd(card, port));
    if (!generator.Valid())
        return kSimKvaNotSupported;
    const std::vector<std::vector<uint8_t>>& metadata = card.Fixture().m_Ports[static_cast<size_t>(port)].m_Metadata;
    // Entry 0 goes to index -1, and entries 1, 2 and 3 go to 0, 2 and 4. The separate case also
    // keeps the unsigned i - 1 from wrapping.
    for (size_t i = 0; i < metadata.size(); ++i)
        generator.SetMetadata(i == 0 ? -1 : static_cast<int>(2 * (i - 1)), metadata[i]);
    std::vector<uint16_t> words;
    if (KvapiFailed(generator.NextFrame(words)))
        return kSimKvaNotSupported;

    std::memset(out, 0, 4 + kSimKvaCapturedAncBytes);
    size_t used = 0;
    for (const std::vector<uint16_t>& packet : SdiFindPackets(generator.Info(), words.data(), kSdiMetadataDid)) {
        // The mask drops the two upper bits of the 10-bit word, which carry parity. A packet too
        // short to have an SDID gets 0 and is skipped.
        const int sdid = packet.size() > 1 ? packet[1] & 0xFF : 0;
        if (sdid < 1 || sdid > kSdiMetadataStreams)
            continue;
        // One flag word plus the packet's words in threes, rounded up: 10 words need 4 groups, so
        // 4 * (1 + 4) = 20 bytes.
        const size_t bytes = 4 * (1 + (packet.size() + 2) / 3);
        // Skips only this packet, as a shorter one later may still fit.
        if (used + bytes > kSimKvaCapturedAncBytes)
            continue;
        uint8_t* p = out + 4 + used;
        Put32(p, 0x3FFFFC00);
        for (size_t i = 0; i < packet.size(); i += 3) {
            uint32_t w = 0;
            for (size_t k = 0; k < 3 && i + k < packet.size(); ++k)
                w |= static_cast<uint32_t>(packet[i + k]) << (10 * k);
            Put32(p + 4 + 4 * (i / 3), w);
        }
        used += bytes;
    }
    // The length word does not count itself, so a signal without packets gives length 0 and a
    // reply of 4 bytes.
    Put32(out, static_cast<uint32_t>(used));
    reply = 4 + used;
    return kSimKvaOk;
}
