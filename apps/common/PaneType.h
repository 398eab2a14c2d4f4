#pragma once
// Pane type and pane setting codes shared by the GUI, the interface library and the engine, and the
// names under which the settings file stores them.

#include <cstdint>
#include <string_view>

namespace PaneType
{
inline constexpr int32_t None = -1;          // what a new parameter set holds; shown as "-"
inline constexpr int32_t Blank = 0;          // "-" as the settings file and the GUI's lists code it
inline constexpr int32_t Video = 1;
inline constexpr int32_t Vectorscope = 2;
inline constexpr int32_t AudioMeter = 3;     // peak meter
inline constexpr int32_t Waveform1 = 4;
inline constexpr int32_t Waveform2 = 5;
inline constexpr int32_t Waveform3 = 6;
inline constexpr int32_t Histogram = 7;
inline constexpr int32_t SurroundMeter = 8;  // audio meter with setting 8
inline constexpr int32_t LoudnessMeter = 9;  // audio meter with setting 9
inline constexpr int32_t LoudnessGraph = 10; // audio meter with setting 10
inline constexpr int32_t Stereoscope = 11;   // audio meter with setting 11
inline constexpr int32_t SdiData = 12;       // setting list only
inline constexpr int32_t AncData = 13;       // text pane; the setting chooses the text kind
inline constexpr int32_t AncDataList = 14;   // setting list only
inline constexpr int32_t CieDiagram = 15;
} // namespace PaneType

namespace PaneSetting
{
inline constexpr int32_t None = -1;
// Video
inline constexpr int32_t Field1 = 1;
inline constexpr int32_t Field2 = 2;
inline constexpr int32_t Frame = 4;
inline constexpr int32_t Field12 = 8;
// Audio meter
inline constexpr int32_t PeakMeter = 3;
inline constexpr int32_t SurroundMeter = 8;
inline constexpr int32_t LoudnessMeter = 9;
inline constexpr int32_t LoudnessGraph = 10;
inline constexpr int32_t Stereoscope = 11;
// Vectorscope
inline constexpr int32_t Scale75 = 75;
inline constexpr int32_t Scale100 = 100;
// Waveforms and histogram: component flags
inline constexpr int32_t CompY = 1;
inline constexpr int32_t CompCb = 2;
inline constexpr int32_t CompCr = 4;
inline constexpr int32_t CompR = 8;
inline constexpr int32_t CompG = 16;
inline constexpr int32_t CompB = 32;
inline constexpr int32_t CompYCbCr = 64;
inline constexpr int32_t CompRgb = 128;
// CIE diagram
inline constexpr int32_t Rec709 = 709;
inline constexpr int32_t Bt2020 = 2020;
// Text panes: the text kind
inline constexpr int32_t AncDataListKind = 2;
inline constexpr int32_t Cc608Kind = 3;
inline constexpr int32_t SdiDataKind = 4;
inline constexpr int32_t EdhCrcKind = 13;
inline constexpr int32_t TeletextDecoderKind = 14;
inline constexpr int32_t TeletextStatisticsKind = 15;
} // namespace PaneSetting

// Component masks of the three waveform panes inside ParSet::graph_mask (three bits each); bit 8
// also turns the third waveform pane into a histogram in the Home view.
inline constexpr int32_t kGraphMaskWaveform1 = 0x49;
inline constexpr int32_t kGraphMaskWaveform2 = 0x92;
inline constexpr int32_t kGraphMaskWaveform3 = 0x124;

struct PaneTypeName
{
    std::string_view name;
    int32_t code;
};

struct PaneSettingName
{
    std::string_view name;
    int32_t type;
    int32_t setting;
};

// Searched from the top, first match wins (both directions).
inline constexpr PaneTypeName kPaneTypeNames[] = {
    {"-", PaneType::Blank},          {"Video", PaneType::Video},         {"Audio Meter", PaneType::AudioMeter},
    {"Vectorscope", PaneType::Vectorscope}, {"CIE Diagram", PaneType::CieDiagram}, {"Waveform 1", PaneType::Waveform1},
    {"Waveform 2", PaneType::Waveform2}, {"Waveform 3", PaneType::Waveform3}, {"Histogram", PaneType::Histogram},
    {"Anc Data", PaneType::AncData},
};
inline constexpr PaneTypeName kPaneTypeNameNone = {"-", PaneType::None};

inline constexpr PaneSettingName kPaneSettingNames[] = {
    {"Frame", 1, 4},           {"-", 0, 16},              {"Field 1", 1, 1},        {"Field 2", 1, 2},
    {"Field 1+2", 1, 8},       {"Peak Meter", 3, 3},      {"Stereoscope", 3, 11},   {"Loudness Meter", 3, 9},
    {"Loudness Graph", 3, 10}, {"Surround Meter", 3, 8},  {"Scale 75", 2, 75},      {"Scale 100", 2, 100},
    {"YCbCr", 4, 64},          {"RGB", 4, 128},           {"Y", 4, 1},              {"Cb", 4, 2},
    {"Cr", 4, 4},              {"R", 4, 8},               {"G", 4, 16},             {"B", 4, 32},
    {"Rec.709", 15, 709},      {"BT.2020", 15, 2020},
    {"YCbCr", 5, 64},          {"RGB", 5, 128},           {"Y", 5, 1},              {"Cb", 5, 2},
    {"Cr", 5, 4},              {"R", 5, 8},               {"G", 5, 16},             {"B", 5, 32},
    {"YCbCr", 6, 64},          {"RGB", 6, 128},           {"Y", 6, 1},              {"Cb", 6, 2},
    {"Cr", 6, 4},              {"R", 6, 8},               {"G", 6, 16},             {"B", 6, 32},
    {"Histogram", 7, 4},       {"SDI Data", 12, 4},       {"Anc Data List", 13, 2}, {"EDH/CRC Errors", 13, 13},
    {"CC 608", 13, 3},         {"Anc Data", 14, 4},       {"Teletext Decoder", 13, 14}, {"Teletext Statistics", 13, 15},
};
inline constexpr PaneSettingName kPaneSettingNameNone = {"-", -1, -1};

// Name of a pane type code: the first row with that code, "-" when there is none.
constexpr std::string_view PaneTypeNameOf(int32_t code)
{
    for (const auto& row : kPaneTypeNames)
        if (row.code == code)
            return row.name;
    return kPaneTypeNameNone.name;
}

// Name of a setting: the first row whose type and setting codes both match, "-" when there is none.
constexpr std::string_view PaneSettingNameOf(int32_t type, int32_t setting)
{
    for (const auto& row : kPaneSettingNames)
        if (row.type == type && row.setting == setting)
            return row.name;
    return kPaneSettingNameNone.name;
}

// Code of a pane type name: the first row with that name, -1 when there is none.
constexpr int32_t PaneTypeCodeOf(std::string_view name)
{
    for (const auto& row : kPaneTypeNames)
        if (row.name == name)
            return row.code;
    return kPaneTypeNameNone.code;
}
