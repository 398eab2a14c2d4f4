#pragma once
// The render switch: from a pane slot's render code to the driver that draws the pane. Drivers
// register themselves by code; a code whose driver is not registered fills the pane with the cleared
// background and counts as converted, so the pane shows black rather than an old picture.

#include <cstdint>

#include "panes/Histogram.h"
#include "panes/Waveform.h"

struct AnalysisBuffer;
class SubAnalyser;

// Draws pane slot k of the buffer; answers 1 when a picture was left in the pane picture.
using RenderDriver = int (*)(SubAnalyser& sub, AnalysisBuffer& buffer, int k);

inline constexpr int kRenderCodePicture = 1;
inline constexpr int kRenderCodeVectorscope = 2;
inline constexpr int kRenderCodePeakMeter = 3;
inline constexpr int kRenderCodeText = 13;
inline constexpr int kRenderCodeCie = 15;
inline constexpr int kRenderCodeOutput = 100;

// Registers (or with null removes) the driver of a code 1 to 15 or 100; false for any other code.
bool RegisterRenderDriver(int code, RenderDriver driver);
RenderDriver FindRenderDriver(int code);
// The drivers of this program's panes; run once before the first sub-analyser starts.
void RegisterDefaultRenderDrivers();

// Runs the driver of `code` for pane slot k; answers converted. -100 slice-decodes the sub-analyser's
// slice; -2, 0 and codes outside the table sleep 2 ms (-2 and 0 answer 0, the others 1).
int RenderPane(SubAnalyser& sub, AnalysisBuffer& buffer, int code, int k);

// The pane picture's cleared background: Y 0, Cb = Cr = 128.
void ClearPanePicture(AnalysisBuffer& buffer, int k);

// Scales the packed 4:2:2 pane picture k into its YUV 4:2:0 output set with the sub-analyser's
// scaler. 0; nothing is scaled when no scaler can be made.
int ConvertPaneToYuv420(SubAnalyser& sub, AnalysisBuffer& buffer, int k);
