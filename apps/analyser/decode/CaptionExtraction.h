#pragma once
// Caption packets to the CEA-608 decoders of the instance: ST 334 CEA-608 packets (DID 0x61, SDID
// 0x02) feed decoder 0, CEA-708 caption distribution packets (SDID 0x01) decoder 1, each with the
// pairs of the channel the user chose (CC1 to CC4); the displayed memory then goes to the buffer's
// caption output.

#include <cstddef>
#include <cstdint>

#include "AncFrameInfo.h"
#include "CaptionOutput.h"

struct AnalysisBuffer;
struct AncDecoderState;
struct AncDecodeFaults;
class Cc608Decoder;

// The user's choice as a channel 1-4; anything else (it comes from another process) is CC1.
int CaptionChannel(int ccChannel);

// The DecodeAncPacket handler of both caption kinds. Returns 0.
int ExtractCaptions(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record);
// The same for decoder 0 or 1 of a given state.
int ExtractCaptions(AnalysisBuffer& buffer, AncDecoderState& state, const AncPacketRecord& record, int decoder);

// Feeds the pairs of triplets {cc header, byte 1, byte 2} of the selected channel. Answers 1 when the
// last pair fed wrote characters.
int FeedCaptionTriplets(const uint8_t* triplets, size_t length, int selection, Cc608Decoder& decoder);

// selection -1 clears the output's rows; else copies the decoder's displayed memory over it.
void CopyCaptionText(CaptionOutput& output, const Cc608Decoder& decoder, int selection);

// The caption triplets of a CDP's caption data section (CTA-708), in order; damage is counted in
// `faults`. Answers the number of triplet bytes stored (at most `room`).
size_t ParseCdpTriplets(const uint16_t* udw, int dataCount, AncDecodeFaults& faults, uint8_t* out,
                        size_t room);
