#pragma once
// The ribbon's contents as one table: every category, panel and control in the order of addition,
// with id, kind, caption (a string number or a text), image, width, range, initial value and
// element data; the application menu; the lists of the combo boxes; and the strings the captions use.

#include "core/RibbonModel.h"

#include <ParSet.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

enum class RibbonRowOp : uint8_t
{
    Category,
    Panel,
    Button,
    CheckBox,
    ComboBox,
    Slider,
    EditBox,
    Label,
    PaddedLabel,
    Separator,
};

// When a row of "Input Select" is added, by the source count n and the chosen sources.
enum class RibbonRowIf : uint8_t
{
    Always,
    SourcesEq2,
    SourcesGe2,
    SourcesGe3,
    SourcesEq4,
    FourK,     // the "4K Options" panel
    NoGroup,   // no chosen source is a quad-link group port
};

// A slider's initial position: a constant, or a field of the working set.
enum class RibbonRowPos : uint8_t
{
    Fixed,
    Opacity,
    Intensity1,
    Intensity2,
};

struct RibbonRow
{
    RibbonRowOp op = RibbonRowOp::Separator;
    int id = 0;
    const char* text = ""; // literal caption, used when string is 0
    int string = 0;        // caption's string number (an unknown one gives an empty caption)
    int image = -1;
    int width = 0;
    int low = 0;           // slider range, spin range, padded label's minimum length, category colour
    int high = 0;
    int pos = 0;           // slider position
    int data = 0;          // slider element data
    int zoom = 0;          // slider zoom increment; 0 no zoom buttons
    RibbonRowPos posFrom = RibbonRowPos::Fixed;
    RibbonRowIf when = RibbonRowIf::Always;
    int listKind = 0;      // combo box list kind (its id)
};

// Ids the handlers use.
enum RibbonId
{
    ID_RIBBON_BAR = 59398,
    ID_APP_EXIT = 57665,
    ID_RIBBON_NO_LABEL = 59417,
    ID_AUDIO_SOURCE = 502,
    ID_SOURCE_BASE = 503,       // + slot 1 to 6
    ID_PANE_TYPE_BASE = 509,    // + pane 1 to 6
    ID_PANE_SETTING_BASE = 537, // + pane 1 to 6
    ID_OSD_SIGNAL_TYPE = 550,
    ID_OSD_CC608 = 552,
    ID_OSD_AUDIO_METER = 553,
    ID_OSD_OVERLAY = 555,
    ID_OSD_OPACITY = 565,
    ID_QUAD_SPLIT = 585,
    ID_ANALYSE_BASE = 600,      // + slot 1, 2, 4, 5
    ID_REMOVE_SOURCE = 631,
    ID_ADD_SOURCE = 620,
    ID_MAPPING_2SI = 661,
    ID_MAPPING_QUADRANT = 662,
    ID_CHANNEL_PAIR = 441,
    ID_FULL_SCREEN = 32803,
};

inline constexpr int kRibbonStripSmall = 136;
inline constexpr int kRibbonStripLarge = 135;
inline constexpr int kRibbonAppBitmap = 130;

// The categories in tab order, each with its panels and controls, as built at start-up.
std::span<const RibbonRow> RibbonTable();
// The rows of "Input Select" after its first rebuild; RibbonRowIf says which of them a count shows.
std::span<const RibbonRow> InputSelectTable();
// The strings of the captions.
const std::map<int, std::string>& RibbonStrings();

// Where the rows take their strings and initial values from.
struct RibbonContext
{
    std::function<std::string(int)> loadString;
    const ParSetImage& work;
    int sources = 1;       // Input Select rows: the source count
    bool fourK = false;
    bool group = false;
};

// Fills and selects a combo box's list by its list kind.
void FillRibbonComboList(RibbonElement& combo, int listKind, const ParSetImage& work);
RibbonElement MakeRibbonComboBox(const RibbonContext& ctx, int id, int labelString, int listKind, int width);
RibbonElement MakePaddedLabel(const RibbonContext& ctx, int string, int minLength);

// Adds rows: category rows make categories of the model; panel and control rows go into the last
// category (or into `into` when given).
void AddRibbonRows(RibbonModel& ribbon, std::span<const RibbonRow> rows, const RibbonContext& ctx,
                   RibbonCategory* into = nullptr);
