#pragma once
// Test frames for the ANC and audio decoders: an analysis buffer over a black raw frame of a standard
// into which packets are written word by word, and a Matrix frame that lists given packets.

#include <cstdint>
#include <memory>
#include <vector>

#include <kvapi/KvMxFrame.h>

#include "AncFrameInfo.h"
#include "decode/AudioMeters.h"
#include "engine/AnalysisBuffer.h"

// The record of a DID/SDID pair in a frame's packet list, or null.
const AncPacketRecord* FindAncRecord(const AncFrameInfo& info, int did, int sdid);

// A 10-bit word with its parity bits (b8 even parity of b0-b7, b9 its inverse).
uint16_t AncWord(int value);

struct RawTestFrame
{
    explicit RawTestFrame(int vidStd);

    // Writes a packet (with parity and checksum) at word `at` of a 1-based line, in stream 0 (SD or HD
    // chroma) or 1 (HD luma). Answers the word after the checksum.
    int WritePacket(int line, int at, int stream, int did, int sdid, const std::vector<int>& udw);
    // One HD (ST 299) or SD (ST 272) audio packet of group g with one sample of each channel in
    // `samples` (24-bit HD, 20-bit SD), with C bits and a Z flag.
    int WriteAudioPacket(int line, int at, int group, const int32_t* samples, int channels, bool z, const bool* c);

    std::unique_ptr<AnalysisBuffer> buffer;
    std::vector<uint16_t> words;
    AudioMeterState meters;
    AncFrameInfo* shown = nullptr;
    std::unique_ptr<AncFrameInfo> shownStorage;
    int step = 1;
    int lineLength = 0;
};

// A Matrix frame whose ANC reader answers from a list of packets.
class ListedAncFrame : public KvMxFrame
{
public:
    struct Entry
    {
        KvMxAncPacket packet;
        std::vector<uint16_t> udw;
        int kind, stream, link;
    };
    void Add(int did, int sdid, int line, int kind, int stream, int link, const std::vector<int>& udw);

    KVAPI_RESULT AncAddPacket(const KvMxAncPacket&, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncDelPacket(int, int, int, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncGetPacket(int did, int sdid, KvMxAncPacket* packets, int& count, int kinds, int stream, int link,
                              int firstLine, int numLines) override;

    std::vector<Entry> entries;
    KVAPI_RESULT fail = KVAPI_OK;
    int calls = 0;
};
