#pragma once
// Damaged packets the decoders met and skipped, counted per decoder and reason.

#include <array>
#include <cstddef>
#include <cstdint>

enum class AncDecodeFault
{
    CaptionSdShort,       // an ST 334 caption packet of fewer than three user words
    CdpIdentifier,        // a caption distribution packet not starting with 0x96 0x69
    CdpLength,            // cdp_length past the packet's data count, or shorter than its header
    CdpCcCount,           // a cc_count past the data
    CdpSection,           // a section cut short, of unknown id, or no footer
    CdpChecksum,          // the footer checksum does not sum to 0 (the captions are still decoded)
    Count
};

struct AncDecodeFaults
{
    std::array<uint32_t, static_cast<size_t>(AncDecodeFault::Count)> counts{};

    void Add(AncDecodeFault f) { ++counts[static_cast<size_t>(f)]; }
    uint32_t Of(AncDecodeFault f) const { return counts[static_cast<size_t>(f)]; }
};

// The fault's name for the log.
const char* AncDecodeFaultName(AncDecodeFault f);
