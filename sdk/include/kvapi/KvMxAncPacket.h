#pragma once
// Descriptor of one ancillary-data packet of a Matrix frame. It does not own the user words: they
// live in the frame's ancillary-data memory (or, when adding a packet, in the caller's array).

#include <cstdint>

class KvMxAncPacket
{
public:
    virtual ~KvMxAncPacket() = default;

    int m_Did = -1;             // data identifier (8-bit value)
    int m_Sdid = -1;            // secondary data identifier or data block number
    int m_NumUserWords = 0;     // data count
    int m_Checksum = 0;         // the packet's checksum word
    uint16_t* m_pUserWords = nullptr; // 10-bit values in 16-bit words
    int m_Line = -1;            // frame line, 1-based
};
