#pragma once
// The picture helpers in the forms that take an analysis buffer (ResizePanePicture's is beside the
// pane-buffer preparation).

#include <cstdint>

struct AnalysisBuffer;
class IXpCritSec;

// Loads the background of a kind into the buffer; 0 or the out-of-memory code.
int32_t LoadresourceBackgroundBMP(AnalysisBuffer& buffer, int kind);
// Copies pane picture `pane` of one buffer into the same pane of another.
void CopyPanePicture(const AnalysisBuffer& source, AnalysisBuffer& target, int pane, IXpCritSec* frameLock);
