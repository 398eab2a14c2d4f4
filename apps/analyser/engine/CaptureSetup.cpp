/*
 * Configures the card ports and matrix rows through which an engine instance receives and sends
 * video. ConfigureInputRow has ConfigureInputPort detect the signal and store standard and scale
 * in the device entry, then builds a logical port from that entry, attaches it to a row and
 * configures the row. InitInputCardNoMatrix is the other input path: it attaches a channel
 * directly and receives raw SD-SDI. The functions share the instance's contexts, entries and
 * ParSet records, the latter used under the set lock. Failures are thrown on the matrix input
 * path, answered as false or 1 on the output path, and as true on the raw path.
 */
#include "engine/CaptureSetup.h"

#include <kvapi/KvAvInputStatus.h>
#include <kvapi/KvCapsList.h>
#include <kvapi/KvChannelDefs.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/MxPixelFormat.h>
#include <kvapi/KvVidStd.h>

#include <algorithm>
#include <cstdlib>

#include "engine/EngineExit.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/MxDemoExc.h"
#include "engine/ParSetLock.h"

namespace
{
constexpr int kDefaultMatrixStd = 83;     // 'S', when a Matrix input carries no signal
constexpr int kDefaultRawStd = 87;        // 'W', 625i50 on the raw channel
constexpr int kRawDefaultIoValue = KVAPI_IOCONFIG_SDI;
// Shared by both detection loops; with 10 ms per pause they wait at most 40 ms besides the
// detection calls themselves.
constexpr int kDetectTries = 4;
// 8-bit 4:2:2: the intake widens it to the 16-bit 4:2:2 words the decoders read. A luma-only
// format would be read as interleaved chroma and luma and trace nothing sensible.
constexpr int kRowPixelFormat = static_cast<int>(MxPixelFormat::Uyvy8);
constexpr int kRowLineAlignment = 8;
constexpr int kDetectSpacingMs = 10;
constexpr int kRxModeHuffman = 0x7100;
constexpr int kRxModePlain = 0x5100;

// The port a device-list port code is configured on.
int PhysicalPortOf(int portCode)
{
    // Codes 14, 58 and 912 stand for a quad group and resolve to its first port, so 58 gives 5.
    // Plain port numbers pass unchanged.
    switch (portCode)
    {
    case 14:
        return 1;
    case 58:
        return 5;
    case 912:
        return 9;
    case 0xffff:
        return 1;
    default:
        return portCode;
    }
}

// The ports of the context: its four link ports for quad 1, else the entry's port.
int ContextPorts(const InputContext& ctx, const DeviceListEntry& entry, int ports[4])
{
    // Only quad 1 spreads over four ports. Other nonzero values use the entry's single port here,
    // yet still count as quad when the standard and scale are chosen.
    if (ctx.quad == 1)
    {
        for (int i = 0; i < 4; ++i)
            ports[i] = ctx.link_ports[i];
        return 4;
    }
    ports[0] = PhysicalPortOf(entry.port);
    return 1;
}

// A context pane of 0 or less falls back to the current pane. The answer is -1 when the result is
// outside the pane range, and callers then write no pane record.
int PaneOfContext(const MxAvRecorderDemo& instance, const InputContext& ctx)
{
    const int pane = ctx.pane > 0 ? ctx.pane.load() : instance.m_CurrentPane;
    return pane >= 0 && pane < ParSetImage::kPanes ? pane : -1;
}

// The line is passed in so that the exception names the failing step and not this helper. The
// message goes through "%s", so a percent sign in it is not taken as a format.
[[noreturn]] void ThrowSetup(int result, int line, const char* message)
{
    throw FormatMxDemoExc(result, "KvMxZivra", line, "%s", message);
}

// Writes the standard into both sets' pane record; with second, also into the word after it.
void WriteInputFormat(MxAvRecorderDemo& instance, int pane, int vidStd, bool second, int before = -1)
{
    if (pane < 0)
        return;
    // One guard covers both sets, so a reader holding the lock does not find one updated and the
    // other not.
    ParSetWriteGuard guard(instance.SetLock());
    for (ParSet* set : {instance.m_pPrevParSet, instance.m_pCurParSet})
    {
        SourceRecord& source = set->panes[pane].source;
        source.input_format = vidStd;
        if (second)
            source.input_format2 = vidStd;
        // The default of -1 leaves the stored scale alone; the raw path passes 1 to reset it.
        if (before >= 0)
            source.quad_split_scale = before;
    }
}

// Whole fields of both kinds, scaled by the entry's factor, as 8-bit 4:2:2 on aligned lines.
void SetVideoSection(KvMxRowConfig& config, int scale)
{
    config.m_VideoEnable = true;
    config.m_StartLine1 = 1;
    config.m_NumLines1 = -1;
    config.m_StartLine2 = 1;
    config.m_NumLines2 = -1;
    config.m_Scaling = scale;
    config.m_LineAlignment = kRowLineAlignment;
    config.m_PixelFormat = kRowPixelFormat;
}

int RibbonCategory(const MxAvRecorderDemo& instance)
{
    // The value is copied out and the guard ends with the return. ConfigureInputPort takes the
    // write guard later and must not still hold a read guard then.
    ParSetReadGuard guard(instance.SetLock());
    return instance.m_pCurParSet->ribbon_category;
}
} // namespace

// Maps the standard seen on one link to that of the combined picture, for example 57 to 51 or 70
// to 62. A standard outside the table comes back unchanged.
int QuadLinkTo2160Std(int vidStd)
{
    static constexpr int kMap[][2] = {{54, 48}, {55, 49}, {56, 50}, {57, 51}, {58, 52}, {59, 53},
                                      {68, 60}, {69, 61}, {70, 62}, {71, 63}, {72, 64}};
    for (const auto& m : kMap)
        if (m[0] == vidStd)
            return m[1];
    return vidStd;
}

// Answers a scaling code, not a divisor: 3 for quarter size, 2 for half, 1 for full. The smallest
// picture that needs enlarging by less than 1.5 is taken. For 1920x1080 shown at 640x360, r4 is
// 640 / 480 = 1.33, giving 3; at 960x540, r4 is 2.0 and r2 is 1.0, giving 2; at full size r2 is
// 2.0, giving 1. SD standards, unknown standards and empty areas give 1.
int ChooseScaleDivider(int vidStd, int linkStd, int w, int h, bool useLink)
{
    KvVidStdInfo info{};
    const KVAPI_RESULT r = useLink ? KvapiGetVidStdInfo(vidStd, linkStd, info) : KvapiGetVidStdInfo(vidStd, info);
    if (r != KVAPI_OK || vidStd == 0 || info.m_Width <= 0 || info.m_Height <= 0 || w <= 0 || h <= 0)
        return 1;
    if (!info.m_IsHd && !info.m_Is4k)
        return 1;
    const double r4 = std::max(static_cast<double>(w) / (info.m_Width / 4), static_cast<double>(h) / (info.m_Height / 4));
    const double r2 = std::max(static_cast<double>(w) / (info.m_Width / 2), static_cast<double>(h) / (info.m_Height / 2));
    if (r4 < 1.5)
        return 3;
    if (r2 < 1.5)
        return 2;
    return 1;
}

// Works in a fixed order: direction on all ports, detection on the first, standard and scale into
// the entry, and last the I/O standard on all ports. It answers 0 or throws. A missing signal is
// not a failure; the default standard is set up instead.
int ConfigureInputPort(MxAvRecorderDemo& instance, int c)
{
    InputContext& ctx = instance.m_InputContexts[c];
    DeviceListEntry* entry = instance.Entry(ctx.source_index);
    if (!entry)
        ThrowSetup(KVAPI_E_INVALID_ARG, __LINE__, "No source entry for the input port");
    KvDevice* card = entry->m_TheCard.get();
    const EngineLogFn& log = instance.m_Log;
    int ports[4] = {};
    const int numPorts = ContextPorts(ctx, *entry, ports);
    // Read before the steps below overwrite ctx.link_std. A value above 0 makes the detected link
    // standard be ignored, and any value but -1 decides the link of a quad input.
    const int L = (entry->card_type == 2995 && entry->revision == 2) ? 0 : ctx.link_std;

    for (int i = 0; i < numPorts; ++i)
    {
        const KVAPI_RESULT r =
            card->SetIoConfig(ports[i], KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, -1, -1);
        if (r != KVAPI_OK)
        {
            EngineLog(log, "Failed to apply IO-DIR for ports: %s", KvapiResult2Str(r));
            ThrowSetup(r, __LINE__, "Failed to apply IO-DIR for ports");
        }
    }

    int vidStd = -1;
    int detectedLink = -1;
    int ioValue = -1;
    int ioSub = -1;
    bool found = false;
    // A try succeeds only if the detected standard also converts to an I/O standard. The pause
    // follows every try, the successful one included.
    for (int attempt = 0; attempt < kDetectTries && !found; ++attempt)
    {
        KvAvInputStatus status;
        // Only the first port is measured. For quad 1 the other three links later get the same I/O
        // standard without being looked at.
        KVAPI_RESULT r = status.AttachToPort(card, ports[0]);
        EngineLog(log, "InpStatus.AttachToPort (%d) : dr = %s\n", ports[0], KvapiResult2Str(r));
        KvDetVidStd detected;
        if (r == KVAPI_OK)
        {
            r = status.DetectVidStd(detected);
            status.Detach();
        }
        EngineLog(log, "InpStatus.DetectVidStd () : dr = %s\n", KvapiResult2Str(r));
        EngineLog(log, "curVidStd.m_VidStd = %d\n", detected.m_VidStd);
        EngineLog(log, "curVidStd.m_LinkStd = %d\n", detected.m_LinkStd);
        if (detected.m_LinkStd == 2)
            EngineLog(log, "set m_LinkStd to: KVAPI_VIDLNK_4K_SMPTE2081\n");
        else if (detected.m_LinkStd == 3)
            EngineLog(log, "set m_LinkStd to: KVAPI_VIDLNK_4K_SMPTE2082\n");
        if (r == KVAPI_OK && detected.m_VidStd > 0)
        {
            r = KvapiVidStd2IoStd(detected.m_VidStd, detected.m_LinkStd, ioValue, ioSub);
            EngineLog(log, "KvapiVidStd2IoStd (VidStd:%d, link_std:%d, IoStdValue:%d, IoStdSubValue:%d) : dr = %s\n",
                      detected.m_VidStd, detected.m_LinkStd, ioValue, ioSub, KvapiResult2Str(r));
        }
        else
        {
            // Detection can succeed and still report no standard; that is turned into an error so
            // that the loop tries again.
            r = r == KVAPI_OK ? KVAPI_E_INVALID_ARG : r;
        }
        instance.Sleep(kDetectSpacingMs);
        if (r == KVAPI_OK)
        {
            found = true;
            vidStd = detected.m_VidStd;
            // With a link standard already given (L above 0) the detected one is replaced by -1,
            // which selects the lookup without a link below.
            detectedLink = L <= 0 ? detected.m_LinkStd : -1;
            EngineLog(log, "valid Input Signal => ");
        }
    }
    if (!found)
    {
        // Clearing the link standard keeps a value from an earlier signal out of the later steps.
        // As found stays false, the 4K and quad branch is skipped as well, even for a quad
        // context.
        ctx.link_std = -1;
        vidStd = kDefaultMatrixStd;
        detectedLink = -1;
        KvapiVidStd2IoStd(vidStd, ioValue, ioSub);
        EngineLog(log, "No Input found! => Set default video standard => ");
    }

    KVAPI_RESULT r;
    // A link of 0 or -1 uses the plain lookup and leaves ctx.link_std as it was.
    if (detectedLink >= 1)
    {
        r = KvapiGetVidStdInfo(vidStd, detectedLink, entry->vid_std_info);
        ctx.link_std = detectedLink;
        EngineLog(log, "KvapiGetVidStdInfo (VidStd:%d, link_std:%d, VidInfo VidInfo) : dr = %s\n", vidStd,
                  detectedLink, KvapiResult2Str(r));
    }
    else
    {
        r = KvapiGetVidStdInfo(vidStd, entry->vid_std_info);
        EngineLog(log, "KvapiGetVidStdInfo (VidStd:%d, VidInfo) : dr = %s\n", vidStd, KvapiResult2Str(r));
    }
    EngineLog(log, "KvapiGetVidStdInfo () : dr = %s\n", KvapiResult2Str(r));
    EngineLog(log, "Video standard : VidStd (%d), link_std (%d) = %s\n", vidStd, ctx.link_std,
              KvapiVidStd2Str(vidStd));
    EngineLog(log, "m_DeviceList[%d].m_VidInfo.m_Is4k: %d\n", ctx.source_index, entry->vid_std_info.m_Is4k ? 1 : 0);

    const int pane = PaneOfContext(instance, ctx);
    // The pane gets the standard as detected, before the quad mapping: with 57 on each link the
    // pane shows 57 while the entry ends up with 51.
    WriteInputFormat(instance, pane, vidStd, ctx.quad != 0);

    // Taken now because the lookup in the next branch refills vid_std_info; the flag describes the
    // detected signal, not the mapped one.
    const bool is4k = entry->vid_std_info.m_Is4k;
    if ((is4k || ctx.quad) && found)
    {
        int link;
        if (ctx.quad)
        {
            EngineLog(log, "Quad Link - 4K Standard\n");
            const int quadStd = vidStd;
            vidStd = QuadLinkTo2160Std(vidStd);
            // Without a given link standard, 55, 57 and 59 use link 1 and the others 0. So 57 with
            // L at -1 becomes standard 51 with link 1, and with L at 0 standard 51 with link 0.
            link = L != -1 ? L : ((quadStd == 55 || quadStd == 57 || quadStd == 59) ? 1 : 0);
        }
        else if (vidStd == 48 || vidStd == 50 || vidStd == 52)
            link = 3;
        else if (vidStd >= 60 && vidStd <= 64)
            link = 2;
        else
            link = detectedLink;
        // For a single-cable 4K signal the standard overrides the detected link: 48, 50 and 52
        // take 3, and 60 to 64 take 2. The context keeps the result for the scale choice below and
        // for ConfigureInputRow.
        ctx.link_std = link;
        KvapiGetVidStdInfo(vidStd, link, entry->vid_std_info);
        // The I/O values from detection belong to the standard before the mapping, so they have to
        // be worked out again for the new pair.
        r = KvapiVidStd2IoStd(vidStd, link, ioValue, ioSub);
        if (r != KVAPI_OK)
            ThrowSetup(r, __LINE__, "Failed to deduce IO-STD from video and link standard");
    }
    // ConfigureInputRow reads video_std for the logical port and scale for the row, so both must
    // be in the entry before this function returns.
    entry->video_std = vidStd;
    entry->io_std_value = ioValue;
    entry->io_std_sub = ioSub;

    // The picture is scaled for the pane it is shown in; 4K and quad inputs outside Input Select
    // are shown across the main window.
    const int category = RibbonCategory(instance);
    int mainW = 0;
    int mainH = 0;
    instance.MainWindowSize(mainW, mainH);
    // The rectangle is held in thousandths of the main window: a width of 500 in a 1600-pixel
    // window gives 800 pixels.
    int refW = ctx.rect_permille[2] * mainW / 1000;
    int refH = ctx.rect_permille[3] * mainH / 1000;
    const bool wide = is4k || ctx.quad != 0;
    if (category != 0 && wide)
    {
        refW = mainW;
        refH = mainH;
    }
    const int factor = ChooseScaleDivider(vidStd, ctx.link_std, refW, refH, wide);
    EngineLog(log, "scaling_factor = %d\n", factor);
    // Only an input that is neither 4K nor quad, in category 0, is really scaled down. In other
    // cases the factor is just logged and full size is stored.
    const int stored = (category == 0 && !wide) ? factor : 1;
    entry->scale = stored;
    if (pane >= 0)
    {
        ParSetWriteGuard guard(instance.SetLock());
        instance.m_pCurParSet->panes[pane].source.quad_split_scale = stored;
    }

    for (int i = 0; i < numPorts; ++i)
    {
        r = card->SetIoConfig(ports[i], KVAPI_IOCONFIG_IOSTD, ioValue, ioSub, -1, -1);
        if (r != KVAPI_OK)
            ThrowSetup(r, __LINE__, "Failed to apply IO-STD for port");
    }
    return 0;
}

// Sets up the row whose number the caller left in m_Row. A context without a source answers 0 and
// changes nothing; failures are thrown. The port step comes first because the logical port and the
// row configuration are built from what it stores in the entry.
int ConfigureInputRow(MxAvRecorderDemo& instance, int c)
{
    InputContext& ctx = instance.m_InputContexts[c];
    if (ctx.source_index < 0)
        return 0;
    DeviceListEntry* entry = instance.Entry(ctx.source_index);
    if (!entry)
        ThrowSetup(KVAPI_E_INVALID_ARG, __LINE__, "No source entry for the input row");
    const EngineLogFn& log = instance.m_Log;
    KvDevice* card = entry->m_TheCard.get();
    // With a detached card the port step is skipped, input_ok keeps its value, and the steps below
    // use the standard and scale already in the entry.
    if (card->IsAttached())
        ctx.input_ok = ConfigureInputPort(instance, c) == 0 ? 1 : 0;

    // A quad input gets link 0 here, whatever link standard ConfigureInputPort stored in the
    // context.
    const int linkStd = ctx.quad ? 0 : ctx.link_std;
    KvMxPort logical(entry->video_std, linkStd);
    EngineLog(log, "Port4k (VIDSTD:%d, LINKSTD:%d)\n", entry->video_std, linkStd);
    EngineLog(log, "quad_split_4K = %d\n", ctx.quad);

    KVAPI_RESULT r;
    if (ctx.quad == 1)
    {
        EngineLog(log, "FIRST_PORT=%d  num_of_ports = %d\n", 0, 4);
        for (int i = 0; i < 4; ++i)
        {
            EngineLog(log, "=> AddPhysicalPort\n");
            r = logical.AddPhysicalPort(card, ctx.link_ports[i], 0, 0);
            if (r != KVAPI_OK)
                throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to add port %d to logical 4k port",
                                      ctx.link_ports[i]);
        }
    }
    else
    {
        const int port = PhysicalPortOf(entry->port);
        EngineLog(log, "=> AddPhysicalPort\n");
        r = logical.AddPhysicalPort(card, port, 0, 0);
        if (r != KVAPI_OK)
            throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to add port %d as physical in-port", port);
    }

    EngineLog(log, "=> AttachRowToInput\n");
    const int row = instance.m_Row;
    // When the hook is set it takes the place of the matrix call and receives the same row and
    // logical port.
    r = instance.m_AttachRowToInput ? instance.m_AttachRowToInput(row, logical)
                                    : instance.m_InputMatrix.AttachRowToInput(row, logical);
    if (r == KVAPI_E_OUT_OF_MEM)
    {
        // The GUI starts a new engine; ending here must not read as a clean end.
        EngineLog(log, "Out of memory attaching row %d to in-port %d; the engine ends\n", row, entry->port);
        instance.EndEngineProcess(kEngineExitNoMemory);
        throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to attach row %d to in-port %d", row, entry->port);
    }
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to attach row %d to in-port %d => %s \n", row, entry->port, KvapiResult2Str(r));
        throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to attach row %d to in-port %d", row, entry->port);
    }
    // The row is attached by now; if the list is full it is simply not recorded in it.
    if (instance.m_InputRowCount < static_cast<int>(std::size(instance.m_InputRows)))
        instance.m_InputRows[instance.m_InputRowCount++] = row;
    EngineLog(log, "added Card: %d - Port %d to Input ROW: %d\n", entry->card_type, entry->port, row);
    entry->input_row = row;

    // Direction 4 pairs the input with an output: the same row is also attached to the paired
    // entry's port, which is added on the input's own card.
    if (entry->direction == 4)
    {
        DeviceListEntry* paired = instance.Entry(entry->paired_entry);
        if (!paired)
            ThrowSetup(KVAPI_E_INVALID_ARG, __LINE__, "No paired output entry");
        KvMxPort out;
        r = out.AddPhysicalPort(card, paired->port, 0, 0);
        if (r != KVAPI_OK)
            throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to add port %d as physical out-port", paired->port);
        r = instance.m_InputMatrix.AttachRowToOutput(row, out, 0);
        if (r != KVAPI_OK)
            throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to attach row %d to out-port %d", row,
                                  paired->port);
        EngineLog(log, "added Card: %d - Port %d to Output ROW: %d\n", entry->card_type, paired->port, row);
    }

    // Raw mode is dropped for quad inputs and for those with a link standard above 0, so they take
    // the video branch below.
    if (ctx.quad || linkStd > 0)
        ctx.raw = 0;
    KvMxRowConfig& config = instance.m_InputRowConfig;
    // Starting from a default configuration keeps settings of an earlier setup, such as raw mode,
    // from carrying over.
    config = KvMxRowConfig{};
    config.m_Enable = true;
    config.m_NumFrames = 1;
    if (ctx.raw)
    {
        config.m_RawMode = true;
        config.m_RawFormat = 0;
        config.m_RawSymbolFormat = 1;
        config.m_RawStartLine = 1;
        config.m_RawNumLines = -1;
        config.m_RawLineAlignment = -1;
        config.m_VideoEnable = false;
        config.m_AudioEnable = false;
        config.m_AncEnable = false;
    }
    else
    {
        config.m_RawMode = false;
        SetVideoSection(config, entry->scale);
        // The whole-window flag of 4K, quad and Analyser inputs is the engine's to set; a row asking
        // for it is refused, so the picture is sized through the scaling factor alone.
        config.m_VideoFlag = false;
        config.m_AncEnable = true;
        config.m_Anc.m_All = true;
        config.m_AudioEnable = true;
    }
    EngineLog(log, "=> SetRowConfig\n");
    r = instance.m_InputMatrix.SetRowConfig(row, config);
    EngineLog(log, "SetRowConfig =>\n");
    if (r != KVAPI_OK)
        throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed to set row %d config", row);
    EngineLog(log, "ROW: %d successfully configured\n", row);
    return 0;
}

// The entry's video_std must be set beforehand; nothing is detected here. Each failure is logged
// and answered as false, which ConfigureOutputRow turns into 1.
bool ConfigureOutputPort(MxAvRecorderDemo& instance, int index)
{
    DeviceListEntry* entry = instance.Entry(index);
    if (!entry)
        return false;
    const EngineLogFn& log = instance.m_Log;
    KvDevice* card = entry->m_TheCard.get();
    KVAPI_RESULT r =
        card->SetIoConfig(entry->port, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_OUTPUT, -1, -1);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to apply IO-DIR for port\n");
        return false;
    }
    int value = -1;
    int sub = -1;
    r = KvapiVidStd2IoStd(entry->video_std, value, sub);
    if (r == KVAPI_OK)
        r = KvapiGetVidStdInfo(entry->video_std, entry->vid_std_info);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to deduce IO-STD from video standard = %s\n", KvapiResult2Str(r));
        return false;
    }
    r = card->SetIoConfig(entry->port, KVAPI_IOCONFIG_IOSTD, value, sub, -1, -1);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "  Cannot Configure Output Port = %s\n", KvapiResult2Str(r));
        return false;
    }
    // Stored only once the card has accepted them, so after a failure the entry keeps its former
    // I/O values.
    entry->io_std_value = value;
    entry->io_std_sub = sub;
    return true;
}

// Answers 0 on success and 1 on failure, and leaves it to the caller whether to go on without an
// output. The row is taken from m_Row, as on the input side, but in the output matrix.
int ConfigureOutputRow(MxAvRecorderDemo& instance, int c)
{
    InputContext& ctx = instance.m_InputContexts[c];
    DeviceListEntry* entry = instance.Entry(ctx.output_index);
    if (!entry)
        return 1;
    const EngineLogFn& log = instance.m_Log;
    instance.m_OutputLinkStd = ctx.link_std;
    if (!entry->m_TheCard->IsAttached() || !ConfigureOutputPort(instance, ctx.output_index))
        return 1;
    KvMxPort port;
    KVAPI_RESULT r = port.AddPhysicalPort(entry->m_TheCard.get(), entry->port, 0, 0);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to add port %d as physical out-port (dr=%d)", entry->port, r);
        return 1;
    }
    const int row = instance.m_Row;
    r = instance.m_OutputMatrix.AttachRowToOutput(row, port, 0);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to attach row %d to out-port %d (dr=%d)", row, entry->port, r);
        return 1;
    }
    // Set directly after the attach, so it stays 1 even if the row configuration below fails; the
    // row is attached in that case too.
    instance.m_OutputAttached = 1;
    EngineLog(log, "added Card: %d - Port %d to Output ROW: %d\n", entry->card_type, entry->port, row);
    entry->output_row = row;
    if (ctx.quad)
        ctx.raw = 0;
    KvMxRowConfig& config = instance.m_OutputRowConfig;
    // The reset also gives a fresh channel list. Without it a second setup would append to the old
    // one and hold 32 channel entries instead of 16.
    config = KvMxRowConfig{};
    SetVideoSection(config, entry->scale);
    config.m_AudioEnable = true;
    for (int ch = 0; ch < 16; ++ch)
        config.m_AudioChannels.push_back(KvMxRowConfigChannel{ch, 1, 1, 0});
    config.m_Enable = true;
    config.m_NumFrames = 2;
    r = instance.m_OutputMatrix.SetRowConfig(row, config);
    if (r != KVAPI_OK)
    {
        EngineLog(log, "Failed to set row %d config (dr=%d)", row, r);
        return 1;
    }
    EngineLog(log, "ROW: %d successfully configured\n", row);
    return 0;
}

// Beware of the answer: true means failure and false success. The receiver is held idle while the
// standard and mode are set, a signal is then looked for, and reception is switched on by the last
// call, once the final standard is in place.
bool InitInputCardNoMatrix(MxAvRecorderDemo& instance, int c)
{
    InputContext& ctx = instance.m_InputContexts[c];
    DeviceListEntry* entry = instance.Entry(ctx.source_index);
    const EngineLogFn& log = instance.m_Log;
    if (!entry || !entry->m_TheCard->IsAttached())
    {
        EngineLog(log, "InitInputCardNoMatrix:: card not attached\n");
        return true;
    }
    KvDevice* card = entry->m_TheCard.get();
    KvInpChannel* channel = entry->m_InpChannel.get();
    const int port = PhysicalPortOf(entry->port);

    KVAPI_RESULT r = card->SetIoConfig(port, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, -1, -1);
    EngineLog(log, "InitInputCardNoMatrix:TheCard->SetIoConfig (card_port: %d): %s\n", port, KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    r = channel->AttachToPort(card, port, true);
    EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->AttachToPort: %d  (card_type:%d) :%s\n", port, entry->card_type,
              KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    entry->m_InpChannelAttached = true;
    // From here a failure leaves the channel attached; MxStop detaches it with the card.
    r = channel->SetRxControl(KVAPI_RXCTRL_IDLE);
    EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->SetRxControl(KVAPI_RXCTRL_IDLE):%s \n", KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    channel->ClearFifo();
    // -1 has every bit set, so all flags are cleared and not just chosen ones.
    channel->ClearFlags(-1);
    // Provisional setting so that the channel has a defined standard before detection; the final
    // one is applied near the end.
    r = channel->SetIoConfig(KVAPI_IOCONFIG_IOSTD, kRawDefaultIoValue, kDefaultRawStd);
    EngineLog(log,
              "InitInputCardNoMatrix:: KvInpCh->SetRxControl(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, "
              "KVAPI_IOCONFIG_625I50):%s\n",
              KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    // The choice follows the port's Huffman capability, and the mode is kept in the entry as well
    // as given to the channel.
    entry->rx_mode = entry->port_desc.m_Caps.Has(KVAPI_CAP_HUFFMAN) ? kRxModeHuffman : kRxModePlain;
    r = channel->SetRxMode(entry->rx_mode);
    EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->SetRxMode(RxMode=%d):%s\n", entry->rx_mode, KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;

    int value = -1;
    int sub = -1;
    bool found = false;
    for (int attempt = 0; attempt < kDetectTries && !found; ++attempt)
    {
        r = channel->DetectIoStd(value, sub);
        EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->DetectIoStd(VidStd=%d, SdiSubValue=%d): %s\n", value, sub,
                  KvapiResult2Str(r));
        // 3G and HD are accepted here although this path cannot read them, so that the check
        // further down can refuse them with the standard's name in the log. Unlike the matrix
        // path, it pauses only after a failed try.
        found = r == KVAPI_OK && (value == KVAPI_IOCONFIG_3GSDI || value == KVAPI_IOCONFIG_HDSDI ||
                                  value == KVAPI_IOCONFIG_SDI);
        if (!found)
            instance.Sleep(kDetectSpacingMs);
    }
    int vidStd;
    if (found)
    {
        EngineLog(log, "InitInputCardNoMatrix:: valid Input Signal => ");
        // The detected sub-value serves directly as the video standard number, just as
        // kDefaultRawStd was passed as a sub-value above.
        vidStd = sub;
    }
    else
    {
        // No SD standard, yet the receiver sees a carrier: a signal it cannot lock to, as an HD or 3G
        // signal is to an SD-only port. Set up for 625 lines it would give a pane that never gets a
        // frame and no word why; only a port without a carrier is "no signal".
        int packetSize = -1, violations = -1, clockDetect = -1, asiLock = -1, rateOk = -1, inverted = -1;
        if (channel->GetStatus(packetSize, violations, clockDetect, asiLock, rateOk, inverted) == KVAPI_OK &&
            clockDetect == 1)
        {
            EngineLog(log,
                      "InitInputCardNoMatrix:: Port %d carries a signal that is not SD-SDI (such as HD or 3G): "
                      "the raw channel reads SD only\n",
                      port);
            return true;
        }
        // Failed tries may have left another value behind, so it is set again; otherwise the SDI
        // check below could refuse the default.
        value = kRawDefaultIoValue;
        vidStd = kDefaultRawStd;
        EngineLog(log, "InitInputCardNoMatrix:: No Input found! => Set default video standard => ");
    }
    // The raw path reads one 625-line frame per segment through the SD-SDI codec; an HD or 3G signal
    // would be cut short and misconverted.
    if (value != KVAPI_IOCONFIG_SDI)
    {
        EngineLog(log, "InitInputCardNoMatrix:: %s (IO standard %d) cannot be read through the raw channel\n",
                  KvapiVidStd2Str(vidStd), value);
        return true;
    }
    r = KvapiGetVidStdInfo(vidStd, entry->vid_std_info);
    EngineLog(log, "InitInputCardNoMatrix:: KvapiGetVidStdInfo (VidStd:%d, VidInfo): %s\n", vidStd, KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    EngineLog(log, "InitInputCardNoMatrix:: scaling_factor = %d\n", 1);
    // This path does not scale, so the entry gets 1, and the call below writes 1 as the scale into
    // the pane records of both sets.
    entry->video_std = vidStd;
    entry->scale = 1;
    entry->io_std_value = value;
    entry->io_std_sub = vidStd;
    WriteInputFormat(instance, PaneOfContext(instance, ctx), vidStd, false, 1);

    // Replaces the provisional standard with the detected or default one; this has to be done
    // before the receiver is switched on.
    r = channel->SetIoConfig(KVAPI_IOCONFIG_IOSTD, value, vidStd);
    EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->SetIoConfig(KVAPI_IOCONFIG_IOSTD, VidStd:%d, IoStdSubValue:%d):%s\n",
              value, vidStd, KvapiResult2Str(r));
    if (r != KVAPI_OK)
        return true;
    r = channel->SetRxControl(KVAPI_RXCTRL_RCV);
    EngineLog(log, "InitInputCardNoMatrix:: KvInpCh->SetRxControl(KVAPI_RXCTRL_RCV):%s\n", KvapiResult2Str(r));
    return r != KVAPI_OK;
}
