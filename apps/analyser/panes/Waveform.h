#pragma once
// The waveform panes: for every horizontal position of the picture, how often each level occurs, as a
// trace over a graticule with level scales. The counts are gathered by slice decoding; this prepares
// the colour planes of the count images, draws the graticule once per frame and maps the images onto
// the pane. The kernels map at most 1,350 x 1,950 inner pixels: a larger pane shows its graticule
// without a trace.

#include <cstdint>
#include <string>

#include "engine/HighlightSettings.h"
#include "panes/PaneDrawing.h"

inline constexpr int kRenderCodeWaveform1 = 4;
inline constexpr int kRenderCodeWaveform3 = 6;
inline constexpr int kWaveformMaxInnerHeight = 1350;
inline constexpr int kWaveformMaxInnerWidth = 1950;
inline constexpr int kWaveformBackground = 2;

// Setting codes.
inline constexpr int kWaveY = 1, kWaveCb = 2, kWaveCr = 4, kWaveR = 8, kWaveG = 16, kWaveB = 32;
inline constexpr int kWaveYCbCr = 64, kWaveRGB = 128;
inline constexpr int kWaveParadeBits = 0xC0;

// Scale-variant and unit bits of a pane's graph block copy.
inline constexpr int kScalePq = 0x80, kScaleHlg = 0x100, kScaleSlog3 = 0x200;
inline constexpr int kUnitHex = 0x1, kUnitDecimal = 0x2, kUnit10 = 0x4, kUnit8 = 0x8, kUnitNits = 0x40, kUnitNames = 0x100;

struct ScaleEntry
{
    int code;      // 0..1023 of 1024; -1 ends a table
    int primary;
    int secondary;
    int dash;      // 0 solid, 1 dotted
    int mode;      // -1 no line, 0 line only, 1 labels left and right, 2 left, 3 right
    const char* name;
};

enum class WaveformScale
{
    Luma,
    Chroma,
    YCbCr,
    Pq,
    Hlg,
    Slog3
};

// The table of a scale, ended by an entry of code -1.
const ScaleEntry* WaveformScaleTable(WaveformScale scale);
// The scale a pane of this setting code and scale-variant word shows, and its title.
WaveformScale ChooseWaveformScale(int settingCode, int scaleWord);
const char* WaveformScaleTitle(int settingCode, int scaleWord);
// The unit text at the right of the title row.
const char* WaveformUnitText(int unitWord);
// The row (before the line offset of 1) of a code on a scale of innerH rows below marginY.
int WaveformScaleRow(int code, int marginY, int innerH);
// The text of a label value: "%3d" ("%3x" for codes with the hex unit), 2 as "2,2", and in the left
// column 3 as "3,3".
std::string WaveformLabelText(int value, bool hex, bool leftColumn);

// The component index, RGB flag and record of a single-component pane.
struct WaveformChoice
{
    int component = 0;
    int rgb = 0;
    int record = 0;
};
WaveformChoice ChooseWaveformRecord(int settingCode, bool rgbAnalysis);

// The area of component j (0 to 2) of a parade in an inner width: offsets and widths are multiples of 4.
void WaveformParadeArea(int innerWidth, int component, int& offset, int& width);

// The render switch's entry for the codes 4 to 6: the parade for the setting bits 0xC0.
int DrawWaveformPane(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state);
int DrawWaveformParade(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state);
int DrawWaveformSingle(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state);
// Rebuilds the colour planes of record component + 4 x rgbFlag when the highlight settings it was
// prepared with changed. Answers 0.
int PrepareWaveformColours(AnalysisBuffer& buffer, int rgbFlag, int settingCode, int levels, int component,
                           const HighlightSettings& highlight);
// Clears the pane and draws scales, labels and lines; kind is the component index, plus 3 for RGB.
void DrawWaveformGraticule(AnalysisBuffer& buffer, const PaneTarget& picture, int height, int width, int marginX,
                           int marginY, int kind, int record, int pane);

// One record mapped onto an area of the pane.
struct WaveformKernelArgs
{
    const uint8_t* counts = nullptr; // levels x columns, level L in row levels - 1 - L
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int levels = 0;
    int columns = 0;
    PaneTarget picture;
    int innerHeight = 0;
    int innerWidth = 0;
    int paneWidth = 0;
    int marginX = 0;
    int marginY = 0;
    int style = 0;      // 0x10 coloured, 0x1 enlarged
    int offset = 0;     // of the area in the inner width
    int areaWidth = 0;
    int intensity1 = 120;
    int intensity2 = 8;
    int enlarged = 0;
    int bold = 0;
    int graticuleLevel = 110;
};
// Entry n = min(base + n x (step - 1), 254), base and step taken as bytes.
void WaveformBrightness(int base, int step, uint8_t (&table)[256]);
// 0 when drawn, 1 when a size is out of range.
int RenderWaveformPlane(const WaveformKernelArgs& args);
int RenderWaveformPlaneDense(const WaveformKernelArgs& args, int selectedRow);
