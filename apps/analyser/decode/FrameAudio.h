#pragma once
// Audio of one frame into the analysis buffer: 16 channels of 16-bit samples, their AES3 channel
// status and their meter levels. The Matrix path takes the channels the SDK de-embedded; the raw path
// extracts SMPTE ST 272 (SD) and ST 299 (HD) audio packets from the sample lines itself.

#include <cstdint>

#include <kvapi/KvMxFrame.h>

#include "AncFrameInfo.h"

struct AnalysisBuffer;

// The meter state is the buffer's `audio_meters`. Returns 0.
int ProcessFrameAudio(AnalysisBuffer& buffer, KvMxFrame* frame);
void TakeFrameAudio(KvMxFrame& frame, AnalysisBuffer& buffer);
// Group 0..3; answers the sample count of the group's first channel.
int ExtractEmbeddedAudio(AnalysisBuffer& buffer, int group);
// Offset of the DID word of the next packet with exactly this 10-bit DID after an ADF of exactly
// 0x000, 0x3FF, 0x3FF: -1 when not in [lineStart, lineEnd), -2 at the end of the frame data.
int FindAudioPacket(int didWord, const uint16_t* lineStart, const uint16_t* lineEnd, const uint16_t* frameEnd);
// One sample (three SD words or four HD words); answers the channel within the group, or -1.
int DecodeAudioSample(const uint16_t* words, AesChannelStatus* status, bool hd, int group, int packetChannel,
                      int32_t& sample);
void AssembleChannelStatus(AesChannelStatus* status, int group);
void DecodeChannelStatus(AesChannelStatus& status);
// 1 when the channel was measured, 0 without samples.
int ComputePeakLevels(AnalysisBuffer& buffer, int channel);
