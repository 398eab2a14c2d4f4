/*
 * Starts an instance on one pane and feeds it frames afterwards. The start copies the pane records
 * under the set lock, describes the source in context 0, attaches the device, allocates buffers
 * and registers the frame callback, then gives one further context to each pane showing the same
 * source before it starts the matrix. From then on the callback recounts the instance's panes on
 * each frame and passes frames of context 0 to the intake hook. Failures once attaching has begun
 * go through MxStop, so ports are marked only after a successful attach and recorded for release
 * there. The callback must be registered before Start.
 */
#include "engine/PaneStart.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvMxData.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "engine/AnalyserPipeline.h"
#include "engine/CaptureSetup.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/MxDemoExc.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace
{
constexpr int kFirstPane = 1;
constexpr int kLastPane = 8;
constexpr int kHeadWordNoIntake = 2; // a pane head word that holds the intake back
constexpr int kInputSelectCategory = 0;

// Attach2Device leaves out the single-port capability check for entries with these codes.
bool IsGroupCode(int port)
{
    return port == 14 || port == 58 || port == 912;
}

// Tests against both the array's fixed size and the number of entries in use, so a negative, stale
// or oversized index is refused before it reaches m_DeviceList.
bool ValidEntry(const MxAvRecorderDemo& instance, int index)
{
    return index >= 0 && index < kDeviceListEntries && index < instance.m_DeviceListCount;
}

// Marks the ports a context uses in both inventories and remembers them for MxStop.
void MarkContextPorts(MxAvRecorderDemo& instance, const InputContext& ctx, int index)
{
    // The index is not checked here; AttachPaneSource calls this only after Attach2Device has
    // accepted it.
    const DeviceListEntry& entry = instance.m_DeviceList[index];
    int codes[4] = {entry.port, 0, 0, 0};
    int count = 1;
    // With quad 1 the four link ports replace the entry's own port; any other value marks just
    // that one port.
    if (ctx.quad == 1)
    {
        count = 4;
        for (int i = 0; i < 4; ++i)
            codes[i] = ctx.link_ports[i];
    }
    MxAvRecorderDemo* main = instance.m_pMainInstance;
    ParSetWriteGuard guard(instance.SetLock());
    for (int i = 0; i < count; ++i)
    {
        MarkPortInUse(instance.m_Inventory, entry.device_index, codes[i], 1);
        // When the instance is itself the main one, its inventory has already been marked by the
        // line above.
        if (main && main != &instance)
            MarkPortInUse(main->m_Inventory, entry.device_index, codes[i], 1);
        instance.m_MarkedPorts.push_back({index, entry.device_index, codes[i]});
    }
}

// Every analysis buffer learns which further contexts show this source. The instance is stopped,
// so no thread of its own reads the buffers yet.
void MarkLinkedContexts(MxAvRecorderDemo& instance, int linked)
{
    for (int b = 0; b < kAnalysisBufferCount; ++b)
    {
        AnalysisBuffer& buffer = instance.m_Pool.Buffer(b);
        // Cleared first, so no link from an earlier start can remain in the buffer.
        for (int k = 0; k < kContextLinkWords; ++k)
            buffer.context_links[k] = 0;
        // Context 2 is word 0, so linked = 3 sets words 0 and 1. With linked 0 or 1 nothing is
        // set, and contexts past the last word are not recorded.
        for (int c = 2; linked > 1 && c <= linked && c - 2 < kContextLinkWords; ++c)
            buffer.context_links[c - 2] = 1;
    }
}

// The pipeline's clock and the steady clock need not share an origin, so only the difference of
// two readings taken with the same pipeline argument means anything.
uint64_t NowMs(const AnalyserPipeline* pipeline)
{
    if (pipeline)
        return pipeline->Ticks();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Stops the instance after a failed pane start; nothing of the attempt stays.
int FailPaneStart(MxAvRecorderDemo& instance, const char* why)
{
    instance.m_OutputState = kOutputStopped;
    instance.MxStop(-1);
    // A null reason means the caller reports the failure itself. The text goes through %s so that
    // a percent sign in it is not read as a format.
    if (why)
        EngineLog(instance.m_Log, "%s", why);
    return 0;
}
} // namespace

// Returns true on failure and false on success, the reverse of what a caller might expect. A
// missing MATRIX2 capability is not a failure: it is noted in the entry, and AttachPaneSource then
// picks another set-up.
bool Attach2Device(MxAvRecorderDemo& instance, int index)
{
    if (!ValidEntry(instance, index))
    {
        EngineLog(instance.m_Log, "Attach2Device:: no device-list entry %d\n", index);
        return true;
    }
    DeviceListEntry& entry = instance.m_DeviceList[index];
    // An entry is attached once per instance; later calls skip this but still repeat the
    // capability check below.
    if (!instance.m_Attached[index])
    {
        const KVAPI_RESULT r = entry.m_TheCard->AttachToType(entry.card_type, entry.same_model_index);
        if (!KvapiSucceeded(r))
        {
            EngineLog(instance.m_Log, "Attach2Device::Failed to attach to KVA-%d  (%s)\n", entry.card_type,
                      KvapiResult2Str(r));
            return true;
        }
        instance.m_Attached[index] = true;
    }
    if (!IsGroupCode(entry.port))
    {
        // This number is used only in the log line; the entry keeps 0xffff.
        const int port = entry.port == 0xffff ? 1 : entry.port;
        if (!entry.port_desc.m_Caps.Has(KVAPI_CAP_MATRIX2))
        {
            EngineLog(instance.m_Log, "Attach2Device:: Port %d does not have the MATRIX2 capability\n", port);
            entry.no_matrix = 1;
        }
    }
    EngineLog(instance.m_Log, "Attach2Device:: m_DeviceList[%d] -  Connected to KVA-%d,  DIR=%s\n", index,
              entry.card_type, entry.direction == 1 ? "Input" : "Output");
    return false;
}

// Returns 0 on success and non-zero on failure. A file source succeeds at once without touching a
// device or marking a port. The output flag only selects which index to use; the entry's own
// direction decides how the row is configured.
int AttachPaneSource(MxAvRecorderDemo& instance, int c, bool output)
{
    if (c < 0 || c >= kUsedInputContexts)
        return 1;
    InputContext& ctx = instance.m_InputContexts[c];
    if (!output && ctx.IsFile())
        return 0;
    const int index = output ? ctx.output_index : ctx.source_index;
    if (Attach2Device(instance, index))
        return 1;
    DeviceListEntry& entry = instance.m_DeviceList[index];
    int result;
    if (entry.direction == 2)
    {
        result = ConfigureOutputRow(instance, c);
    }
    else if (entry.no_matrix)
    {
        // Kept in the context as well, because the pane start reads it there to decide on the
        // frame callback and on the mode passed to Start.
        ctx.no_matrix = 1;
        result = InitInputCardNoMatrix(instance, c) ? 1 : 0;
    }
    else
    {
        ctx.no_matrix = 0;
        result = ConfigureInputRow(instance, c);
    }
    // Only a success marks: a failure must not clear a mark another instance holds on the port.
    if (result == 0)
        MarkContextPorts(instance, ctx, index);
    return result;
}

// Returns how many panes of the current set belong to this instance and have a type above 0. With
// m_AssignedPane 3 and instance_id 3 on panes 3 and 5, contexts 3 and 5 are refreshed and the
// result is 2.
int ScanContexts(MxAvRecorderDemo& instance)
{
    int count = 0;
    const int assigned = instance.m_AssignedPane;
    ParSetReadGuard guard(instance.SetLock());
    const ParSet& cur = *instance.m_pCurParSet;
    const ParSet& prev = *instance.m_pPrevParSet;
    for (int i = 1; i < kUsedInputContexts && i < ParSetImage::kPanes; ++i)
    {
        InputContext& ctx = instance.m_InputContexts[i];
        // Cleared for each pane before the test, so a pane that has left the instance does not
        // keep its old value.
        ctx.active = 0;
        const PaneRecord& pane = cur.panes[i];
        if (pane.instance_id != assigned || pane.pane_type <= 0)
            continue;
        for (int c = 0; c < kUsedInputContexts; ++c)
            instance.m_InputContexts[c].pane = assigned;
        ctx.index = i;
        ctx.shown = 1;
        // Taken from the previous set, so it can be 0 for a pane that is counted here.
        ctx.active = prev.panes[i].pane_type;
        ++count;
    }
    return count;
}

// Registered by the pane start with the instance's m_CallbackContext as its context. Frames are
// dropped while the output is not ready, for file sources and while the pane's head word holds the
// intake back.
void OnNewFrame(KvMxData* data, void* context)
{
    auto* cb = static_cast<InstanceCallbackContext*>(context);
    if (!cb || !cb->instance || !data)
        return;
    MxAvRecorderDemo& instance = *cb->instance;
    // Done ahead of the checks below, so the count stays current even for frames that are dropped.
    instance.m_ActiveContexts = ScanContexts(instance);
    if (cb->context != 0)
        return;
    InputContext& ctx = instance.m_InputContexts[0];
    if (ctx.output_ready == 0)
    {
        instance.Sleep(4);
        return;
    }
    if (ctx.IsFile())
        return;
    {
        // The guard ends with this block, so the intake hook further down runs without the set
        // lock held.
        ParSetReadGuard guard(instance.SetLock());
        const int pane = instance.m_CurrentPane;
        if (pane >= 0 && pane < ParSetImage::kPanes && instance.m_pCurParSet->panes[pane].staged == kHeadWordNoIntake)
            return;
    }
    // The pipeline is wired by Start before the matrix runs, and stays until the instance goes.
    const AnalyserPipeline* pipeline = instance.m_Pipeline.get();
    const uint64_t begin = NowMs(pipeline);
    instance.m_Hooks.new_raw_frame(instance, data->Frame(instance.m_Row), 0, data->m_Frame);
    char line[64];
    std::snprintf(line, sizeof line, "=====>   OnNewRawFrame2Buffer : %d\n", static_cast<int>(NowMs(pipeline) - begin));
    // The debugger output: the pipeline's sink where one is set, else the SDK log's, which writes
    // only while the debug output is switched on.
    if (pipeline && pipeline->debug)
        pipeline->Debug(line);
    else
        GetXp()->LogOutput(line);
    // Reached only after the hook has returned, so dropped frames are not counted and the last
    // frame number is one that was handed over.
    instance.m_FramesHanded.fetch_add(1);
    instance.m_LastFrameHanded.store(data->m_Frame);
}

// Returns 1 when the matrix runs and 0 otherwise. The instance must be stopped and a must be 1 to
// 8. Before the first attach it simply returns; after that each failure stops the instance again.
int main_zivra_sub_output_pane(MxAvRecorderDemo& instance, int a)
{
    const EngineLogFn& log = instance.m_Log;
    if (a < kFirstPane || a > kLastPane)
    {
        EngineLog(log, "main_zivra_sub_output_pane:: no pane %d\n", a);
        return 0;
    }
    if (instance.Running())
    {
        EngineLog(log, "main_zivra_sub_output_pane:: instance already running\n");
        return 0;
    }
    MxAvRecorderDemo* main = instance.m_pMainInstance ? instance.m_pMainInstance : &instance;

    PaneRecord record;
    PaneRecord panes[ParSetImage::kPanes];
    int category;
    {
        // Everything needed from the set is copied here in one go, so the values belong together.
        // The lock must be free again before the attach, since MarkContextPorts takes the write
        // side of it.
        ParSetReadGuard guard(instance.SetLock());
        record = instance.m_pCurParSet->panes[a];
        for (int i = 0; i < ParSetImage::kPanes; ++i)
            panes[i] = instance.m_pCurParSet->panes[i];
        category = instance.m_pCurParSet->ribbon_category;
    }
    const SourceRecord& source = record.source;
    const int cardId = source.card_id;
    // Ids from kFileSourceBase up are files and need no device-list entry; lower ones must name a
    // listed device.
    if (cardId < 0 || (cardId < kFileSourceBase && !ValidEntry(instance, cardId)))
    {
        EngineLog(log, "main_zivra_sub_output_pane:: pane %d has no valid source (card_id %d)\n", a, cardId);
        return 0;
    }

    instance.m_InputRowCount = 0;
    instance.m_AudioBufferMode = 1;
    instance.m_AudioCounters[0] = 0;
    instance.m_AudioCounters[1] = 1;

    for (int c = 0; c < kUsedInputContexts; ++c)
    {
        // In the Input Select category each context takes the rectangle of the main instance's
        // context a; in the others context c takes that of context c.
        const InputContext& from = main->m_InputContexts[category != kInputSelectCategory ? c : a];
        InputContext& to = instance.m_InputContexts[c];
        // Happens when the instance is the main one and the context would be copied onto itself.
        if (&from == &to)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            to.rect_permille[k] = from.rect_permille[k];
            to.rect_pixels[k] = from.rect_pixels[k];
        }
    }
    instance.m_AudioFlag = record.staged == 1 ? 1 : 0;

    InputContext& ctx0 = instance.m_InputContexts[0];
    ctx0.sdi_out = 1;
    ctx0.pane_type = 5;
    ctx0.order = 0;
    ctx0.source_index = cardId;
    // A port_group of 1 gives group code 0 but quad 1, which makes MarkContextPorts mark the four
    // link ports. A port_group of 0 gives quad 0 and link_std -1.
    ctx0.port_group_code = source.port_group > 1 ? source.port_group : 0;
    ctx0.quad = source.port_group;
    ctx0.link_std = source.port_group == 0 ? -1 : source.quad_mapping;
    for (int k = 0; k < 4; ++k)
        ctx0.link_ports[k] = source.group_ports[k];
    instance.m_OutputLinkStd = ctx0.link_std;
    if (DeviceListEntry* entry = cardId < kFileSourceBase ? instance.Entry(cardId) : nullptr)
        entry->scale = source.quad_split_scale;
    ctx0.raw = source.quad_split_scale == 0 ? 1 : 0;
    // Outside Input Select a grouped source is never raw, even when its scale is 0.
    if (category != kInputSelectCategory && source.port_group != 0)
        ctx0.raw = 0;
    instance.m_CurrentPane = a;
    // The remainder is filled with zeros so nothing of a longer earlier path stays, and the last
    // character is always the terminator.
    for (int k = 0; k < kFilePathChars; ++k)
        instance.m_FilePath[k] = k < SourceRecord::kPathLength ? source.file_path[k] : u'\0';
    instance.m_FilePath[kFilePathChars - 1] = u'\0';

    int started = 0;
    int linked = 0;
    try
    {
        if (AttachPaneSource(instance, 0, false) != 0)
            return FailPaneStart(instance, "main_zivra_sub_output_pane:: Failed to attach the source\n");
        started = 1;
        if (!instance.AllocateFrameBuffers(category != kInputSelectCategory ? kSlotsAnalysing : kSlotsDefault, true))
            return FailPaneStart(instance, "main_zivra_sub_output_pane:: Out of memory for the frame buffers\n");
        if (!ctx0.IsFile() && !ctx0.no_matrix)
        {
            // The callback receives this address and uses it long after this function has
            // returned, so it has to be a member and not a local.
            instance.m_CallbackContext = {&instance, 0};
            const KVAPI_RESULT r = instance.m_InputMatrix.AddFrameCallback(OnNewFrame, &instance.m_CallbackContext);
            if (r != KVAPI_OK)
                throw FormatMxDemoExc(r, "KvMxZivra", __LINE__, "Failed register video callback function");
        }
        instance.m_OutputState = kOutputStopping;

        // Bit 0 is always set; bit 1 is added once at least one pane's SDI output has been
        // attached.
        int flags = 1;
        for (int i = kFirstPane; i <= kLastPane && i < ParSetImage::kPanes; ++i)
        {
            const PaneRecord& pane = panes[i];
            if (pane.source.card_id != cardId || pane.pane_type <= 0)
                continue;
            // Contexts are numbered in the order the panes are found, not by pane number: a source
            // shown on panes 2 and 5 gets contexts 1 and 2. Context 0 stays with the source
            // itself.
            const int n = ++linked;
            InputContext& ctx = instance.m_InputContexts[n];
            ctx.pane_type = pane.pane_type;
            ctx.source_index = cardId;
            ctx.output_index = pane.source.device_index;
            ctx.order = n;
            ctx.sdi_out = 1;
            const DeviceListEntry* out = ValidEntry(instance, ctx.output_index) ? instance.Entry(ctx.output_index) : nullptr;
            // An output needs a listed entry of direction 2 and a video standard above 0;
            // otherwise the pane stays at sdi_out 1.
            if (out && out->direction == 2 && pane.source.output_vid_std > 0)
            {
                // The output side is used only once its row is up; until then the pane shows its
                // input alone.
                if (AttachPaneSource(instance, n, true) == 0)
                {
                    ctx.sdi_out = 2;
                    flags |= 2;
                    ctx.output_link = 1;
                    instance.m_DeviceList[ctx.output_index].scale = 1;
                }
                else
                {
                    EngineLog(log, "main_zivra_sub_output_pane:: the SDI output of pane %d is not ready\n", i);
                }
            }
            // Panes with an empty rectangle are not prepared for drawing.
            if (ctx.rect_permille[2] > 0 && ctx.rect_permille[3] > 0 && instance.m_Hooks.init_pane_slot)
                instance.m_Hooks.init_pane_slot(instance, n);
        }
        if (linked == 0)
        {
            CritSecAutoLock lock(instance.m_pFrameLock);
            instance.m_RenderLinks[0] = -1;
            instance.m_RenderLinks[1] = -1;
        }
        MarkLinkedContexts(instance, linked);

        // Without this no Matrix frame would ever reach the intake: only the SDI output's start
        // sets the word otherwise.
        ctx0.output_ready = 1;
        if (instance.Start(flags, ctx0.no_matrix) == 1)
        {
            instance.m_OutputState = kOutputRunning;
            EngineLog(log, "main_zivra_sub_output_pane:: matrix started - m_ObjectConnectedAndRunning=2\n");
        }
        else
        {
            FailPaneStart(instance, "main_zivra_sub_output_pane:: Failed to start Matrix");
            started = 0;
        }
    }
    catch (const MxDemoExc& e)
    {
        // An exception can come after ports were marked and buffers allocated, so the full stop is
        // needed here too. The reason is null because the exception's own text is printed next.
        FailPaneStart(instance, nullptr);
        std::printf("%s\n", e.Text().c_str());
        std::fflush(stdout);
        return 0;
    }

    // Clears context 0 and the linked ones, then the switch shows one context chosen by pane type.
    // For type 2 with one linked pane, contexts 0 and 1 go dark and 5 is shown. This also runs
    // when Start failed, but not after the early returns.
    for (int c = 0; c <= linked && c < kUsedInputContexts; ++c)
        instance.m_InputContexts[c].shown = 0;
    switch (record.pane_type)
    {
    case 1:
        instance.m_InputContexts[1].shown = 1;
        break;
    case 2:
        instance.m_InputContexts[5].shown = 1;
        break;
    case 3:
        instance.m_InputContexts[6].shown = 1;
        break;
    case 4:
        instance.m_InputContexts[2].shown = 1;
        break;
    default:
        break;
    }
    return started;
}
