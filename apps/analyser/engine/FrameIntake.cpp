/*
 * Turns one received frame into a queued analysis slot. The intake judges the frame's status,
 * takes a free slot from the pool, converts the samples to 16-bit words, copies the settings the
 * analysis needs into the slot's buffer, decodes audio and ancillary data, and only then puts the
 * slot on the input queue and signals the event. Two setting images are in use: most values are
 * read from the previous one, while restarts and published results go to the current one. Three
 * locks guard shared state: the set lock, the intake section for counters and the published
 * record, and the frame lock for pane graphics. A frame that is refused leaves through a return of
 * 0 before the queue step.
 */
#include "engine/FrameIntake.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <kvapi/KvVidStd.h>

#include "ParSet.h"
#include "decode/AncCollection.h"
#include "decode/FrameAudio.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisGeometry.h"
#include "engine/AnalysisPlanes.h"
#include "engine/AnalysisPool.h"
#include "engine/ColourTables.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/InstancePipeline.h"
#include "engine/ParSetLock.h"
#include "engine/SampleUnpack.h"
#include "os/CritSecAutoLock.h"
#include "panes/PaneDrawing.h"

namespace {

// The set lock held shared in short sections: never across a sleep, the conversion or a decoder.
class SetHold
{
public:
    explicit SetHold(ParSetLock* lock) : m_Lock(lock) { Take(); }
    ~SetHold() { Release(); }
    SetHold(const SetHold&) = delete;
    SetHold& operator=(const SetHold&) = delete;
    // Take and Release may be repeated in either order, since m_Held lets only a real change reach
    // the lock. That is what allows an early return after Release: the destructor then finds
    // nothing held. With a null lock both do nothing.
    void Take()
    {
        if (m_Lock && !m_Held) {
            m_Lock->LockShared();
            m_Held = true;
        }
    }
    void Release()
    {
        if (m_Lock && m_Held) {
            m_Lock->UnlockShared();
            m_Held = false;
        }
    }

private:
    ParSetLock* m_Lock;
    bool m_Held = false;
};

constexpr int kVidStd525 = 86;
constexpr int kVidStd625 = 87;
// The same port code that DescribeSource writes as "1-4"; the intake tests for it before it probes
// port 1 of a quad input.
constexpr int kPortGroup1To4 = 14;
constexpr int kStatusNoSignal = 5;
constexpr int kStatusLate = 4;
// Late frames a started input may begin with (the engine's delay and a frame either side).
constexpr int kStartupLateFrames = 8;
constexpr int kStatusLost = 6;
constexpr int kStatusGone = 8;

// The arguments go through C variadics, so a std::string must be passed as its c_str(). A line
// longer than 255 characters is cut, not refused.
std::string Format(const char* fmt, auto... args)
{
    char line[256];
    std::snprintf(line, sizeof line, fmt, args...);
    return line;
}

// The restart value goes into the source record and into the pane's own copy of the source, so
// both places agree that the input must be opened again.
void RequestReconnection(ParSet& C, int p)
{
    C.sources[p].input_format = kInputFormatRestart;
    C.panes[p].source.input_format = kInputFormatRestart;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Counters that the intakes of several instances write.
struct IntakeCounterLock
{
    explicit IntakeCounterLock(IXpCritSec* section) : lock(section) {}
    CritSecAutoLock lock;
};

// Bytes the conversion of a raw section writes and reads, by format; false when the section or the
// slot is too small (the frame is then dropped rather than read or written past either).
struct Conversion
{
    int64_t in = 0;
    int64_t out = 0;
};

// At most 63 characters and a zero, whatever the record holds.
void CopyOsdText(char (&to)[kOsdItemTextBytes], const char (&from)[64])
{
    // strnlen stops at the limit, so a record without a terminating zero is not read past its end.
    // The memset below clears the whole tail, leaving no characters of a longer, earlier text.
    const size_t n = strnlen(from, kOsdTextChars);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, sizeof to - n);
}

bool SameOsdText(const char (&a)[kOsdItemTextBytes], const char (&b)[64])
{
    // Only as many characters are compared as CopyOsdText keeps. Comparing more would report a
    // change on every frame for a text that was cut when stored.
    return std::strncmp(a, b, kOsdTextChars) == 0;
}

// The picture pane's overlay items changed since the buffer last took them: the enable bytes of
// items 1 to 4, the value word of item 1 and the text of item 3.
bool OsdItemsChanged(const OsdDescriptor (&d)[kOsdItemCount], const PaneRecord& R)
{
    for (int i = 0; i < 4; ++i)
        if (d[i].on != R.osd_items[i].on)
            return true;
    // words[0] holds what FillOsdDescriptors stored from the item's mode, hence the comparison of
    // differently named fields.
    return d[0].words[0] != R.osd_items[0].mode || !SameOsdText(d[2].text, R.osd_items[2].text);
}

// One row per overlay item, in the order of the pane record's items; it holds what differs between
// them, so that FillOsdDescriptors can treat them all in one loop.
struct OsdLayout
{
    bool inputSelectOnly; // drawn in the Input Select category only
    int styleFactor;      // style word = factor x stored enable; 0: none
    int words;            // words taken from the item after its enable byte
    bool text;
    int fixed[4];
};
constexpr OsdLayout kOsdLayouts[kOsdItemCount] = {
    {true, 0, 2, false, {82, 25, 50, 18}},
    {false, 1, 1, false, {40, 2, 20, 20}},
    {false, 5, 1, true, {1, 2, 20, 20}},
    {true, 3, 1, true, {1, 2, 20, 20}},
    {true, 6, 1, false, {60, 2, 20, 20}},
};

void FillOsdDescriptors(OsdDescriptor (&d)[kOsdItemCount], const PaneRecord& R, int cat0)
{
    for (int i = 0; i < kOsdItemCount; ++i) {
        const OsdItem& item = R.osd_items[i];
        const OsdLayout& L = kOsdLayouts[i];
        OsdDescriptor& o = d[i];
        // The raw enable byte is kept beside the effective one because OsdItemsChanged compares
        // raw with raw. Were the category mixed in here, leaving Input Select would look like a
        // change of the item.
        o.on = item.on;
        o.enable = (item.on != 0 && (!L.inputSelectOnly || cat0)) ? 1 : 0;
        // The style follows the effective enable: the third item, factor 5, gets 5 when drawn and
        // 0 when not, and the first item, factor 0, stays at 0.
        o.style = L.styleFactor * o.enable;
        o.words[0] = item.mode;
        o.words[1] = L.words > 1 ? item.opacity : 0;
        std::copy(std::begin(L.fixed), std::end(L.fixed), o.fixed);
        if (L.text)
            CopyOsdText(o.text, item.text);
        else
            o.text[0] = 0;
    }
}

// Card, port and a port text of at most 11 characters, or the path of a recorded file.
void DescribeSource(AnalyserPipeline& P, const InputContext& ctx, SourceDescription& d)
{
    d = SourceDescription();
    const int index = ctx.source_index;
    if (index >= 1000) {
        std::lock_guard<std::mutex> lock(P.path_mutex);
        // One character fewer than the array is taken, so a long path is cut with room left for
        // its end. The mutex keeps the path from being replaced while it is copied.
        const size_t n = std::min<size_t>(P.file_path.size(), kSourcePathChars - 1);
        std::copy_n(P.file_path.data(), n, d.file_path);
        return;
    }
    if (index < 0 || index >= static_cast<int>(P.sources.size()))
        return;
    const PipelineSource& src = P.sources[static_cast<size_t>(index)];
    d.card = src.card;
    d.port_code = src.port_code;
    d.third_id = src.third_id;
    switch (src.port_code) {
    case 0xFFFF: {
        // This port code has no fixed text: the four link ports are listed as they stand in
        // context 0, whichever context the frame came in on, for example "1,3,5,7".
        const InputContext& c0 = P.contexts[0];
        std::snprintf(d.port_text, sizeof d.port_text, "%d,%d,%d,%d", c0.link_ports[0], c0.link_ports[1],
                      c0.link_ports[2], c0.link_ports[3]);
        break;
    }
    case 14:
        std::snprintf(d.port_text, sizeof d.port_text, "1-4");
        break;
    case 58:
        std::snprintf(d.port_text, sizeof d.port_text, "5-8");
        break;
    case 912:
        std::snprintf(d.port_text, sizeof d.port_text, "9-12");
        break;
    default:
        std::snprintf(d.port_text, sizeof d.port_text, "%d", src.port_code);
        break;
    }
}

// The buffer's colour and CIE tables for its standard (SD or HD) and scope depth, chosen before slice
// decoding turns its samples into R, G and B.
void SelectColourTables(AnalyserPipeline& P, AnalysisBuffer& buffer)
{
    if (P.pool)
        SelectAccumulationPlanes(P.pool->ColourSets(), buffer, buffer.video_info.m_IsHd ? 1 : 0, buffer.scope_1024);
}

// Tells whether the tables the buffer points at still match its standard, scope depth and CIE
// choice. The CIE tables are checked by address: 709 must give the pointers of set 0, any other
// value those of set 1. Without a pool the answer is false, and SelectColourTables then changes
// nothing.
bool ColourTablesFit(AnalyserPipeline& P, const AnalysisBuffer& buffer)
{
    if (!P.pool || buffer.colour_set < 0 || buffer.colour_set > 1 || !buffer.colour_tables || !buffer.cie_tables)
        return false;
    const ColourTableSet& set = P.pool->ColourSets()[buffer.colour_set];
    const ColourTableSet& cie = P.pool->ColourSets()[buffer.cie_standard == 709 ? 0 : 1];
    return set.coordinates != nullptr && set.hd == (buffer.video_info.m_IsHd ? 1 : 0) &&
           set.scope_1024 == buffer.scope_1024 && buffer.cie_tables == cie.cie_pointers;
}

// Copies the settings this frame is to be analysed with into its buffer, so that later changes to
// the sets do not reach a frame already queued. The pane loop also decides which graphics must be
// allocated again. It runs after the buffer's picture size and pane pictures are settled, because
// the allocations depend on them.
void SnapshotPanes(AnalyserPipeline& P, ParSet& S, ParSet& C, AnalysisBuffer& buffer, int blank, const InputContext& ctx)
{
    (void)C;
    // The category decides which overlay items the pane loop stores; it is the frame's own.
    buffer.stream_mirror.ribbon_category = S.ribbon_category;
    const int cat0 = S.ribbon_category == 0 ? 1 : 0;
    for (int w = 0; w < 4; ++w)
        buffer.graph[w] = 0;
    buffer.waveform_any = 0;
    const int highlight = (S.highlight.highlight_y == 1 || S.highlight.highlight_cb == 1 || S.highlight.highlight_cr == 1)
                              ? 1
                              : 0;
    int audioPane = 3;
    int waveformPane[3] = {4, 0, 0};
    int paired = 1;
    int scan = 1;
    // Set by the first pane that finds a difference and not cleared between panes, so the scope
    // and waveform panes after it in this frame allocate again as well.
    int rebuild = 0;
    const int scope1024 = S.hdr_curve == 10 ? 1 : 0;

    for (int k = 1; k <= 8; ++k) {
        const PaneRecord& R = S.panes[k];
        const int present = buffer.pane_pictures[k].data ? 1 : 0;
        // A hidden pane has shown at 0, which makes the product 0 and sends it down the same path
        // as a pane without a type.
        const int code = R.pane_type * R.shown;
        if (code < 1) {
            buffer.pane_slots[k].code = 0;
            continue;
        }
        // Panes of another instance are left alone, except that in category 0 their slot in this
        // buffer is cleared.
        if (R.instance_id != P.identity) {
            if (S.ribbon_category == 0)
                buffer.pane_slots[k].code = 0;
            continue;
        }
        // Hands each of this instance's visible panes the next active input context. With contexts
        // 1 and 3 active, the first pane gets 1, the second 3, and a third keeps 3 because the
        // search finds no more. A pane skipped below for want of a context has still used its
        // turn.
        for (int c = scan; c < kPipelineContexts; ++c) {
            if (P.contexts[c].active.load() > 0) {
                paired = c;
                scan = c + 1;
                break;
            }
        }
        int s = 0;
        // Finds the context that draws pane k. The search runs downwards, so the highest one wins
        // if two name the same pane; 0 means none does, and the pane is passed over.
        for (int c = kPipelineContexts - 1; c >= 1; --c) {
            if (P.contexts[c].index.load() == k) {
                s = c;
                break;
            }
        }
        if (s == 0)
            continue;
        for (int g = 0; g < P.used_groups && g < kMaxPaneGroups; ++g) {
            SubAnalyserSet& set = P.groups[g].m_Analysis;
            // The command is 0 while the pane has no picture memory, so the sub-analyser is not
            // told to draw the pane type into nothing.
            if (k - 1 < set.m_Count && set.m_Subs[k - 1])
                set.m_Subs[k - 1]->m_Command.store(present * code);
        }
        const PaneRecord& Rp = S.panes[paired];
        // The stored code was multiplied by the picture's presence, so a slot filled without
        // picture memory holds 0 and differs from the pane type again on the next frame. The
        // rebuild is thus repeated until a picture exists.
        if (buffer.pane_slots[s].code != R.pane_type || Rp.picture_mode != buffer.picture_mode ||
            highlight != buffer.highlight || scope1024 != buffer.scope_1024 || S.cie_standard != buffer.cie_standard ||
            S.original_size != buffer.original_size) {
            buffer.cie_standard = S.cie_standard;
            buffer.scope_1024 = scope1024;
            rebuild = 1;
            std::fill(std::begin(buffer.rebuild), std::end(buffer.rebuild), 1);
        }
        const int quad = S.view_quad_split == 2 ? 1 : 0;
        // A change of the quad view raises the buffer's rebuild words but not the local flag, so
        // here it reaches the picture pane and not the scope or waveform allocations.
        if (buffer.pane_slots[s].quad_view != quad)
            std::fill(std::begin(buffer.rebuild), std::end(buffer.rebuild), 1);
        buffer.pane_slots[s] = {present * code, k, quad};
        buffer.picture_mode = Rp.picture_mode;
        buffer.osd_opacity = S.opacity;

        // Shared by the pane types that own graphics: tables first, then the common graphics, then
        // the pane's own planes passed in as extra. The frame lock covers the whole sequence, as
        // it does the resizing of the pane pictures, so SelectColourTables is called here without
        // taking it again.
        auto allocGraphics = [&](auto&& extra) {
            CritSecAutoLock lock(P.frame_lock);
            SelectColourTables(P, buffer);
            int w = 0;
            int h = 0;
            GetPanePictureSize(buffer, w, h);
            AllocPaneGraphics(buffer, w, h);
            extra();
            if (buffer.second_graphics == 0)
                AllocPaneGraphics(buffer, w, h);
            buffer.graticule_hd = buffer.video_info.m_IsHd ? 1 : 0;
        };
        switch (code) {
        case 1: {
            OsdDescriptor (&osd)[kOsdItemCount] = buffer.osd[paired];
            // Must come before FillOsdDescriptors, which overwrites the stored items; after it the
            // comparison would find no difference.
            if (cat0 && OsdItemsChanged(osd, Rp))
                std::fill(std::begin(buffer.rebuild), std::end(buffer.rebuild), 1);
            std::memcpy(buffer.highlight_settings, &S.highlight, sizeof buffer.highlight_settings);
            buffer.highlight = (S.highlight.highlight_y == 1 || S.highlight.highlight_cb == 1 ||
                                S.highlight.highlight_cr == 1)
                                   ? 1
                                   : 0;
            const int pos = buffer.buffer_position;
            if (InRange(pos, 0, kRebuildWords - 1)) {
                // Highlighting was switched on but not yet carried out in this buffer, so its own
                // rebuild word is raised even when nothing else changed.
                if (buffer.highlight && buffer.highlight_done == 0)
                    buffer.rebuild[pos] = 1;
                int w = 0;
                int h = 0;
                GetPanePictureSize(buffer, w, h);
                if (w != buffer.pane_graphics_width || h != buffer.pane_graphics_height)
                    buffer.rebuild[pos] = 1;
                // The word is counted up after the allocation, not cleared: a 1 becomes 2. It
                // therefore still reads as raised when this buffer comes round, unless it has been
                // reset in the meantime.
                if (buffer.rebuild[pos] >= 1) {
                    allocGraphics([] {});
                    ++buffer.rebuild[pos];
                }
            }
            FillOsdDescriptors(osd, Rp, cat0);
            break;
        }
        case 2:
            if (rebuild)
                allocGraphics([&] { AllocVectorscope(buffer, buffer.scope_1024); });
            buffer.graph[3] = 2048;
            break;
        case 15:
            if (rebuild)
                allocGraphics([&] { AllocCie(buffer, buffer.scope_1024); });
            buffer.graph[4] = 4096;
            buffer.cie_state = 0;
            break;
        case 3:
            audioPane = k;
            break;
        case 4:
        case 5:
        case 6: {
            // Codes 4, 5 and 6 map to entries 0, 1 and 2: pane 2 with code 5 sets entry 1 to 2.
            // The loop below goes over all three entries for each waveform pane, and since the
            // masks are joined with OR, adding one twice changes nothing.
            waveformPane[code - 4] = k;
            if (rebuild)
                allocGraphics([&] { AllocWaveform(buffer, buffer.width, buffer.scope_1024); });
            for (int w = 0; w < 3; ++w) {
                const int pane = waveformPane[w];
                if (pane < 1 || pane >= ParSetImage::kPanes)
                    continue;
                const int mask = S.panes[pane].component_mask;
                buffer.graph[w] |= mask;
                // Bits 3, 4, 5 and 7 count here: a mask of 0x08 sets the flag, 0x40 alone does
                // not.
                if (mask & 0xB8)
                    buffer.waveform_any = 1;
            }
            break;
        }
        case 13: {
            PaneTextWords& t = buffer.pane_texts[k];
            t.text_word = R.text_word;
            t.text_layout = R.text_layout;
            t.text_kind = R.text_kinds[0];
            // Joined with OR, so a text once present stays marked in this buffer even after its
            // kind returns to 0.
            t.text_present |= R.text_kinds[0] != 0 ? 1 : 0;
            break;
        }
        default:
            break;
        }
        buffer.pane_texts[s].text_selection = 0;
    }
    DescribeSource(P, ctx, buffer.source);
    buffer.blank = blank;
    // One hexadecimal digit per component: Y and Cr on with Cb off gives 0x101.
    buffer.component_mask = (S.y ? 0x100 : 0) | (S.cb ? 0x10 : 0) | (S.cr ? 1 : 0);
    buffer.select_line = S.select_line;
    buffer.rgb = S.rgb_mode;
    buffer.original_size = S.original_size;
    buffer.scroll[0] = S.scroll_x;
    buffer.scroll[1] = S.scroll_y;
    // In this view mode the selected row and line take the place of the scroll position, so the
    // pair means something else to whoever reads it.
    if (S.view_mode == 3) {
        buffer.scroll[0] = S.selected_row;
        buffer.scroll[1] = S.selected_line;
    }
    buffer.selected_line = S.selected_line;
    buffer.selected_row = S.selected_row;
    buffer.export_options = S.export_options;
    buffer.store_format = S.store_format;
    buffer.cie_standard = S.cie_standard;
    buffer.hdr_curve = S.hdr_curve;
    // Zero or a negative time falls back to 10, so readers of the buffer need no check of their
    // own.
    buffer.peak_integration_time = S.peak_integration_time > 0 ? S.peak_integration_time : 10;
    // Two independent bits: coloured and enlarged together give 17.
    buffer.graph_style.flags = (S.colored ? 16 : 0) | (S.enlarged ? 1 : 0);
    buffer.graph_style.intensity1 = S.intensity1;
    buffer.graph_style.intensity2 = S.intensity2;
    buffer.graph_style.enlarged = S.enlarged;
    buffer.graph_style.bold = S.bold;
    auto& mirror = buffer.stream_mirror;
    mirror.ribbon_category = S.ribbon_category;
    mirror.view_mode = S.view_mode;
    mirror.audio_meter_type = S.audio_meter_type;
    // With no audio source chosen the published state is 0, even while the pipeline's audio is
    // active.
    mirror.audio_out = S.audio_source == 0 ? 0 : P.audio_active.load();
    // The loudness meter and the audio panes read the frame's own settings, not those of the set's
    // last change.
    for (int a = 0; a < 6; ++a)
        mirror.loudness_channels[a] = S.loudness_channels[a];
    mirror.loudness_graph_scale = S.loudness_graph_scale;
    mirror.loudness_restart = S.loudness_restart;
    mirror.loudness_mapping = S.loudness_mapping;
    mirror.loudness_standard = S.loudness_standard;
    buffer.loudness_graph_curves = S.loudness_graph_curves;
    buffer.peak_hold = S.peak_hold;
    // audioPane is the last visible audio pane this instance owns, or pane 3 when there is none,
    // so peak settings are supplied either way.
    if (audioPane >= 1 && audioPane < ParSetImage::kPanes) {
        mirror.peak_channels = S.panes[audioPane].channels;
        mirror.peak_mode = S.panes[audioPane].peak_meter_mode;
    }
    // A buffer that no pane rebuilt still needs tables, and after a change between SD and HD, of the
    // scope depth or of the CIE standard without a rebuild it would otherwise decode R, G and B with
    // the old matrix.
    if (!ColourTablesFit(P, buffer)) {
        CritSecAutoLock lock(P.frame_lock);
        SelectColourTables(P, buffer);
    }
}

// Converts the frame's samples into the slot. Answers the bytes written, or -1 when the frame does
// not fit the section it comes from or the slot it goes to.
int64_t ConvertSamples(AnalyserPipeline& P, KvMxFrame& frame, const InputContext& ctx, int raw, int blank,
                       int format, const KvVidStdInfo& info, AnalysisBuffer& buffer, AnalysisSlot& slot, bool split)
{
    // slot.size is in bytes while dst counts 16-bit words, hence the halving wherever a byte
    // offset or the capacity is turned into a position.
    uint16_t* dst = slot.samples.get();
    const int64_t capacity = slot.size;
    const int64_t spf = info.m_NumSymsPerFrame;
    if (blank) {
        buffer.width = info.m_Width;
        buffer.height = info.m_Height;
        buffer.interlaced = 1;
        buffer.frame_rate = info.m_Fps;
        // The fill covers the larger of the raw frame and the picture but stops at the slot's end.
        // The size answered is the picture's alone: 1920x1080 gives 4,147,200 words, which is
        // 8,294,400 bytes.
        const int64_t words = std::min<int64_t>(std::max<int64_t>(2 * spf, 2LL * info.m_Width * info.m_Height),
                                                capacity / 2);
        std::fill(dst, dst + words, static_cast<uint16_t>(512));
        SetAnalysisGeometry(buffer, info, 0);
        return std::min<int64_t>(4LL * info.m_Width * info.m_Height, capacity);
    }
    if (raw) {
        const MxRawSdiBuf& r = frame.m_Raw;
        const int64_t have = r.m_Size;
        int64_t in = 0;
        int64_t out = 0;
        // Input and output sizes are in bytes and follow from the symbols per frame. For 1600
        // symbols, format 1 reads 2000 bytes, format 0 reads 1600 and writes 3200, and any other
        // format copies 3200 unchanged.
        switch (format) {
        case 1:
            in = spf * 2 * 10 / 16;
            out = Unpacked10Bytes(in);
            break;
        case 0:
            in = spf;
            out = 2 * spf;
            break;
        default:
            in = spf * 2;
            out = in;
            break;
        }
        // All limits are tested before the first byte is touched. The frame's section must hold at
        // least what its standard calls for, the slot must take the result, and the input length
        // must fit the int the unpackers work with.
        if (in <= 0 || in > have || out > capacity || in > INT32_MAX)
            return -1;
        int inBytes = static_cast<int>(in);
        int outBytes = static_cast<int>(out);
        if (format == 1) {
            const uint64_t t = P.Ticks();
            Unpack10To16(r.m_pData, inBytes, dst, outBytes, 1);
            P.Debug(Format("ConvertSdi10ToUInt16  : %d\n", static_cast<int>(P.Ticks() - t)));
        } else if (format == 0) {
            Expand8To16(r.m_pData, inBytes, dst, outBytes);
        } else {
            std::memcpy(dst, r.m_pData, static_cast<size_t>(in));
        }
        // The picture's size goes with every frame: the waveform planes a pane rebuild makes are as
        // wide as the picture, and a buffer that never saw a blank frame had none.
        buffer.width = info.m_Width;
        buffer.height = info.m_Height;
        buffer.interlaced = info.m_IsInterlaced ? 1 : 0;
        buffer.frame_rate = info.m_Fps;
        SetAnalysisGeometry(buffer, info, 1);
        return outBytes;
    }
    // Video section.
    const int fields = info.m_IsInterlaced ? 2 : 1;
    int64_t produced = 0;
    const bool fileSource = ctx.source_index >= 1000;
    if (fileSource)
        buffer.format_index = 0;
    for (int f = 0; f < fields; ++f) {
        MxVideoBuf& vb = frame.m_Video[f];
        const MxVideoPlane& plane = vb.m_Planes[0];
        // An empty field is passed over rather than refused. If both are empty the result is 0,
        // which the caller takes as a frame without samples and not as a failure.
        if (plane.m_pData == nullptr || plane.m_Size <= 0)
            continue;
        buffer.width = vb.m_Width;
        buffer.height = vb.m_Height * fields;
        buffer.interlaced = info.m_IsInterlaced ? 1 : 0;
        buffer.frame_rate = info.m_Fps;
        const int64_t length = plane.m_Size;
        // The second field starts at twice the packed length whatever the format, as two bytes per
        // packed byte is the most a conversion here writes. For a plane of 1000 bytes that is byte
        // 2000, while format 1 is reckoned at 1600 bytes for the first field.
        const int64_t offsetBytes = 2 * f * length;
        int64_t out = length;
        if (format == 1)
            out = length * 8 / 10 * 2;
        else if (format == 0)
            out = 2 * length;
        // Of a file frame in another format only the size and rate are taken; its samples are not
        // converted and produced stays as it was.
        if (fileSource && format != 0)
            continue;
        if (offsetBytes + out > capacity)
            return -1;
        uint16_t* d = dst + offsetBytes / 2;
        int inBytes = static_cast<int>(length);
        int outBytes = 0;
        if (format == 1) {
            if (split)
                Unpack10To16Split(plane.m_pData, inBytes, d, outBytes, info);
            else
                Unpack10To16(plane.m_pData, inBytes, d, outBytes, 0);
        } else if (format == 0) {
            Expand8To16(plane.m_pData, inBytes, d, outBytes);
        } else {
            std::memcpy(d, plane.m_pData, static_cast<size_t>(length));
            outBytes = static_cast<int>(length);
        }
        // The end of the last converted field, not a sum, so any gap between the fields counts as
        // part of the size.
        produced = offsetBytes + outBytes;
    }
    if (!fileSource)
        SetAnalysisGeometry(buffer, info, 0);
    return produced;
}

// Shifts the 525-line stream by a fixed number of samples across frame borders: the tail of the
// previous frame goes to the front and this frame's own tail is kept for the next. With 10 samples
// and a carry of 3, the slot ends up with 3 old samples and then this frame's 0 to 6, while 7 to 9
// wait. It relies on frames arriving in order; anything shorter than a full frame is left
// unshifted and does not touch the carry.
void Realign525(AnalyserPipeline& P, AnalysisSlot& slot, int64_t bytes)
{
    constexpr int64_t kFrameSamples = kFullSd16Bytes525 / 2;
    constexpr int64_t kKeep = kFrameSamples - kRealignCarrySamples;
    if (bytes < kFullSd16Bytes525)
        return;
    uint16_t* samples = slot.samples.get();
    if (!P.realign_scratch) {
        P.realign_scratch.reset(new (std::nothrow) uint16_t[kRealignScratchBytes / 2]);
        P.realign_carry.reset(new (std::nothrow) uint16_t[kRealignCarrySamples]);
        // Both buffers exist or neither does. After a failed allocation this frame stays unshifted
        // and the next one tries again.
        if (!P.realign_scratch || !P.realign_carry) {
            P.realign_scratch.reset();
            P.realign_carry.reset();
            return;
        }
    }
    // The first frame has no predecessor, so the front is filled from its own samples at a fixed
    // place.
    if (!P.realign_primed) {
        std::memcpy(P.realign_carry.get(), samples + kRealignFirstCarry, kRealignCarrySamples * 2);
        P.realign_primed = 1;
    }
    const int64_t copy = std::min<int64_t>(bytes, kRealignScratchBytes);
    // Source and target of the shift overlap, so the frame is moved by way of the scratch copy.
    // The old carry must be written to the slot before the last line replaces it with the new one.
    std::memcpy(P.realign_scratch.get(), samples, static_cast<size_t>(copy));
    std::memcpy(samples, P.realign_carry.get(), kRealignCarrySamples * 2);
    std::memcpy(samples + kRealignCarrySamples, P.realign_scratch.get(), static_cast<size_t>(kKeep * 2));
    std::memcpy(P.realign_carry.get(), P.realign_scratch.get() + kKeep, kRealignCarrySamples * 2);
}

// The ANC table's trigger row: the last logged packet of the trigger type (any SDID for -1).
int TriggerRow(const AncStatistics& log, int did, int sdid)
{
    // The count is clamped because it indexes a fixed array. Searching from the end makes the
    // latest of several equal entries win, and -1 tells that none matches.
    const int count = std::clamp(log.entry_count, 0, kAncStatSlots);
    for (int i = count - 1; i >= 0; --i)
        if (log.entries[i].did == did && (sdid == -1 || log.entries[i].sdid == sdid))
            return i;
    return -1;
}

// Settles which row of the ANC table is selected, then writes it to three places: the frame's
// buffer, the log and the published block. Early returns leave the selection of before in all
// three.
void SelectAncTableRow(AnalyserPipeline& P, ParSet& S, StatInfo_& I, AnalysisBuffer& buffer, int frozen)
{
    // The log control, the table row setting and the published selection are shared with the other
    // instances' intakes.
    CritSecAutoLock lock(P.intake_section);
    AncStatistics& log = I.stream.anc_info.statistics;
    log.trigger_did = S.trigger_did;
    log.trigger_sdid = S.trigger_sdid;
    std::copy(std::begin(S.dolby_segment_flags), std::end(S.dolby_segment_flags), buffer.dolby_segment_flags);
    log.highlighted_entry = S.anc_trigger_active ? TriggerRow(log, S.trigger_did, S.trigger_sdid) : S.anc_table_row;
    // Frozen, the table lists the logged packet types; live, the packets of this frame.
    const int rows = frozen ? std::clamp(log.entry_count, 0, kAncStatSlots)
                            : std::clamp(buffer.anc_list_count, 0, kAncPacketSlots);
    I.anc_table_rows = rows;
    // A row beyond the table goes back to 0, but one equal to the row count is kept and leads to
    // the return below. With 5 rows, 6 becomes 0 while 5 stays and selects nothing; an empty table
    // always returns there.
    if (S.anc_table_row < 0 || S.anc_table_row > rows)
        S.anc_table_row = 0;
    const int row = S.anc_table_row;
    if (row >= rows)
        return;
    int did = 0;
    int sdid = 0;
    int type = 0;
    if (frozen) {
        const AncStatEntry& e = log.entries[row];
        did = e.did;
        sdid = e.sdid;
        type = e.type_index;
    } else {
        const AncPacketRecord& r = buffer.anc_list[row];
        did = r.did;
        sdid = r.sdid;
        type = r.type_index;
    }
    // Compared with the buffer's previous selection, so it must come before the assignments below.
    // A change of the type index alone does not count.
    buffer.anc_selection_changed =
        (row != buffer.anc_selected_row || did != buffer.selected_did || sdid != buffer.selected_sdid) ? 1 : 0;
    buffer.anc_selected_row = row;
    buffer.selected_did = did;
    buffer.selected_sdid = sdid;
    buffer.selected_type_index = type;
    log.selected_entry = row;
    log.selected_did = did;
    log.selected_sdid = sdid;
    I.selected_anc_index = row;
    I.selected_anc_type = type;
    I.selected_anc_did = did;
    I.selected_anc_sdid = sdid;
    // A line of -1 marks that there is no next or previous packet; the sample beside it is then
    // without meaning.
    I.next_packet_line = buffer.next_found ? buffer.next_line : -1;
    I.next_packet_sample = buffer.next_sample;
    I.prev_packet_line = buffer.prev_found ? buffer.prev_line : -1;
    I.prev_packet_sample = buffer.prev_sample;
}

// Does the part of the snapshot that needs converted samples: ancillary data, CRC checks, the
// trigger freeze, the table selection and the publishing of the mirror. It is entered and left
// with the set lock held, though it lets go of it for the collection, so settings read afterwards
// can be newer than those copied before.
void TailSnapshot(AnalyserPipeline& P, ParSet& S, ParSet& C, AnalysisBuffer& buffer, KvMxFrame& frame, int raw,
                  int blank, int frozen, const KvVidStdInfo& info, int64_t n, SetHold& hold)
{
    StatInfo_& I = C.Stat();
    AncFrameInfo& shown = I.stream.anc_info;
    AncStatistics& log = shown.statistics;
    // These are pointers into the published block, not copies: the log goes on changing under a
    // queued buffer, and the block must outlive it.
    buffer.anc_statistics = &log;
    buffer.anc_types = &shown.accumulating_types;
    buffer.shown_anc_types = &shown.shown_types;
    buffer.dolby_metadata = shown.dolby_metadata;
    {
        // The log control and the published ANC record are shared with the other instances' intakes.
        CritSecAutoLock lock(P.intake_section);
        // Mode and trigger are taken over only while nothing is frozen or captured and no trigger
        // is waiting. Otherwise the state of 2 would be overwritten before the test further down
        // could act on it.
        if (log.logging_state != 2 && !S.freeze && !I.capture_state) {
            log.logging_state = S.logging_mode;
            log.trigger_did = S.trigger_did;
            log.trigger_sdid = S.trigger_sdid;
        }
        const int32_t two = 2;
        std::memcpy(shown.reserved42168 + 8, &two, sizeof two);
    }
    buffer.shown_anc_info = &shown;
    if (!blank) {
        buffer.cc608_present = 0;
        buffer.cc708_present = 0;
        buffer.cc_channel = S.cc_channel;
        buffer.decoders = P.decoders;
        buffer.intake_section = P.intake_section;
        if (P.bind_teletext)
            P.bind_teletext(buffer);
        // The counter is compared for any difference, so several restarts between two frames cause
        // one reset. It is noted as seen even when there is no reset function.
        if (C.restart_counter != P.restart_seen) {
            if (P.reset_teletext)
                P.reset_teletext();
            P.restart_seen = C.restart_counter;
        }
        buffer.restart_counter_seen = P.restart_seen;
        buffer.decoder_level = S.decoder_level;
        buffer.teletext_page = S.teletext_page;
        buffer.teletext_source = S.teletext_source;
        buffer.teletext_subpage = S.teletext_subpage;
        buffer.teletext_page_is_address = S.teletext_page_is_address;
        buffer.klv_status = I.stream.mirror.klv_status;
        buffer.raw_anc_display = S.raw_anc_display;
        // By now the collection's settings are in the buffer, so the set lock can go while the
        // decoders run.
        hold.Release();
        {
            // The collection writes the published ANC record, which every instance's intake shares.
            CritSecAutoLock lock(P.intake_section);
            if (raw)
                ScanRawFrameAnc(buffer);
            else
                CollectAncPackets(buffer, frame);
        }
        hold.Take();
    }
    // EDH and line CRC: the counts of each frame accumulate in the instance's block.
    EdhCrcCounters& counters = buffer.stream_mirror.edh_crc_counters;
    if (S.info_pane_crc != 0) {
        // The reset must precede the load of the totals, or the old counts would be carried on.
        if (S.crc_reset != P.crc_reset_seen)
            P.edh_counters = EdhCrcCounters{};
        counters = P.edh_counters;
        // The CRC words are in the received lines only: a blank frame, put in for a bad run, or a
        // frame without its raw lines has none to check.
        if (!info.m_Is4k && raw && !blank) {
            if (info.m_IsHd) {
                counters.check_mode = 1;
                if (P.check_line_crc)
                    P.check_line_crc(buffer);
            } else {
                counters.check_mode = 0;
                if (P.check_edh)
                    P.check_edh(buffer);
            }
        }
        P.crc_reset_seen = S.crc_reset;
        P.edh_counters = counters;
    } else {
        // With the CRC display off both copies are zeroed, so counting starts afresh when it is
        // turned on again.
        counters = EdhCrcCounters{};
        P.edh_counters = EdhCrcCounters{};
    }
    // The trigger packet was met: the analysis freezes on the frame before this one.
    bool triggered = false;
    {
        CritSecAutoLock lock(P.intake_section);
        if (log.logging_state == 2) {
            triggered = true;
            // The freeze is written to both sets so that neither image still says live. Setting
            // the logging state to 0 makes the trigger fire once only.
            S.freeze = 2;
            C.freeze = 2;
            log.logging_state = 0;
            I.capture_state = 2;
            I.freeze_first = n - 1;
        }
    }
    // Done once the intake section has been left, so the pool's renumbering is not nested inside
    // it. If the trigger arrives in frame 500, the analysis freezes on 499. The local frozen value
    // is not changed, so the rest of this frame is still handled as live.
    if (triggered) {
        P.freeze_frame.store(n - 1);
        if (P.pool)
            P.pool->RenumberAnalysisSlots();
    }
    SelectAncTableRow(P, S, I, buffer, frozen);
    buffer.anc_logging_changed = S.anc_table_mode != buffer.anc_logging ? 1 : 0;
    buffer.anc_logging = S.anc_table_mode;
    {
        CritSecAutoLock lock(P.intake_section);
        // Replaces the whole published mirror, so everything that belongs in it must already be in
        // the buffer. Fields set directly in the published block, such as the intake's interlaced
        // word, have to be written after this call or they are lost.
        std::memcpy(&I.stream.mirror, &buffer.stream_mirror, sizeof(StreamMirror));
    }
    if (buffer.export_pending == 0 && frozen && S.ribbon_category == 6 && C.export_request != P.export_seen)
        buffer.export_pending = 1;
    // Noted as seen whether or not it was acted on: a request made while the picture is live does
    // not start an export when the picture is frozen later. The store request below works the same
    // way.
    P.export_seen = S.export_request;
    if (buffer.store_pending == 0 && frozen && S.ribbon_category == 6 && C.store_request != P.store_seen)
        buffer.store_pending = 1;
    P.store_seen = S.store_request;
    buffer.store_file = S.store_file;
    buffer.export_file = S.export_file;
    buffer.export_request = S.export_request;
}

} // namespace

// Answers 1 only when the frame's slot was queued; every drop, skip or reconnection answers 0. The
// steps must keep their order: status first, then the slot, conversion, settings, audio, ancillary
// data and finally the queue, since each fills buffer fields that the following ones read.
int OnNewRawFrame2Buffer(AnalyserPipeline& P, KvMxFrame& frame, int c, int64_t n)
{
    if (c < 0 || c >= kPipelineContexts || !P.prev || !P.cur || !P.pool)
        return 0;
    InputContext& ctx = P.contexts[c];
    const int p = ctx.pane.load();
    if (p <= 0 || p >= ParSetImage::kPanes)
        return 0;
    SetHold hold(P.set_lock);
    ParSet& S = *P.prev;
    ParSet& C = *P.cur;
    StatInfo_& I = C.Stat();
    int status = frame.m_Status;

    // The received standard is reported every hundredth frame, and every tenth while the status is
    // bad, so that a changed input shows up sooner.
    if (n == 0 || n % 100 == 0 || (status != 0 && n % 10 == 0)) {
        P.input_vid_std = frame.m_VidStd;
        C.sources[p].input_format = frame.m_VidStd;
    }

    // Once the process has dropped too many frames in a row the input is restarted; the run starts
    // again so that the restarted input is taken.
    if (IntakeDropRun().load() > kDropRunReconnect) {
        IntakeDropRun().store(0);
        RequestReconnection(C, p);
        return 0;
    }

    PaneRunCounters& run = P.runs[p];
    const int sourceIndex = ctx.source_index;
    const PipelineSource* source =
        (sourceIndex >= 0 && sourceIndex < static_cast<int>(P.sources.size())) ? &P.sources[sourceIndex] : nullptr;
    int blank = 0;
    // Until a started input's first frame arrives the engine fills its frame times in as late
    // frames: nothing of the signal was lost, so the first few are passed over without counting as
    // skipped. An input that stays late from its start still counts (and reconnects) after them.
    if (status == kStatusLate && !P.delivered[p].load() && run.late_run < kStartupLateFrames) {
        // Counts 0 to 7 pass, so the first eight late frames are let go and the ninth is treated
        // as an error below.
        ++run.late_run;
        hold.Release();
        return 0;
    }
    if (status != 0) {
        // A lost status on ports 1-4 is checked against port 1 itself. If that still shows the
        // pane's format, the status is lowered to no signal, which keeps the test below from
        // restarting the input at once.
        if (ctx.quad && status == kStatusLost && source && source->port_code == kPortGroup1To4 &&
            source->detect_port1) {
            int detected = -1;
            if (source->detect_port1(detected) == 0 && detected == C.panes[p].source.input_format)
                status = kStatusNoSignal;
        }
        if (n % 100 == 0)
            P.Log(Format("[Frame %lld] frame status (%d) is not ok => skipping frame (VidStd(%d): %s)\n",
                         static_cast<long long>(n), status, frame.m_VidStd, KvapiVidStd2Str(frame.m_VidStd)));
        {
            IntakeCounterLock lock(P.intake_section);
            ++I.frames_skipped;
            ++I.window_drops;
        }
        // Lost and gone restart the input with the first such frame. USB cards are also restarted
        // after a long run of late or signal-less frames, which other cards simply sit through.
        if (status == kStatusLost || status == kStatusGone ||
            (C.sources[p].card_type == kUsbCardType &&
             (run.late_run > kUsbRunReconnect || run.nosig_run > kUsbRunReconnect))) {
            RequestReconnection(C, p);
            P.Log(Format("Force Reconnection due to continues Frame Status error\n", static_cast<long long>(n), status));
            return 0;
        }
        S.panes[p].last_bad_status = status;
        ++run.bad_run;
        if (status == kStatusNoSignal)
            ++run.nosig_run;
        if (status == kStatusLate)
            ++run.late_run;
        // Short interruptions are dropped, and only from the kBadRunBlank-th bad frame in a row is
        // a blank one put in its place. From then on each further bad frame gives a blank one
        // until a good frame clears the run.
        if (run.bad_run < kBadRunBlank) {
            hold.Release();
            P.Sleep(5);
            return 0;
        }
        blank = 1;
    } else {
        // One good frame ends all three runs, and the delivered mark ends the leniency towards
        // late start-up frames for this pane.
        run = PaneRunCounters();
        P.delivered[p].store(true);
    }

    // A reference to the pipeline's own record: the quad changes below stay in it until the next
    // lookup, and the buffer gets its copy only later.
    KvVidStdInfo& info = P.vid_info;
    const int linkStd = ctx.link_std;
    KVAPI_RESULT q = linkStd == -1 ? KvapiGetVidStdInfo(frame.m_VidStd, info)
                                   : KvapiGetVidStdInfo(frame.m_VidStd, linkStd, info);
    // A context whose link word was never set (a file, a single link) takes the standard alone.
    if (!KvapiSucceeded(q) && linkStd != -1)
        q = KvapiGetVidStdInfo(frame.m_VidStd, info);
    if (linkStd != -1 && n % 100 == 0)
        P.Log(Format("pTheFrame->m_VidStd (%d), link_std (%d) = %s\n", frame.m_VidStd, linkStd,
                     KvapiVidStd2Str(frame.m_VidStd)));
    if (blank && !KvapiSucceeded(q))
        KvapiGetVidStdInfo(kVidStd625, info);
    // For a quad input the size comes from the frame itself, not from the table. It is treated as
    // progressive, negative sizes count as 0, and the symbol count is the picture area, held to
    // the largest int32.
    if (ctx.quad && !blank) {
        info.m_Width = std::max(frame.m_Video[0].m_Width, 0);
        info.m_Height = std::max(frame.m_Video[0].m_Height, 0);
        info.m_IsInterlaced = false;
        info.m_NumSymsPerFrame = static_cast<int32_t>(
            std::min<int64_t>(static_cast<int64_t>(info.m_Width) * info.m_Height, INT32_MAX));
    }

    int raw = blank ? 0 : ctx.raw;
    int format = 0;
    // A blank frame skips these tests because nothing of the received data is used for it.
    if (!blank) {
        if (raw) {
            if (!frame.m_RawValid || frame.m_Raw.m_pData == nullptr)
                return 0;
            format = frame.m_Raw.m_SymbolFormat;
        } else {
            if (!frame.m_VideoValid)
                return 0;
            format = frame.m_Video[0].m_PixelFormat;
        }
    }

    const uint64_t t0 = P.Ticks();
    {
        IntakeCounterLock lock(P.intake_section);
        ++I.window_frames;
        if (C.frame_counter_reset != P.counter_reset_seen) {
            I.frames_skipped = 0;
            I.frames_dropped = 0;
            I.frames_lost = 0;
            P.counter_reset_seen = C.frame_counter_reset;
        }
    }

    AnalysisPool& pool = *P.pool;
    AnalysisSlot* slot = pool.GetFreeAnalysisSlot(n);
    const bool busy = slot == nullptr || !pool.TakeForFrame(*slot, n);
    if (busy) {
        // The run is counted for the whole process, not per pane, and any intake that gets a slot
        // sets it back to 0.
        IntakeDropRun().fetch_add(1);
        {
            IntakeCounterLock lock(P.intake_section);
            ++I.frames_dropped;
            ++I.window_drops;
        }
        // The set lock is given up before the pause, so writers of the settings are not held off
        // while the analysis catches up.
        hold.Release();
        P.Sleep(2);
        const std::string line = Format("[Frame %lld] no free video buffer => dropping video!!\n", static_cast<long long>(n));
        P.Debug(line);
        P.Log(line);
        return 0;
    }
    IntakeDropRun().store(0);
    if (S.freeze)
        pool.RenumberAnalysisSlots();

    if (n % 100 == 0) {
        if (raw)
            P.Log(Format("[Frame %lld] : Input Pane %d - Frame Status %d  Full SDI (%dx%d)\n", static_cast<long long>(n),
                         p, status, frame.m_Raw.m_PixelsPerLine * 2, frame.m_Raw.m_NumLines));
        else
            P.Log(Format("[Frame %lld] : Input Pane %d - Frame Status %d   (%dx%d)\n", static_cast<long long>(n), p,
                         status, frame.m_Video[0].m_Width, frame.m_Video[0].m_Height));
    }

    AnalysisBuffer& buffer = *slot->buffer;
    if (slot->geometry)
        *slot->geometry = {info.m_Height, info.m_Width, info.m_IsInterlaced ? 1 : 0};
    slot->bytes = 0;
    buffer.samples = slot->samples.get();
    // Positions run opposite to the pool index: with 8 slots in use, index 0 gives 7 and index 7
    // gives 0. SnapshotPanes uses this as the place of the buffer's rebuild word.
    buffer.buffer_position = pool.SlotsInUse() - slot->pool_index - 1;
    buffer.video_info = info;
    buffer.frame_counter = IntakeQueuedCount().fetch_add(1);
    buffer.frame_number = n;
    buffer.frame_status = status;
    // While frozen, the buffer keeps the number of the last live frame it held.
    if (!S.freeze)
        buffer.live_frame_number = n;
    {
        IntakeCounterLock lock(P.intake_section);
        I.input_vid_std_info = info;
        I.pane_vid_std_info[p] = info;
    }
    // Negative words are lifted to 0, while positive ones stay, so a rebuild asked for earlier is
    // still pending.
    for (auto& word : buffer.rebuild)
        word = std::max(word, 0);
    buffer.format_index = 0;

    for (int g = 1; g < kPipelineContexts && g < kPaneSlotCount; ++g) {
        const int pane = P.contexts[g].index.load();
        if (pane <= 0)
            continue;
        int windowW = 0, windowH = 0;
        // When the window's size cannot be had, or is empty as it may be for a moment, the last
        // known size stays in force and the picture is not thrown away.
        if (P.pane_window && P.pane_window(pane, windowW, windowH) && windowW > 0 && windowH > 0) {
            P.pane_window_size[g][0] = windowW;
            P.pane_window_size[g][1] = windowH;
        }
        const int w = P.pane_window_size[g][0];
        const int h = P.pane_window_size[g][1];
        PanePicture& picture = buffer.pane_pictures[g];
        if (w > 0 && h > 0 && (picture.width != w || picture.height != h)) {
            CritSecAutoLock lock(P.frame_lock);
            ResizePanePicture(picture, w, h);
        }
    }

    int frozen = 0;
    {
        // The capture state is shared with the other instances' intakes.
        IntakeCounterLock lock(P.intake_section);
        P.live_input = I.file_playback == 0 ? 1 : 0;
        // Outside a capture from a file, the product is 0 unless both the frame selection and the
        // freeze are set: 1 times 2 gives 2, 0 times 2 gives 0.
        frozen = (I.file_playback && I.capture_state) ? S.freeze_copy : S.file_frame_select * S.freeze;
        // A capture bridges the time until the settings themselves say frozen: until then the
        // frame is forced to 1. As soon as they do, the capture state is cleared and the settings
        // decide alone.
        if (I.capture_state && frozen == 0)
            frozen = 1;
        else
            I.capture_state = 0;
    }
    buffer.freeze_copy = S.freeze_copy;
    buffer.frozen = frozen;

    // slot->bytes was zeroed above, so a frozen frame goes on with a sample size of 0 and its slot
    // keeps the samples it had.
    int64_t sampleBytes = slot->bytes;
    if (!frozen) {
        // The conversion reads only the pane's 2SI words of the sets; they are taken first.
        const bool split = S.panes[p].source.quad_mapping_2si != 0 && S.panes[p].source.port_group != 0;
        hold.Release();
        sampleBytes = ConvertSamples(P, frame, ctx, raw, blank, format, info, buffer, *slot, split);
        hold.Take();
        if (sampleBytes < 0) {
            // Nothing was written; the slot stays free.
            {
                IntakeCounterLock lock(P.intake_section);
                ++I.frames_skipped;
            }
            // exchange makes this one line per change of standard, so an input that never fits
            // does not fill the log.
            if (P.oversize_logged_std.exchange(frame.m_VidStd) != frame.m_VidStd)
                P.Log(Format("[Frame %lld] frame of VidStd(%d) does not fit its section or the analysis buffer => skipping frame\n",
                             static_cast<long long>(n), frame.m_VidStd));
            return 0;
        }
    }

    SnapshotPanes(P, S, C, buffer, blank, ctx);
    buffer.frame_number = n;

    if (!blank) {
        // A pair out of range becomes 1. It has to be in the mirror before FeedAudioRing, which
        // takes its channels from there.
        int pair = S.channel_pair;
        if (pair < 1 || pair > kAudioChannels)
            pair = 1;
        buffer.stream_mirror.channel_pair = pair;
        buffer.audio_meters = P.audio_meters;
        hold.Release();
        ProcessFrameAudio(buffer, raw ? nullptr : &frame);
        hold.Take();
        if (P.audio_active.load() == 1) {
            P.audio_fed = 1;
            FeedAudioRing(P, buffer);
        } else {
            P.audio_fed = 0;
        }
    }
    buffer.sample_bytes = static_cast<int32_t>(sampleBytes);

    // Comes after the audio step and before the ancillary scan in TailSnapshot: audio is decoded
    // from the samples as received, the scan sees them shifted. A frozen slot must not be shifted,
    // since it holds no new frame to carry on from.
    if (raw && info.m_VidStd == kVidStd525 && !frozen)
        Realign525(P, *slot, sampleBytes);

    P.Debug(Format("Frame Recieved + Audio Decoded  : %d\n", static_cast<int>(P.Ticks() - t0)));
    const uint64_t t1 = P.Ticks();
    ClearGraticuleFlags(buffer);
    TailSnapshot(P, S, C, buffer, frame, raw, blank, frozen, info, n, hold);

    {
        IntakeCounterLock lock(P.intake_section);
        // Written after TailSnapshot, whose copy of the mirror would overwrite it.
        I.stream.mirror.interlaced = info.m_IsInterlaced ? 1 : 0;
        I.stream.new_frame = 1;
        I.new_frame = 1;
        I.line_count = info.m_NumLines;
    }
    slot->bytes = static_cast<int32_t>(sampleBytes);
    P.Debug(Format("Frame Recieved + Audio Decoded  2nd PART: %d\n", static_cast<int>(P.Ticks() - t1)));

    {
        IntakeCounterLock lock(P.intake_section);
        // Adding 0.1 turns the fractional rates into whole ones: 29.97 becomes 30 and 59.94
        // becomes 60, while 25 stays 25. A rate of 0 never closes the window.
        const int fps = static_cast<int>(info.m_Fps + 0.1);
        if (fps > 0 && I.window_frames >= fps) {
            // After a window of 30 frames with 2 drops the rate reads 28. The window is counted in
            // frames and not by the clock, and both counters start again from 0.
            I.analysis_rate = fps - I.window_drops;
            if (I.analysis_rate > info.m_Fps)
                I.analysis_rate = static_cast<int>(info.m_Fps + 0.1);
            I.window_frames = 0;
            I.window_drops = 0;
        }
    }

    hold.Release();
    {
        // State, context marks and queue entry change under one lock, so whoever takes an index
        // from the queue finds its slot fully marked. Nothing in the slot may be altered here
        // after this block.
        CritSecAutoLock lock(pool.QueueLock());
        slot->state = kSlotQueued;
        std::fill(std::begin(slot->context), std::end(slot->context), kSlotQueued);
        pool.m_InputQueue.push_back(slot->pool_index);
    }
    // Signalled after the push, so a thread woken by it finds the entry in the queue.
    P.frame_event.Set();
    return 1;
}

// Turns a pair number, counted from 1, into a group of four channels and an offset in it. Pair 1
// gives group 0, offset 0; pair 3 gives group 0, offset 2; pair 5 gives group 1, offset 0.
void AudioPairChannels(int pair, int& group, int& offset)
{
    group = pair / 4;
    offset = pair - 4 * group - 1;
    // Four groups of four channels: a pair past channel 16 falls back to the first group.
    if (group < 0 || group > 3)
        group = 0;
    // A multiple of four comes out as -1 and is set to 0: pair 4 gives group 1, offset 0. An
    // offset of at most 2 keeps the pair's second channel inside the group, so the highest channel
    // index reached is 15.
    if (offset < 0 || offset > 2)
        offset = 0;
}

void FeedAudioRing(AnalyserPipeline& P, AnalysisBuffer& buffer)
{
    // All instances feed the ring of the first one, so its lock is taken and its live flag set,
    // not this pipeline's own.
    AnalyserPipeline& first = P.first ? *P.first : P;
    int group = 0;
    int offset = 0;
    AudioPairChannels(buffer.stream_mirror.channel_pair, group, offset);
    const int ch0 = group * 4 + offset;
    std::lock_guard<std::mutex> lock(*first.audio_lock);
    first.live_input = P.live_input.load();
    const int own = P.pool ? P.pool->SlotsInUse() : 0;
    // Held to the smaller of the ring and this pipeline's slots in use, so the search stays inside
    // the ring and is empty without a pool.
    const int ringSlots = std::min<int>(static_cast<int>(first.audio_ring.size()), own);
    AudioRingSlot* target = nullptr;
    for (int i = ringSlots - 1; i >= 0; --i) {
        if (first.audio_ring[static_cast<size_t>(i)].frame_number == -1) {
            target = &first.audio_ring[static_cast<size_t>(i)];
            break;
        }
    }
    // A full ring drops this frame's audio without waiting; the frame itself still goes on to the
    // analysis.
    if (!target)
        return;
    for (int j = 0; j < 2; ++j) {
        const int ch = ch0 + j;
        const int count = std::clamp<int>(buffer.audio_counts[ch], 0, kAudioCapacitySamples);
        target->counts[j] = count;
        // Frozen frames and channels without data give silence, but the count is kept, so the
        // playing time stays the same. Otherwise only count samples are written and older ones
        // remain behind them: a reader has to go by the count.
        if (buffer.frozen || !buffer.audio[ch])
            std::memset(target->samples[j], 0, sizeof target->samples[j]);
        else
            std::memcpy(target->samples[j], buffer.audio[ch].get(), static_cast<size_t>(count) * 2);
    }
    // Any number but -1 marks the slot as taken, so this is set once both channels are filled,
    // still under the lock.
    target->frame_number = buffer.frame_number;
}

int OnNewRawFrame2Buffer(MxAvRecorderDemo& instance, KvMxFrame* frame, int context, int64_t frameNumber)
{
    if (!frame || context < 0 || context >= kUsedInputContexts)
        return 0;
    // Counted before the pipeline is looked up, so frames that arrive while an instance has none,
    // or that are dropped later, are included.
    instance.m_IntakeFrames.fetch_add(1);
    instance.m_LastIntakeFrame.store(frameNumber);
    AnalyserPipeline* pipeline = instance.m_Pipeline.get();
    return pipeline ? OnNewRawFrame2Buffer(*pipeline, *frame, context, frameNumber) : 0;
}
