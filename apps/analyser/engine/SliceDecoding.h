#pragma once
// Slice decoding: turns the 16-bit sample lines of a frame into the 8-bit pane picture (packed
// 4:2:2) and, in the same pass, counts the waveform, vectorscope and CIE images. A frame is cut into
// four vertical slices that the four sub-analysers of a decode set run at the same time; slices write
// disjoint columns of the picture, the highlight picture and the waveform images. The vectorscope and
// CIE images are shared and counted with atomic saturating increments, so no count is lost.
//
// The geometry and settings words come from the frame and the GUI: every read stays inside the slot's
// sample buffer and every write inside the picture and the images, whatever those words say.

#include <cstddef>
#include <cstdint>

struct AnalysisBuffer;

inline constexpr int kSliceCount = 4;
inline constexpr int kComponentsAll = 0x111;
inline constexpr int kCountLimit = 250;

// Video settings of the picture pane.
inline constexpr int kVideoFrame = 4;
inline constexpr int kVideoField1 = 1;
inline constexpr int kVideoField2 = 2;
inline constexpr int kVideoFields = 8;
inline constexpr int kVideoStored = 16;

// One field (pass) of one slice.
struct SliceLines
{
    const uint16_t* samples = nullptr;
    size_t sampleWords = 0;      // words the sample buffer holds
    uint8_t* picture = nullptr;  // width x height pixels, packed 4:2:2
    uint8_t* highlightPicture = nullptr;
    int lineLength = 0;          // words per stored line
    int lineOffset = 0;          // words before the decoded part
    int firstLine = 0;           // stored lines [firstLine, lastLine)
    int lastLine = 0;
    int heightUsed = 0;
    int width = 0;
    int height = 0;
    int lineStep = 1;
    int rowOffset = 0;
    int pass = 0;
    int componentMode = kComponentsAll;
    int selectedLine = -1;       // stored line; -1 none
    int secondFieldFlag = 0;
    int slice = 0;
};

// Decodes one slice (0 to 3) of the buffer's current frame. Answers 0.
int Slice_decoding(AnalysisBuffer& buffer, int slice);
// Decodes one pass of one slice. Answers 0.
int DecodeSliceLines(AnalysisBuffer& buffer, const SliceLines& lines);

// The render-switch code of the decode set.
inline constexpr int kRenderCodeDecode = -100;
