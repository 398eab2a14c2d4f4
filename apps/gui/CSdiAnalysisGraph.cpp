/*
 * Passes parameter sets to the engine and reads its status back into the same set, and splits the
 * display choice into flags for six panes. StartAnalyser has to succeed before ExchangeParameters
 * does anything.
 */
#include "CSdiAnalysisGraph.h"

#include "CZivraApp.h"
#include "KvExc.h"
#include "ZivraApiLink.h"

CSdiAnalysisGraph::CSdiAnalysisGraph(CZivraApp& app) : m_App(app) {}

// True only means that nothing was thrown; the engine's own error number is kept for StartResult.
// Whatever is thrown leaves here as a KvExc, with the link marked as not started.
bool CSdiAnalysisGraph::StartAnalyser(int window)
{
    m_Started = false;
    m_Cache = DisplayCache{};
    try
    {
        m_App.Api().SetParentHandle(window);
        m_StartResult = m_App.Api().StartEngine(m_App.Applied().start_mode);
    }
    catch (...)
    {
        throw KvExc(m_ErrorText);
    }
    m_Started = true;
    return true;
}

bool CSdiAnalysisGraph::ExchangeParameters(ParSet& set, bool force)
{
    if (!m_Started)
        return false;
    IZivraApi& api = m_App.Api();
    api.SetParSet(&set);
    api.GetStreamInfo(&set);
    if (force || m_App.Applied().PictureSettingsDiffer(set))
    {
        api.SetParSet(&set);
        api.GetStreamInfo(&set);
    }
    Exchange(set);
    // Raised after this call's last send, so the redraw request travels with the next one.
    if (force || m_App.Applied().HighlightSettingsDiffer(set))
        for (int32_t& f : set.highlight.highlight_redraw)
            f = 1;
    return true;
}

bool CSdiAnalysisGraph::Exchange(ParSet& set)
{
    m_App.Api().SetParSet(&set);
    m_App.Api().GetStreamInfo(&set);
    return true;
}

bool CSdiAnalysisGraph::SetDisplay(bool picture, int graphMask, bool vectorscope, bool meter)
{
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    m_Cache.picture = picture;
    const DisplayCache wanted{picture, graphMask, vectorscope, meter};
    if (wanted == m_Cache && work.force_display == 0 && work.picture_mode == applied.picture_mode &&
        work.info_tab_mask == applied.info_tab_mask && work.info_pane_crc == applied.info_pane_crc &&
        work.stream_out == applied.stream_out && work.layout_modify == applied.layout_modify)
        return true;
    // The forced update is a one-time request and is used up here.
    work.force_display = 0;
    m_Cache = wanted;
    work.pane_view[0].show_pane = picture ? 1 : 0;
    // Each of the three panes owns every third bit of the mask: 0x207 gives 1, 2 and 4, and its
    // bit 9 belongs to none of them.
    work.pane_view[1].show_pane = graphMask & 0x49;
    work.pane_view[2].show_pane = graphMask & 0x92;
    work.pane_view[3].show_pane = graphMask & 0x124;
    work.pane_view[4].show_pane = vectorscope ? 1 : 0;
    work.pane_view[5].show_pane = meter ? 1 : 0;
    return true;
}
