#pragma once
// The drivers' video-standard codes and the SDK's KvVidStd codes: 40 pairs that convert exactly both
// ways. Codes the table does not hold convert to "none" in the other numbering (-1 for KvVidStd, 0 for
// the drivers) and never fail.

#include <array>

struct DrvVidStdPair {
    int m_DrvCode;
    int m_VidStd;
};

inline constexpr int kNumDrvVidStdPairs = 40;

// The pairs in the order of the drivers' codes.
const std::array<DrvVidStdPair, kNumDrvVidStdPairs>& DrvVidStdPairs();

// Driver code -> KvVidStd: -1 gives 0, any other code outside the table -1.
int DrvVidStdToVidStd(int drvCode);
// KvVidStd -> driver code: 0 gives -1, any other code outside the table 0 (also the 2160-line level-B
// standards, which the drivers do not number).
int VidStdToDrvVidStd(int vidStd);
