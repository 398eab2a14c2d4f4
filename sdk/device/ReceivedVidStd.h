#pragma once
// What a receiver's video standard and ST 352 payload identifier say about the picture: a 12G or 6G
// single link, one link of a two-sample-interleave quad-link 2160p picture, or neither.

#include <kvapi/KvDetVidStdEx.h>

// Sets m_VidStd (the picture's standard), m_LinkStd and m_LinkNum from the received m_VidStd and
// m_PayloadId (first byte in bits 0-7, the link in bits 30-31).
void MapReceivedVidStd(KvDetVidStdEx& detected);
