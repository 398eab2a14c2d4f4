/*
 * Gives a parameter set its defaults, copies it and compares it with another. FillParSetDefaults
 * works on the plain byte image, and the constructor runs it over its own base part. The copy
 * operations take the image and the status record by value, while AssignImage takes a received
 * image alone. Each comparison method tests one group of fields and changes nothing.
 */
#include "ParSet.h"

#include "PaneType.h"
#include "RecordText.h"

#include <cstring>

namespace
{
constexpr std::u16string_view kInfoTabTitles[6] = {u"SDI Mode", u"Anc Data", u"CC", u"AFD", u"Service Name", u"CRC/EDH"};

// Writes from the front; elements past the end of the list keep their value. A seven-entry row of
// loudness_channel_memory given six values keeps 0 in its last entry.
template <typename T, size_t N>
void Fill(T (&array)[N], std::initializer_list<T> values)
{
    size_t i = 0;
    for (T v : values)
        if (i < N)
            array[i++] = v;
}
} // namespace

void FillParSetDefaults(ParSetImage& s)
{
    // Every field without a default of its own starts at 0 (text areas, source records, the
    // blocks the engine writes, the slots).
    std::memset(static_cast<void*>(&s), 0, sizeof(s));

    s.cie_standard = 709;
    s.mapping_quadrant = 1;
    Fill(s.select_marks_a, {-1, -1, -1});
    Fill(s.select_marks_b, {-1, -1, -1});
    s.picture_mode = 4;
    s.y = 1;
    s.cb = 1;
    s.cr = 1;
    s.freeze_goto_frame = -1;
    s.freeze_goto_valid = -1;
    s.frame_buffer_size = 8;
    // 9 is 1 + 8: a KVSDI file of the whole buffer.
    s.store_format = 9;
    s.export_options = 6;
    s.show_loudness_graph = 1;
    s.show_goniometer = 1;
    s.audio_meter_type = 3;
    s.peak_meter_mode = 1;
    s.selected_line = 1;
    s.sdi_data_display = 5;
    s.jump_line = 20;
    s.jump_sample = 20;
    // 134 is 128 + 4 + 2, which includes decimal labels (bit 1) and the 10-bit unit (bit 2).
    s.graph_axis_flags = 134;
    s.graph.waveform_scale = 64;
    s.highlight_mode = 3;
    s.show_anc_table = 1;
    s.opacity = 128;
    s.overlay = 1;
    s.word60852 = 3;
    s.teletext_page = -1;
    s.select_line = 1;
    s.word322448 = 1;
    s.stream_out_overlay = 1;
    s.preview = 1;
    s.stream_out_device = -1;
    s.word322724 = 25;
    s.word322728 = 25;
    s.view_quad_split = 1;
    s.flag327752 = 1;
    s.decoder_level = 35;
    s.source_count = 1;
    s.show_vectorscope = 1;
    s.graph_components = 7;
    s.show_picture = 1;
    // 704 is 512 + 128 + 64: bit 6 falls in kGraphMaskWaveform1 and bit 7 in kGraphMaskWaveform2;
    // kGraphMaskWaveform3 has no bit set.
    s.graph_mask = 704;
    s.channel_pair = 1;
    s.channels = 15;
    Fill(s.loudness_channels, {0, 1, -1, -1, -1, -1});
    // Remembered loudness assignments of the mono, stereo and 5.1 mappings.
    Fill(s.loudness_channel_memory[1], {0, 0, -1, -1, -1, -1});
    Fill(s.loudness_channel_memory[2], {0, 1, -1, -1, -1, -1});
    Fill(s.loudness_channel_memory[3], {0, 1, 2, 3, 4, 5});
    s.loudness_graph_curves = 5;
    // Must agree with loudness_channels, which holds the same six values as memory row 2.
    s.loudness_mapping = 2;
    s.loudness_graph_scale = 1;
    s.colored = 1;
    s.intensity_mode = 1;
    s.intensity1 = 120;
    s.intensity2 = 8;
    s.peak_integration_time = 10;
    s.peak_hold = 1;
    s.word328060 = 1;
    s.vectorscope_scale = 75;
    s.hdr_curve = 8;
    s.info_pane_sdi_mode = 1;
    s.info_pane_anc = 1;
    s.info_pane_cc = 1;
    s.crc_reset = 1;
    s.cc_channel = 1;

    HighlightBlock& h = s.highlight;
    h.threshold_range = 4;
    Fill(h.component_order, {0, 1, 2});
    Fill(h.highlight_thresholds, {940, 1023, 940, 940, 940, 940});
    Fill(h.lower_thresholds, {250, 250, 250, 250, 0, 250, 250, 250, 0});
    h.highlight_sum = 1;

    // Panes 1, 2, 4 and 5 are shown.
    for (int k = 0; k < ParSetImage::kUserPanes; ++k)
        s.pane_view[k].show_pane = (k == 2 || k == 5) ? 0 : 1;

    for (int k = 0; k < ParSetImage::kUserPanes; ++k)
    {
        PaneRecord& p = s.panes[k];
        p.pane_type = PaneType::None;
        p.pane_setting = PaneSetting::None;
        SetFieldText(p.pane_type_name, std::u16string_view(u"-"));
        SetFieldText(p.pane_setting_name, std::u16string_view(u"-"));
        for (int n = 0; n < 4; ++n)
            p.osd_items[n].mode = 1;
        p.osd_items[1].on = 1;
        p.osd_items[4].on = 1;
    }

    for (int m = 0; m < 6; ++m)
        SetFieldText(s.info_tab[m].title, kInfoTabTitles[m]);
}

ParSet::ParSet()
    : m_pStatInfo(std::make_unique<StatInfo_>())
{
    // Clears sizeof(ParSetImage) bytes only, so the owning pointers, which lie outside the image,
    // survive.
    FillParSetDefaults(*this);
    // The status record's check counters and KLV block start cleared as well.
    std::memset(&m_pStatInfo->stream.mirror.edh_crc_counters, 0, sizeof(m_pStatInfo->stream.mirror.edh_crc_counters));
    std::memset(m_pStatInfo->stream.mirror.klv_status, 0, sizeof(m_pStatInfo->stream.mirror.klv_status));
}

// The document pointers are not in the initialiser list and start empty in the copy. Declaring the
// copy operations suppresses implicit moves, so a moved-from set still has its status record.
ParSet::ParSet(const ParSet& other)
    : ParSetImage(other)
    , m_pStatInfo(std::make_unique<StatInfo_>(*other.m_pStatInfo))
{
}

// Assigns into the existing status record, so references from Stat() stay valid; this set keeps
// its own documents.
ParSet& ParSet::operator=(const ParSet& other)
{
    if (this != &other)
    {
        Image() = other.Image();
        *m_pStatInfo = *other.m_pStatInfo;
    }
    return *this;
}

ParSet::~ParSet() = default;

void ParSet::AssignImage(const ParSetImage& image)
{
    // Saved first because the copy below overwrites the whole image, slots included.
    const uint32_t loadSlot = load_doc_slot;
    const uint32_t saveSlot = save_doc_slot;
    const uint32_t statSlot = stat_info_slot;
    std::memcpy(static_cast<void*>(&Image()), &image, sizeof(ParSetImage));
    load_doc_slot = loadSlot;
    save_doc_slot = saveSlot;
    stat_info_slot = statSlot;
}

bool ParSet::PictureSettingsDiffer(const ParSetImage& s) const
{
    return freeze != s.freeze || file_frame_select != s.file_frame_select || picture_mode != s.picture_mode ||
           y != s.y || cb != s.cb || cr != s.cr || rgb_mode != s.rgb_mode || field_select != s.field_select ||
           original_size != s.original_size || scroll_x != s.scroll_x || scroll_y != s.scroll_y;
}

bool ParSet::HighlightSettingsDiffer(const ParSetImage& s) const
{
    const HighlightBlock& a = highlight;
    const HighlightBlock& b = s.highlight;
    // A change in threshold_range, component_order, lower_thresholds or highlight_redraw alone
    // does not count.
    return a.highlight_y != b.highlight_y || a.highlight_cb != b.highlight_cb || a.highlight_cr != b.highlight_cr ||
           a.highlight_sum != b.highlight_sum ||
           std::memcmp(a.highlight_thresholds, b.highlight_thresholds, sizeof a.highlight_thresholds) != 0;
}

bool ParSet::LayoutDiffers(const ParSetImage& s) const
{
    return layout_index != s.layout_index || view_mode != s.view_mode || layout_modify != s.layout_modify;
}

bool ParSet::ViewRectDiffers(const ParSetImage& s) const
{
    // The layout is read from s, so swapping the two sets can change the answer: with widths 800
    // and 900 and all else equal, the result is true if s has layout 2 and false if it has layout
    // 1.
    const bool widthCounts = s.layout_index == 2 || s.layout_index == 3;
    return (widthCounts && view_rect[2] != s.view_rect[2]) || view_rect[3] != s.view_rect[3] ||
           view_pos[0] != s.view_pos[0] || view_pos[1] != s.view_pos[1];
}

bool ParSet::AudioViewDiffers(const ParSetImage& s) const
{
    return show_loudness_graph != s.show_loudness_graph || show_goniometer != s.show_goniometer ||
           show_picture != s.show_picture || audio_meter_type != s.audio_meter_type;
}

bool ParSet::GraphDiffers(const ParSetImage& s) const
{
    // audio_meter_type and show_picture are also tested by AudioViewDiffers, so one change of
    // either makes both methods true.
    return show_vectorscope != s.show_vectorscope || audio_meter_type != s.audio_meter_type ||
           show_picture != s.show_picture || graph_mask != s.graph_mask;
}

bool ParSet::InfoTabsDiffer(const ParSetImage& s) const
{
    // Titles are ignored; only the chosen flags count.
    for (int i = 0; i < 6; ++i)
        if (info_tab[i].flag != s.info_tab[i].flag)
            return true;
    return false;
}
