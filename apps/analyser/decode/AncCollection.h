#pragma once
// Collection of a frame's ancillary packets into the analysis buffer's AncFrameInfo: the Matrix path
// reads what the SDK parsed, the raw path searches the 16-bit sample lines itself. Both end in the
// same per-packet steps (packet list, navigation, statistics, dispatch) and in FinishAncLink.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFrame.h>

#include "AncFrameInfo.h"

struct AnalysisBuffer;

// Matrix path. Returns 0.
int CollectAncPackets(AnalysisBuffer& buffer, KvMxFrame& frame);
// Raw path. 0 without scanning for formats outside 1..29, else 1.
int ScanRawFrameAnc(AnalysisBuffer& buffer);

// The packets of one DID/SDID pair (SDID -1: any) of a stream and link: HANC when it has any, else
// VANC. `packets` is reused and grows only. Answers the packets read.
int ReadAncPackets(KvMxFrame& frame, int did, int sdid, int stream, int link, std::vector<KvMxAncPacket>& packets,
                   int& hancCount, int& vancCount);
void MakeAncPacketRecord(AncPacketRecord& record, const KvMxAncPacket& packet);

// Searches [pos, lineEnd) with `step` for a flag 0x000 followed by two words of at least 0x3FC.
// Answers the DID word's offset from pos, -1 when the line holds no further flag, -2 when the search
// reached the end of the frame data (a flag whose DID or SDID would lie past frameEnd counts so).
int FindAncDataFlag(int& did, int& sdid, const uint16_t* pos, const uint16_t* lineEnd, const uint16_t* frameEnd,
                    int step);

// Enters one packet into the frame list, the navigation results and the statistics. 1 when the packet
// made a new record.
int AddAncPacketRecord(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record);
// Names, type list, publication and the second packet list after each link.
void FinishAncLink(AnalysisBuffer& buffer, AncFrameInfo& info);
