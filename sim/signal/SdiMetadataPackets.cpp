/*
 * Splits metadata byte streams into ancillary packets, and finds packets of a given DID in a raw
 * frame. The two functions share no state: the first only prepares user words for a builder, and
 * the second reads finished 10-bit words back.
 */
#include "signal/SdiMetadataPackets.h"

#include <algorithm>

std::vector<SdiMetadataPacket> SdiMetadataPackets(const std::vector<std::vector<uint8_t>>& streams)
{
    std::vector<SdiMetadataPacket> out;
    // Streams beyond the ninth are ignored.
    const size_t n = std::min<size_t>(streams.size(), kSdiMetadataStreams);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t>& s = streams[i];
        // A 300-byte stream gives two packets, of 254 and 46 bytes, each with its own descriptor
        // in front. An empty stream never enters the loop.
        for (size_t pos = 0; pos < s.size(); pos += kSdiMetadataBytesPerPacket) {
            SdiMetadataPacket p;
            p.m_Sdid = static_cast<int>(i) + 1;
            p.m_UserWords.push_back(kSdiMetadataDescriptor);
            const size_t end = std::min(s.size(), pos + kSdiMetadataBytesPerPacket);
            p.m_UserWords.insert(p.m_UserWords.end(), s.begin() + static_cast<std::ptrdiff_t>(pos),
                                 s.begin() + static_cast<std::ptrdiff_t>(end));
            out.push_back(std::move(p));
        }
    }
    return out;
}

std::vector<std::vector<uint16_t>> SdiFindPackets(const KvVidStdInfo& info, const uint16_t* words, int did)
{
    std::vector<std::vector<uint16_t>> out;
    if (words == nullptr || info.m_NumSymsPerLine <= 0)
        return out;
    const int streams = info.m_IsHd ? 2 : 1;
    const int perStream = info.m_NumSymsPerLine / streams;
    for (int line = 0; line < info.m_NumLines; ++line) {
        const uint16_t* l = words + static_cast<int64_t>(line) * info.m_NumSymsPerLine;
        // HD: luma on the odd words, chroma on the even ones.
        for (int s = 0; s < streams; ++s) {
            const int first = info.m_IsHd ? (s == 0 ? 1 : 0) : 0;
            auto at = [&](int k) { return static_cast<uint16_t>(l[first + k * streams] & 0x3FF); };
            for (int k = 0; k + 6 < perStream; ++k) {
                if (at(k) != 0x000 || at(k + 1) != 0x3FF || at(k + 2) != 0x3FF)
                    continue;
                const int dc = at(k + 5) & 0xFF;
                // A count that runs past the line ends the search of this stream on this line.
                if (k + 7 + dc > perStream)
                    break;
                // Only the low 8 bits are compared, so did is passed without parity bits. The
                // checksum is copied but not verified.
                if ((at(k + 3) & 0xFF) == did) {
                    std::vector<uint16_t> packet;
                    for (int j = 3; j < 7 + dc; ++j)
                        packet.push_back(at(k + j));
                    out.push_back(std::move(packet));
                }
                // With the loop's own increment this moves 7 + dc words, so payload is not
                // searched for headers.
                k += 6 + dc;
            }
        }
    }
    return out;
}
