/*
 * Hosts the engine in a native window and keeps its layout words in step with the parameter sets.
 * OnCreate starts the engine; an apply then hands the set to the graph, decides whether a redraw
 * is due, and only in that case works out the info-tab mask and the pane flags or grid and
 * invalidates the window. Differences are mostly measured against the applied set, while the mask
 * and the grid go into the working set.
 */
#include "CZivraView.h"

#include "CZivraApp.h"
#include "KvExc.h"
#include "ZivraStrings.h"

#include <cstring>

CZivraView::CZivraView(CZivraApp& app) : m_App(app), m_Graph(app) {}

int CZivraView::OnCreate()
{
    SetSizeHint({800, 600});
    try
    {
        // X11 window ids are 29-bit values: they fit the library's int.
        m_Graph.StartAnalyser(static_cast<int>(NativeWindow()));
    }
    catch (const KvExc& e)
    {
        m_App.MessageBox(e.Text(), m_App.LoadString(IDS_APP_TITLE), MessageIcon::Error);
        m_App.ExitProcess(-1);
    }
    // The library only logs a failed start; the user is told here, and the program goes on (the next
    // tick's send tries again).
    if (const int err = m_Graph.StartResult(); err != 0)
        m_App.MessageBox(std::string("Cannot start Process\n") + std::strerror(err), m_App.LoadString(IDS_APP_TITLE),
                         MessageIcon::Error);
    m_Client = ClientRect();
    return 0;
}

void CZivraView::OnSize(int, int)
{
    m_Client = ClientRect();
}

void CZivraView::OnDestroy()
{
    m_Graph.Stop();
}

// Besides comparing, this can alter the working set: a request for layout 3 while 2 is applied
// falls back to layout 2 with the modify flag off. The flags are compared before that, so working
// 3/1 against applied 2/0 still returns true.
bool CZivraView::LayoutModifyChanged(const ParSet& set)
{
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    bool changed = (work.layout_modify != 0) != (applied.layout_modify != 0);
    if (work.layout_modify != 0 && work.layout_index == 3 && applied.layout_index == 2)
    {
        work.layout_index = 2;
        work.layout_modify = 0;
    }
    // Here only entering or leaving the split counts: 0 to 1 is a change, 1 to 2 is not.
    if (set.view_quad_split != applied.view_quad_split && (set.view_quad_split == 0 || applied.view_quad_split == 0))
        changed = true;
    if (set.audio_list_flag != applied.audio_list_flag)
        changed = true;
    return changed;
}

bool CZivraView::RedrawNeeded(ParSet& set, bool force)
{
    const ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    if (force)
        return true;
    // Has to run before the comparisons below, because it may reset layout fields in the working
    // set, which can be the very object passed as set. A forced apply returns earlier and skips
    // the fallback.
    if (LayoutModifyChanged(set))
        return true;
    // The two panes count as one state, so swapping one for the other is no change by this test.
    const bool infoPanes = set.info_pane_sdi_mode != 0 || set.info_pane_anc != 0;
    const bool appliedInfoPanes = applied.info_pane_sdi_mode != 0 || applied.info_pane_anc != 0;
    return work.force_display != 0 || applied.LayoutDiffers(set) || applied.ViewRectDiffers(set) ||
           applied.AudioViewDiffers(set) || applied.GraphDiffers(set) || set.rgb_mode != applied.rgb_mode ||
           set.field_select != applied.field_select || infoPanes != appliedInfoPanes || set.redraw_request[0] != 0 ||
           set.redraw_request[1] != 0 || set.stream_out != applied.stream_out ||
           !(work.stream_out_device == applied.stream_out_device_default || work.stream_out == 0) ||
           applied.InfoTabsDiffer(set);
}

bool CZivraView::ApplyParSet(ParSet& set, bool force)
{
    if (!m_Graph.ExchangeParameters(set, force))
        return false;
    ParSet& work = m_App.Working();
    // Done before RedrawNeeded, so that its info-tab comparison sees the flags copied from the
    // slot choices.
    if (set.stream_out != 0)
        for (int i = 0; i < 6; ++i)
            set.info_tab[i].flag = work.info_slot_choice[i];
    if (!RedrawNeeded(set, force))
    {
        m_Client = ClientRect();
        return true;
    }

    // The engine's info-tab bits; tabs 2 and 3 swap places.
    static constexpr int kTabOfBit[6] = {0, 1, 3, 2, 4, 5};
    // With only tab 2 on, bit 3 is set and the mask is 8; with only tab 3 on it is 4.
    int mask = 0;
    for (int bit = 0; bit < 6; ++bit)
        if (work.info_tab[kTabOfBit[bit]].flag != 0)
            mask |= 1 << bit;
    work.info_tab_mask = mask;

    bool accepted = true;
    const bool meterBit = (set.audio_meter_type & 1) != 0;
    switch (set.view_mode)
    {
    case 9: {
        int shown[6];
        if (set.view_quad_split == 1 || set.view_quad_split == 2)
        {
            const int quad[6] = {1, 1, 0, 1, 1, 0};
            std::memcpy(shown, quad, sizeof shown);
        }
        else
        {
            // Other modes can leave graph bits such as 0x40 in show_pane, so the flags are reduced
            // to 0 or 1.
            for (int k = 0; k < 6; ++k)
                shown[k] = work.pane_view[k].show_pane != 0 ? 1 : 0;
        }
        MultiviewerGrid(shown);
        break;
    }
    case 0:
        m_Graph.SetDisplay(set.show_picture != 0, set.graph_mask, set.show_vectorscope != 0, meterBit);
        break;
    case 1:
        m_Graph.SetDisplay(true, set.graph_mask, set.show_vectorscope != 0, meterBit);
        break;
    case 2: {
        const bool picture = set.show_picture != 0;
        const bool loudness = set.show_loudness_graph != 0;
        const bool gonio = set.show_goniometer != 0;
        m_Graph.SetDisplay(picture, loudness ? 0x201 : 0, gonio, meterBit);
        // Without the picture a set is accepted only if the goniometer is on and the meter bit is
        // off; the loudness graph then makes no difference. The pane flags are already set when
        // the refusal is decided.
        if (!picture && (((loudness && !gonio) || meterBit) || (!loudness && !gonio && !meterBit)))
            accepted = false;
        break;
    }
    case 3:
        m_Graph.SetDisplay(true, 0, true, false);
        Invalidate(true);
        UpdateWindow();
        break;
    case 4:
        m_Graph.SetDisplay(true, 219, false, false);
        Invalidate(true);
        UpdateWindow();
        break;
    case 5:
        m_Graph.SetDisplay(true, 0, false, false);
        Invalidate(true);
        UpdateWindow();
        break;
    default:
        break;
    }

    Invalidate(true);
    work.redraw_request[0] = 0;
    work.redraw_request[1] = 0;
    if (!accepted)
        return false;
    m_Client = ClientRect();
    return true;
}

// Counts the shown panes per row and per column; a pane's width is its share of the row, its
// height its share of the column. In a 1000 x 800 view with panes 1, 2, 3 and 5, row is {3, 1} and
// col {1, 2, 1}: pane 1 gets 333 pixels, stored as 33 percent, and full height, while pane 5 gets
// full width and starts at y 50. Divisions round down.
void CZivraView::MultiviewerGrid(const int (&shown)[6])
{
    ParSet& work = m_App.Working();
    for (int k = 0; k < 6; ++k)
        work.pane_view[k].show_pane = shown[k];
    const GuiRect client = ClientRect();
    const int cw = client.Width();
    const int ch = client.Height();
    // A view without a client area (not yet shown, or hidden) has no grid to compute: the words stay.
    if (cw <= 0 || ch <= 0)
        return;
    int row[2] = {0, 0};
    int col[3] = {0, 0, 0};
    for (int k = 0; k < 6; ++k)
        if (shown[k])
        {
            ++row[k / 3];
            ++col[k % 3];
        }
    int widthPct[6] = {};
    int heightPct[6] = {};
    int x[6] = {};
    int y[6] = {};
    // A hidden pane adds no width or height, so the next one closes up to the pane before it; its
    // own stored grid words are not touched.
    for (int k = 0; k < 6; ++k)
    {
        // Pane 4 starts its row at the left edge.
        x[k] = (k == 0 || k == 3) ? 0 : x[k - 1] + widthPct[k - 1];
        y[k] = k < 3 ? 0 : y[k - 3] + heightPct[k - 3];
        if (!shown[k])
            continue;
        const int width = cw / row[k / 3];
        const int height = ch / col[k % 3];
        widthPct[k] = width * 100 / cw;
        heightPct[k] = height * 100 / ch;
        PaneView& pv = work.pane_view[k];
        pv.grid_width_pct = widthPct[k];
        pv.grid_height_pct = heightPct[k];
        pv.grid_x = x[k];
        pv.grid_y = y[k];
        pv.grid_derived_a[0] = x[k] * 100 / cw;
        pv.grid_derived_a[1] = y[k] * 100 / ch;
        pv.grid_derived_b[0] = widthPct[k] * 100 / cw;
        pv.grid_derived_b[1] = heightPct[k] * 100 / ch;
    }
}

// A missing capture device takes precedence over stream-out, and only a positive value counts as
// missing.
void CZivraView::OnDraw(IPainter& painter)
{
    const GuiRect client = ClientRect();
    const ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    if (work.Stat().no_capture_device > 0)
        DrawScreen(painter, m_App.LoadString(IDS_NO_CAPTURE_TITLE), m_App.LoadString(IDS_NO_CAPTURE_TEXT),
                   kNoCaptureBackground);
    else if (applied.stream_out == 2 && applied.preview == 0)
        DrawScreen(painter, m_App.LoadString(IDS_STREAM_OUT), std::string(), GuiColour{0, 0, 0});
    else
        painter.FillRect(client, GuiColour{0, 0, 0});
}

void CZivraView::DrawScreen(IPainter& painter, const std::string& title, const std::string& text, GuiColour background)
{
    const GuiRect client = ClientRect();
    painter.FillRect(client, background);
    const GuiColour oldColour = painter.SetTextColour(GuiColour{255, 255, 255});
    // This return value is the caller's font, restored at the end; the next SelectFont replaces
    // the 36-point one.
    const GuiFont oldFont = painter.SelectFont(GuiFont{"Arial", 36, 700, true});
    // With a client height of 800 the title sits at the bottom of 0 to 200 and the text at the top
    // of 203 to 403.
    const GuiRect first{client.left, client.top, client.right, client.top + client.Height() / 4};
    painter.DrawText(title, first, TextPlacement::CentreBottom);
    painter.SelectFont(GuiFont{"Arial", 18, 400, true});
    const GuiRect second{first.left, first.bottom + 3, first.right, first.bottom + 3 + first.Height()};
    painter.DrawText(text, second, TextPlacement::CentreTop);
    painter.SelectFont(oldFont);
    painter.SetTextColour(oldColour);
}
