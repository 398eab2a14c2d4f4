/*
 * Turns a video standard's properties into the line and byte bounds that walks over an analysis
 * buffer use, and maps the library's standard codes to the analyser's compact index. The bounds
 * follow one of two layouts, the full SDI frame with its blanking or the active picture alone, and
 * the slice summary is then derived from the finished field records. format_index, total_lines and
 * two_streams are written for the full frame only, so a later active-picture call leaves their
 * values standing.
 */
#include "engine/AnalysisGeometry.h"

int VidStd2FormatIndex(int vidStd)
{
    if (vidStd == KVAPI_VIDSTD_525I59_94 || vidStd == 1)
        return 1;
    if (vidStd == KVAPI_VIDSTD_625I50 || vidStd == 2)
        return 2;
    // The index is an offset into a run of codes, so each run must stay contiguous and in the
    // library's order: code 80 gives 80 - 78 + 3 = 5.
    if (vidStd >= KVAPI_VIDSTD_720P23_98 && vidStd <= KVAPI_VIDSTD_720P60)
        return vidStd - KVAPI_VIDSTD_720P23_98 + 3;
    if (vidStd >= KVAPI_VIDSTD_1080P23_98 && vidStd <= KVAPI_VIDSTD_1080P30)
        return vidStd - KVAPI_VIDSTD_1080P23_98 + 11;
    if (vidStd >= KVAPI_VIDSTD_1080I50 && vidStd <= KVAPI_VIDSTD_1080I60)
        return vidStd - KVAPI_VIDSTD_1080I50 + 16;
    if (vidStd >= KVAPI_VIDSTD_1080PSF23_98 && vidStd <= KVAPI_VIDSTD_1080PSF30)
        return vidStd - KVAPI_VIDSTD_1080PSF23_98 + 19;
    if (vidStd >= KVAPI_VIDSTD_1080P50 && vidStd <= KVAPI_VIDSTD_1080P60B)
        return vidStd - KVAPI_VIDSTD_1080P50 + 24;
    return vidStd;
}

void SetAnalysisGeometry(AnalysisBuffer& buffer, const KvVidStdInfo& info, int raw)
{
    FieldGeometry& f1 = buffer.fields[0];
    FieldGeometry& f2 = buffer.fields[1];
    const int interlaced = info.m_IsInterlaced ? 1 : 0;
    // Truncated, not rounded: 25 fps gives 2500.
    const int rate = static_cast<int>(info.m_Fps * 100.0);
    for (FieldGeometry* f : {&f1, &f2})
    {
        f->interlaced = interlaced;
        f->rate_x100 = rate;
    }
    if (raw)
    {
        if (info.m_VidStd <= KVAPI_VIDSTD_625I50)
            buffer.format_index = VidStd2FormatIndex(info.m_VidStd);
        const int blanking = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
        const int frameBytes = info.m_NumSymsPerFrame * 2;
        const int32_t* fields[2] = {info.m_Field1, info.m_Field2};
        for (int k = 0; k < 2; ++k)
        {
            FieldGeometry& f = buffer.fields[k];
            f.line_length = info.m_NumSymsPerLine;
            f.blanking = blanking;
            // The table counts lines from 1. first_line becomes zero-based, while last_line keeps
            // its value and so serves as an exclusive zero-based end.
            f.first_line = fields[k][0] - 1;
            f.first_active = fields[k][2];
            f.last_active = fields[k][3];
            f.last_line = fields[k][1];
            f.frame_bytes = frameBytes;
        }
        // One field: the walks over both fields end with field 1's last line.
        if (!interlaced)
            f2.last_line = f1.last_line;
        // The raw ANC scan and the embedded-audio extraction walk the frame's lines and, in HD, its
        // interleaved chroma and luma streams.
        buffer.total_lines = info.m_NumLines;
        buffer.two_streams = info.m_IsHd ? 1 : 0;
    }
    else
    {
        const int h = info.m_Height;
        for (int k = 0; k < 2; ++k)
        {
            FieldGeometry& f = buffer.fields[k];
            f.line_length = info.m_Width * 2;
            f.blanking = 0;
            f.first_line = 0;
            f.frame_bytes = h * info.m_Width * 4;
        }
        f1.first_active = 0;
        // With 487 interlaced lines, field 1 runs from 0 to 243 and field 2 from 243 to 487, ends
        // exclusive. Progressive, field 1 spans all 487.
        f1.last_active = h / (interlaced + 1);
        f2.first_active = h / 2;
        f2.last_active = h;
        f1.last_line = f1.last_active;
        f2.last_line = f2.last_active;
    }
    SliceSummary& s = buffer.slices;
    s.field2_last_line = f2.last_line;
    s.half_line = f1.line_length / 2;
    // For the full 1080i50 frame this is 5280 / 2 - 1440 / 2 = 1920, the active width in pixels.
    s.half_active = f1.line_length / 2 - f1.blanking / 2;
    s.picture_lines = f2.last_line + f1.last_active - f2.first_line - f1.first_active;
    s.rate_x100 = f2.rate_x100;
    s.interlaced = f2.interlaced;
    s.start = 0;
}
