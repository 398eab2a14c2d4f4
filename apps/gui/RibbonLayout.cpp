/*
 * Turns constant tables of rows into the ribbon's categories, panels and elements. Small constexpr
 * builders shape the rows and reuse the same few fields for different purposes, depending on the
 * row's op. AddRibbonRows walks a table once, in order, so a control belongs to the latest panel
 * before it, and rows whose condition fails against the context are dropped. Captions come from
 * string ids through the context's loader or from literal text, while some slider positions and
 * combo box selections come from the working set. A new control therefore needs a row, and often a
 * string and a list branch as well.
 */
#include "RibbonLayout.h"

#include <PaneType.h>

#include <array>

namespace
{
using Op = RibbonRowOp;
using If = RibbonRowIf;
using Pos = RibbonRowPos;

// The colour travels in low, which AddRibbonRows hands to AddCategory along with the name.
constexpr RibbonRow Category(const char* name, int colour = 0)
{
    RibbonRow r;
    r.op = Op::Category;
    r.text = name;
    r.low = colour;
    return r;
}
// A string id other than 0 takes the place of name, which is why panels with an id pass an empty
// name: string 352 in RibbonStrings is "Pic. Scaling". The condition covers the controls up to the
// next Panel row as well, so they need not repeat it.
constexpr RibbonRow Panel(const char* name, int string = 0, If when = If::Always)
{
    RibbonRow r;
    r.op = Op::Panel;
    r.text = name;
    r.string = string;
    r.when = when;
    return r;
}
constexpr RibbonRow Button(int id, int string, int image, If when = If::Always)
{
    RibbonRow r;
    r.op = Op::Button;
    r.id = id;
    r.string = string;
    r.image = image;
    r.when = when;
    return r;
}
constexpr RibbonRow Check(int id, int string, If when = If::Always)
{
    RibbonRow r;
    r.op = Op::CheckBox;
    r.id = id;
    r.string = string;
    r.when = when;
    return r;
}
// The label is a string id that MakeRibbonComboBox passes to loadString without testing it for 0.
// A combo box without a caption therefore uses ID_RIBBON_NO_LABEL, not the 0 that serves edit
// boxes.
constexpr RibbonRow Combo(int id, int width, int label = ID_RIBBON_NO_LABEL, If when = If::Always)
{
    RibbonRow r;
    r.op = Op::ComboBox;
    r.id = id;
    r.width = width;
    r.string = label;
    r.listKind = id; // every caller passes its id as the list kind
    r.when = when;
    return r;
}
// pos counts only with Pos::Fixed; for the other sources AddRibbonRows reads the position from the
// working set. A zoom other than 0 both shows the zoom buttons and sets their increment: slider
// 424 runs from 1 to 8 with an increment of 1, while slider 565 with zoom 0 has no buttons.
constexpr RibbonRow Slider(int id, int width, int low, int high, int pos, int data, int zoom = 0,
                           Pos from = Pos::Fixed)
{
    RibbonRow r;
    r.op = Op::Slider;
    r.id = id;
    r.width = width;
    r.low = low;
    r.high = high;
    r.pos = pos;
    r.data = data;
    r.zoom = zoom;
    r.posFrom = from;
    return r;
}
// low and high become the spin limits, and two zeros mean no spin control, as for the page box
// 635. The limits are passed on in the order given, so box 37810 gets 1125 as its low end and 1 as
// its high end.
constexpr RibbonRow Edit(int id, int width, int label, int low, int high, const char* text)
{
    RibbonRow r;
    r.op = Op::EditBox;
    r.id = id;
    r.width = width;
    r.string = label;
    r.low = low;
    r.high = high;
    r.text = text;
    return r;
}
// The text is shown as written and does not pass through loadString, so labels made of blanks can
// serve as spacers.
constexpr RibbonRow Label(const char* text, int id = 0, If when = If::Always)
{
    RibbonRow r;
    r.op = Op::Label;
    r.text = text;
    r.id = id;
    r.when = when;
    return r;
}
// The minimum length travels in low, from where AddRibbonRows passes it to MakePaddedLabel.
constexpr RibbonRow Padded(int string, int minLength, int id = 0)
{
    RibbonRow r;
    r.op = Op::PaddedLabel;
    r.string = string;
    r.low = minLength;
    r.id = id;
    return r;
}
constexpr RibbonRow Sep(If when = If::Always)
{
    RibbonRow r;
    r.op = Op::Separator;
    r.when = when;
    return r;
}

// AddRibbonRows tests an edit box's string for 0 before loading it, so this value gives an empty
// caption.
constexpr int kNone = 0; // no edit-box label

// Row order is layout order, and a control needs a Panel row before it within its category or it
// is dropped. One command id may stand in several places: slider 4000 occurs three times and
// carries element data 4002, 4003 and 4009, and button 611 uses string 611 (Picture) in some
// categories but 613 (Close) in Picture Settings. Code that looks for an element by id must expect
// more than one match.
constexpr RibbonRow kRibbon[] = {
    Category("Input Select"),
    Panel("Input Source"),
    Combo(504, 75),

    Category("Analyser"),
    Panel("Panel Type"),
    Combo(510, 90), Combo(513, 90), Label(" "), Combo(511, 90), Combo(514, 90), Label(" "),
    Combo(512, 90), Combo(515, 90), Label(" "),
    Panel("Panel Settings"),
    Combo(538, 90), Combo(541, 90), Label(" "), Combo(539, 90), Combo(542, 90), Label(" "),
    Combo(540, 90), Combo(543, 90), Label(" "),
    Panel("Layout"),
    Button(32803, 160, 3),
    Panel("Settings"),
    Button(611, 611, 26), Sep(), Button(612, 612, 26), Sep(), Button(610, 610, 26), Sep(), Button(632, 632, 26),

    Category("SDI Data"),
    Panel("", 352),
    Check(353, 354),
    Panel("", 136),
    Padded(361, 10), Edit(37810, 80, kNone, 1125, 1, "1"), Slider(4000, 90, 1, 525, 0, 4002),
    Panel("", 248),
    Padded(364, 10), Edit(266, 80, kNone, 0, 8250, "0"), Slider(3200, 90, 0, 525, 0, 3200),
    Panel("", 315),
    Check(252, 251), Check(254, 253), Sep(), Check(257, 258), Check(255, 256),
    Panel("", 396),
    Button(595, 595, 21), Check(37809, 37809),
    Panel("Highlight ANC Data"),
    Check(370, 371), Button(589, 587, 40), Button(590, 588, 41),
    Panel("Jump to ANC Data Packets"),
    Button(593, 594, 22), Button(372, 373, 33),
    Panel("Layout"),
    Button(32803, 160, 3),
    Panel("Settings"),
    Button(611, 611, 26),

    Category("ANC Data"),
    Panel("", 315),
    Check(252, 251), Check(254, 253), Check(645, 645),
    Panel("", 396),
    Check(37809, 37809), Edit(37810, 60, 312, 1125, 1, "1"), Slider(4000, 90, 1, 525, 0, 4003),
    Panel("", 398),
    Check(397, 617), Sep(), Button(412, 411, 17),
    Panel("", 396),
    Button(589, 587, 40), Button(590, 588, 41),
    Panel("Jump to ANC Data Packets"),
    Button(593, 594, 22), Button(372, 373, 33),
    Panel("Layout"),
    Button(32803, 160, 3),

    Category("Dolby\u00ae Metadata", 4),
    Panel("Dolby Metadata Data Segments"),
    Check(625, 625), Check(627, 627), Check(629, 629), Sep(), Check(626, 626), Check(628, 628), Check(630, 630),

    Category("Teletext", 4),
    Panel("Reset Decoder"),
    Button(641, 641, 17),
    Panel("Display"),
    Combo(640, 60, 640),
    Panel("Navigation"),
    Button(639, 639, 40), Button(637, 637, 39), Button(643, 643, 22), Label("Page"), Edit(635, 75, kNone, 0, 0, "100"),
    Label("Page.Subpage"), Button(642, 642, 33), Button(636, 636, 42), Button(638, 638, 41),

    Category("Capture/Freeze"),
    Panel("Freeze Input"),
    Button(310, 314, 32), Sep(), Slider(424, 40, 1, 8, 0, 430, 1), Padded(469, 10, 469),
    Label("                    ", 463),
    Panel("Save SDI Frame"),
    Sep(), Label("Save as"), Check(4030, 4029), Check(4031, 4031), Sep(), Button(4028, 4027, 15),
    Panel("Log SDI Frame Data"),
    Label("Format"), Check(4016, 4017), Check(4018, 4019), Sep(), Label("Line/Sample Labels"), Check(4020, 4021),
    Check(4022, 4023), Sep(), Button(4008, 4007, 15),
    Panel("Trigger Freeze"),
    Label("Trigger DID/SDID"), Edit(406, 50, 401, 0, 0, "-"), Edit(407, 50, 402, 0, 0, "-"), Sep(), Label(" "),
    Button(399, 400, 33),

    Category("Picture Settings", 6),
    Panel("Picture Settings"),
    Check(32791, 142), Check(32792, 143), Check(32793, 144), Sep(), Button(32795, 166, 23),
    Panel("", 280),
    Padded(308, 10), Check(305, 303), Check(306, 307), Sep(), Check(281, 282), Edit(294, 50, 299, 0, 1023, "1023"),
    Edit(293, 50, 301, 0, 1023, "940"), Sep(), Check(289, 284), Edit(297, 50, 299, 0, 1023, "940"),
    Edit(295, 50, 301, 0, 1023, "940"), Sep(), Check(292, 286), Edit(298, 50, 299, 0, 1023, "940"),
    Edit(296, 50, 301, 0, 1023, "940"), Sep(), Label("AND Combination"), Check(422, 423),
    Panel("Settings"),
    Button(611, 613, 24),

    Category("Audio Settings"),
    Panel("Audio ON/OFF"),
    Button(246, 244, 31),
    Panel("Decoding"),
    Label("Channel"), Combo(441, 80),
    Panel("", 243),
    Check(240, 237), Check(241, 238), Check(242, 239),
    Panel("Show levels"),
    Check(646, 646), Check(647, 647),
    Panel("", 236),
    Check(167, 171), Check(168, 172), Check(169, 173), Check(170, 174),
    Panel("Loudness Standard"),
    Combo(634, 80),
    Panel("", 440),
    Check(470, 473), Check(471, 474), Check(472, 475), Sep(), Padded(476, 5, 476), Padded(477, 5, 477),
    Padded(478, 5, 478), Combo(442, 50), Combo(443, 50), Combo(444, 50), Padded(479, 5, 479), Padded(480, 5, 480),
    Padded(481, 5, 481), Combo(445, 50), Combo(446, 50), Combo(447, 50),
    Panel("Loudness Graph"),
    Check(448, 451), Check(450, 453), Check(449, 452), Sep(), Label("Scale X"), Slider(483, 30, 1, 10, 0, 483, 1),
    Panel("Loudness"),
    Button(454, 455, 17),
    Panel("Settings"),
    Button(612, 613, 24),

    Category("Graph Settings", 6),
    Panel("Waveform Scale"),
    Check(649, 653), Check(650, 654), Check(651, 655),
    Panel("Right Axis"),
    Check(523, 524), Check(525, 526), Label(" "), Check(657, 659), Check(658, 660), Label(" "),
    Panel("Graph Settings"),
    Check(206, 204), Check(325, 324), Check(216, 215), Sep(), Label("Intensity"),
    Slider(208, 60, 10, 240, 0, 219, 0, Pos::Intensity1), Slider(223, 60, 1, 16, 0, 234, 0, Pos::Intensity2),
    Panel("", 136),
    Check(37809, 164), Edit(37810, 50, 312, 1125, 1, "1"), Slider(4000, 80, 1, 525, 0, 4009),
    Panel("", 218),
    Check(219, 221), Check(220, 222),
    Panel("Settings"),
    Button(610, 613, 24),

    Category("AncData Settings"),
    Panel("", 379),
    Label("Channel Select"), Check(380, 384), Check(381, 385), Label("          "), Check(382, 386), Check(383, 387),
    Panel("CRC/EDH Check"),
    Button(633, 633, 17),
    Panel("Teletext Settings"),
    Button(639, 639, 40), Button(637, 637, 39), Sep(), Button(643, 643, 22), Label("Page"),
    Edit(635, 75, kNone, 0, 0, "100"), Label("Page.Subpage"), Button(642, 642, 33), Sep(), Button(636, 636, 42),
    Button(638, 638, 41),
    Panel("Settings"),
    Button(632, 613, 24),
};

// There is no Category row here, so the caller of AddRibbonRows must supply the category; with a
// null one every row would be dropped. The source conditions keep the combo boxes aligned: 2
// sources give 504, two blank labels and 505; with 3 sources 507 replaces the first blank; with 4
// sources 508 follows 505. In a group, the 4K panel keeps only its mapping label, the two mapping
// checks and the separator after them.
constexpr RibbonRow kInputSelect[] = {
    Panel("Input Source"),
    Button(631, 631, 45),
    Combo(504, 80),
    Combo(507, 80, ID_RIBBON_NO_LABEL, If::SourcesGe3),
    Label(" ", 0, If::SourcesEq2),
    Label(" ", 0, If::SourcesGe2),
    Combo(505, 80, ID_RIBBON_NO_LABEL, If::SourcesGe2),
    Combo(508, 80, ID_RIBBON_NO_LABEL, If::SourcesEq4),
    Button(620, 620, 4),

    Panel("4K Options", 0, If::FourK),
    Button(615, 615, 25, If::NoGroup),
    Sep(If::NoGroup),
    Label("Video Mapping"),
    Check(661, 661),
    Check(662, 662),
    Sep(),
    Label("View", 0, If::NoGroup),
    Check(585, 586, If::NoGroup),

    Panel("OSD"),
    Check(550, 38092), Check(552, 38094), Check(553, 556), Label(" "), Label(" "), Combo(621, 20), Sep(),
    Check(555, 558), Slider(565, 80, 0, 255, 0, 565, 0, Pos::Opacity),

    Panel("Audio"),
    Button(246, ID_RIBBON_NO_LABEL, 29), Combo(502, 80), Combo(441, 80),

    Panel("Start Analyser", 0, If::SourcesGe2),
    Button(601, 570, 35),
    Sep(), Button(602, 571, 36),
    Sep(If::SourcesGe3), Button(604, 571, 37, If::SourcesGe3),
    Sep(If::SourcesEq4), Button(605, 572, 38, If::SourcesEq4),

    Panel("Layout"),
    Button(32803, 160, 3),
};

bool Holds(RibbonRowIf when, const RibbonContext& ctx)
{
    switch (when)
    {
    case If::Always:
        return true;
    case If::SourcesEq2:
        return ctx.sources == 2;
    case If::SourcesGe2:
        return ctx.sources >= 2;
    case If::SourcesGe3:
        return ctx.sources >= 3;
    case If::SourcesEq4:
        return ctx.sources == 4;
    case If::FourK:
        return ctx.fourK;
    case If::NoGroup:
        return !ctx.group;
    }
    // A condition without a case of its own ends here and hides its row.
    return false;
}

// The choice depends on the id alone. If the loader returns an empty text for an id, the caption
// stays empty and the literal text is not used instead.
std::string Caption(const RibbonRow& r, const RibbonContext& ctx)
{
    return r.string != 0 ? ctx.loadString(r.string) : std::string(r.text);
}

// Channel-pair item of the working set: (pair - 1) / 2, not below 0.
int ChannelPairItem(int pair)
{
    // Pair 1 gives 0, pair 3 gives 1 and pair 15 gives 7, the last of the eight items in list 441.
    // Integer division drops the fraction toward zero, so pair 0 also gives 0; from -1 downward
    // the quotient is negative and the clamp is needed.
    const int item = (pair - 1) / 2;
    return item < 0 ? 0 : item;
}
} // namespace

// The span points at constants with static lifetime, so a caller may keep it for the whole run.
std::span<const RibbonRow> RibbonTable()
{
    return kRibbon;
}

std::span<const RibbonRow> InputSelectTable()
{
    return kInputSelect;
}

const std::map<int, std::string>& RibbonStrings()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // afterwards. The keys are string ids, not command ids, though many rows use one number for
    // both: check box 625 has string 625, but check box 353 has string 354.
    static const std::map<int, std::string> table = {
        {129, "E&xit"}, {131, "Click to Open Application Menu"}, {132, "Main Menu"}, {136, "Line Select"},
        {142, "Y"}, {143, "Cb"}, {144, "Cr"}, {148, "&About"}, {160, "Full Screen"}, {164, "Select"},
        {166, "RGB Mode"}, {171, "Gr.1"}, {172, "Gr.2"}, {173, "Gr.3"}, {174, "Gr.4"}, {204, "Colored"},
        {215, "Bold"}, {218, "Vectorscope"}, {221, "75% Scale"}, {222, "100% Scale"}, {236, "Peak Meter Group"},
        {237, "Mode 1"}, {238, "Mode 2"}, {239, "Mode 3"}, {243, "Peak Meter Layout"}, {244, "Audio"},
        {248, "Sample Select"}, {251, "HEX"}, {253, "DEC"}, {256, "10 Bit"}, {258, " 8 Bit"},
        {280, "Highlight Y,Cr,Cb Values"}, {282, "Y (0...1023)"}, {284, "Cb (0...1023)"}, {286, "Cr (0...1023)"},
        {299, "T 2:"}, {301, "T 1:"}, {303, "8  Bit "}, {307, "10 Bit "}, {308, "Thresholds:"}, {312, "Line"},
        {314, "Freeze"}, {315, "Data Display"}, {324, "Enlarge"}, {352, "Pic. Scaling"}, {354, "1:1"},
        {361, "Up/Down"}, {364, "Right / Left"}, {371, "ON"}, {373, "Goto next Packet"},
        {379, "Closed Caption 608"}, {384, "CC 1"}, {385, "CC 2"}, {386, "CC 3"}, {387, "CC 4"},
        {396, "ANC Data Table Display"}, {398, "Logging Mode"}, {400, "Activate Trigger"}, {401, "DID   :"},
        {402, "SDID :"}, {411, "Reset Logging"}, {423, "(Y+Cb+Cr)"}, {440, "Loudness Channel Mapping"},
        {451, "Integrated"}, {452, "Momentary"}, {453, "Short Term"}, {455, "Restart"}, {469, "Frame Buffer"},
        {473, "Mono"}, {474, "Stereo"}, {475, " 5.1 (discrete)"}, {476, "L"}, {477, "R"}, {478, "C"}, {479, "Ls"},
        {480, "Rs"}, {481, "LFE"}, {524, "Dec"}, {526, "Hex"}, {556, "Audio Meter"}, {558, "Overlay"},
        {570, "-"}, {571, "-"}, {572, "-"}, {586, "Quad Split"}, {587, "Table UP"}, {588, "Table DOWN"},
        {594, "Goto prev. Packet"}, {595, "Show/Hide"}, {610, "Graph"}, {611, "Picture"}, {612, "Audio"},
        {613, "Close"}, {615, "Quad Link 4K"}, {617, "Activate"}, {625, "Dolby\u00ae E Complete"},
        {626, "Dolby\u00ae E Essential"}, {627, "Dolby\u00ae D Complete with XBSI"},
        {628, "Dolby\u00ae D Essential with XBSI"}, {629, "Dolby\u00ae D Complete without XBSI"},
        {630, "Dolby\u00ae D Essential without XBSI"}, {632, "AncData"}, {633, "Reset"}, {636, "+1"},
        {637, "-1"}, {638, "+10"}, {639, "-10"}, {640, "Decoder level"}, {641, "Reset"}, {642, "Next"},
        {643, "Prev."}, {645, "Raw Data Packets"}, {646, "Peak Hold"}, {647, "Cur Level"}, {653, "SDR"},
        {654, "PQ"}, {655, "HLG"}, {659, "Code Values"}, {660, "NITS"}, {661, "2SI"}, {662, "Quadrant"},
        {4007, "Save Log"}, {4017, "CSV Mode"}, {4019, "Tab separated"}, {4021, "Yes"}, {4023, "No"},
        {4027, "Save File"}, {4029, "KVSDI"}, {4031, "Raw SDI"}, {37809, "Current Line only"},
        {38092, "Signal Type"}, {38094, "CC 608"},
    };
    return table;
}

// Items are added without clearing the list first, so the element should be fresh; a second call
// on it would add the entries again. The kind alone picks the branch, and a kind without one, such
// as 504, leaves the element as it came.
void FillRibbonComboList(RibbonElement& combo, int kind, const ParSetImage& work)
{
    auto fill = [&](std::initializer_list<const char*> texts, int select) {
        for (const char* t : texts)
            combo.AddItem(t);
        // Selecting comes last so that the index refers to a filled list.
        combo.SelectItem(select);
    };
    if (kind == 640)
        fill({"1", "1.5", "2.5", "3.5"}, 3);
    else if (kind >= 100 && kind <= 109)
    {
        // Kinds 100 to 109 share these 24 texts and differ only in where they start: 100 selects
        // Channel Status #1 and 109 selects Channel Status #10.
        static constexpr const char* kTexts[] = {
            "Channel Status #1", "Channel Status #2", "Channel Status #3", "Channel Status #4",
            "Channel Status #5", "Channel Status #6", "Channel Status #7", "Channel Status #8",
            "Channel Status #9", "Channel Status #10", "Channel Status #11", "Channel Status #12",
            "Channel Status #13", "Channel Status #14", "Channel Status #15", "Channel Status #16",
            "Control Packet", "Dolby\u00ae Metadata", "Dolby\u00aeE Complete", "Dolby\u00aeE Essential",
            "Dolby\u00aeD Complete XBSI", "Dolby\u00aeD Complete NoXBSI", "Dolby\u00aeD Essential XBSI", "Anc Data List"};
        for (const char* t : kTexts)
            combo.AddItem(t);
        combo.SelectItem(kind - 100);
    }
    else if (kind >= 200 && kind <= 209)
    {
        combo.AddItem("No Packets available");
        combo.SelectItem(kind - 200);
    }
    else if (kind >= 442 && kind <= 447)
    {
        // The dash takes index 0, so from there on an item's index equals its channel number; code
        // that turns a selection into a channel can rely on this only while the dash stays first.
        combo.AddItem("-");
        for (int c = 1; c <= 16; ++c)
            combo.AddItem(c < 10 ? "Chan.0" + std::to_string(c) : "Chan." + std::to_string(c));
        // Box 442 starts on channel 1 and 443 on channel 2, while 444 to 447 start on the dash.
        combo.SelectItem(kind == 442 ? 1 : kind == 443 ? 2 : 0);
    }
    else if (kind == 441)
        fill({"Chan. 01+02", "Chan. 03+04", "Chan. 05+06", "Chan. 07+08", "Chan. 09+10", "Chan. 11+12", "Chan. 13+14",
              "Chan. 15+16"},
             ChannelPairItem(work.channel_pair));
    else if (kind == 502)
        combo.SelectItem(work.audio_source - 1 < 0 ? 0 : work.audio_source - 1);
    else if (kind == 634)
        fill({"EBU R128", "ATSC A/85", "ARIB TR-B32", "OP 59"}, 0);
    else if (kind >= 510 && kind <= 515)
    {
        // The six boxes take their entries from the shared table, so adding or moving a row in
        // kPaneTypeNames changes all of these lists and the meaning of their indexes.
        for (const PaneTypeName& row : kPaneTypeNames)
            combo.AddItem(std::string(row.name));
        combo.SelectItem(0);
    }
    else if (kind == 621)
    {
        const int flags = work.channels;
        // The index is the number of set bits among 2, 4 and 8: flags 15 give 3 and select "16",
        // flags 3 give 1 and select "8". Bit 1 is not counted, so flags 1 and 0 both select "4".
        // Bits need not be adjacent, so flags 9 also select "8".
        fill({"4", "8", "12", "16"}, ((flags & 2) ? 1 : 0) + ((flags & 4) ? 1 : 0) + ((flags & 8) ? 1 : 0));
    }
}

// The list and its selection are filled here from ctx.work, so the working set must hold its
// values before the call; the element does not follow later changes.
RibbonElement MakeRibbonComboBox(const RibbonContext& ctx, int id, int labelString, int listKind, int width)
{
    RibbonElement e;
    e.kind = RibbonKind::ComboBox;
    e.id = id;
    e.width = width;
    e.caption = ctx.loadString(labelString);
    FillRibbonComboList(e, listKind, ctx.work);
    return e;
}

RibbonElement MakePaddedLabel(const RibbonContext& ctx, int string, int minLength)
{
    RibbonElement e;
    e.kind = RibbonKind::Label;
    // A string of -1 skips the loader and starts from a single blank, which is then padded like
    // other text.
    e.caption = string == -1 ? std::string(" ") : ctx.loadString(string);
    // Text is lengthened but not cut. With a minimum of 5, "L" gains four blanks; "Frame Buffer"
    // has 12 characters and stays as it is with a minimum of 10. The length counts bytes, so a
    // character that takes two bytes in UTF-8 counts twice.
    while (static_cast<int>(e.caption.size()) < minLength)
        e.caption += ' ';
    return e;
}

// into is the category that receives panels until a Category row names another. It may be null for
// a table that opens with a Category row, as kRibbon does.
void AddRibbonRows(RibbonModel& ribbon, std::span<const RibbonRow> rows, const RibbonContext& ctx, RibbonCategory* into)
{
    RibbonCategory* category = into;
    RibbonPanel* panel = nullptr;
    bool panelShown = true;
    for (const RibbonRow& r : rows)
    {
        if (r.op == Op::Category)
        {
            category = &ribbon.AddCategory(r.text, r.low);
            // Without this reset, a control placed between the new category and its first panel
            // would land in the last panel of the category before.
            panel = nullptr;
            continue;
        }
        if (r.op == Op::Panel)
        {
            // Kept for the rows that follow: panel still points at the last visible panel, and
            // without this flag the controls of a hidden panel would be added there.
            panelShown = Holds(r.when, ctx);
            if (panelShown && category)
            {
                category->panels.push_back({Caption(r, ctx), {}});
                // Fetched again after each push_back, since a growing container may move its
                // panels. Nothing is added to panels until the next Panel row, which replaces the
                // pointer if it adds one, so it stays valid for the controls between.
                panel = &category->panels.back();
            }
            continue;
        }
        // The control's own condition is tested on top of its panel's, so both must hold for it to
        // appear.
        if (!panelShown || !panel || !Holds(r.when, ctx))
            continue;
        RibbonElement e;
        switch (r.op)
        {
        case Op::Button:
        case Op::CheckBox:
            e.kind = r.op == Op::Button ? RibbonKind::Button : RibbonKind::CheckBox;
            e.id = r.id;
            e.caption = Caption(r, ctx);
            e.image = r.image;
            break;
        case Op::ComboBox:
            e = MakeRibbonComboBox(ctx, r.id, r.string, r.listKind, r.width);
            break;
        case Op::Slider:
            e.kind = RibbonKind::Slider;
            e.id = r.id;
            e.width = r.width;
            e.rangeMin = r.low;
            e.rangeMax = r.high;
            // Read once, while the ribbon is being built; the row's pos is used only when none of
            // the three working-set sources is named.
            e.position = r.posFrom == Pos::Opacity      ? ctx.work.opacity
                         : r.posFrom == Pos::Intensity1 ? ctx.work.intensity1
                         : r.posFrom == Pos::Intensity2 ? ctx.work.intensity2
                                                        : r.pos;
            e.elementData = r.data;
            e.zoomButtons = r.zoom != 0;
            e.zoomIncrement = r.zoom;
            break;
        case Op::EditBox:
            e.kind = RibbonKind::EditBox;
            e.id = r.id;
            e.width = r.width;
            e.caption = r.string != 0 ? ctx.loadString(r.string) : std::string();
            // One limit other than 0 is enough: limits 0 and 1023 give a spin control, 0 and 0
            // give none.
            e.spin = r.low != 0 || r.high != 0;
            e.spinLow = r.low;
            e.spinHigh = r.high;
            e.text = r.text;
            break;
        case Op::Label:
            e.kind = RibbonKind::Label;
            e.id = r.id;
            e.caption = r.text;
            break;
        case Op::PaddedLabel:
            e = MakePaddedLabel(ctx, r.string, r.low);
            // The assignment above replaces the whole element and MakePaddedLabel does not know
            // the row's id, so the id must be set after it.
            e.id = r.id;
            break;
        case Op::Separator:
            e.kind = RibbonKind::Separator;
            break;
        // Both ops end in a continue before the switch, so these cases are not reached.
        case Op::Category:
        case Op::Panel:
            break;
        }
        panel->elements.push_back(std::move(e));
    }
    // Called once after the whole table rather than per row, and also when the conditions let no
    // row through.
    ribbon.Touch();
}
