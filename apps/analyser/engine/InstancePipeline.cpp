/*
 * Connects an analyser instance to its frame pipeline. The pipeline object is built on the first
 * call and kept; later calls point it again at the instance's sets, pool, contexts, stop bytes and
 * locks, mostly by raw pointer. The callbacks capture the instance or parts of it without owning
 * them, so the instance has to outlive every use of the pipeline. State that belongs to one run,
 * such as the EDH chain and the delivered flags, is reset here too, so calling this while frames
 * flow would break a run in progress.
 */
#include "engine/InstancePipeline.h"

#include <algorithm>
#include <atomic>

#include <kvapi/KvDevice.h>
#include <kvapi/KvVidStd.h>

#include "decode/EdhCrcCheck.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/RawFrameInput.h"

AnalyserPipeline& WireInstancePipeline(MxAvRecorderDemo& instance)
{
    if (!instance.m_Pipeline)
        instance.m_Pipeline = std::make_unique<AnalyserPipeline>();
    AnalyserPipeline& P = *instance.m_Pipeline;
    P.prev = instance.m_pPrevParSet;
    P.cur = instance.m_pCurParSet;
    P.set_lock = instance.SetLock();
    P.pool = &instance.m_Pool;
    P.frame_lock = instance.m_pFrameLock;
    P.intake_section = instance.m_IntakeSection;
    MxAvRecorderDemo* main = instance.m_pMainInstance;
    // Null for the main instance itself. A further instance shares the main pipeline's audio lock,
    // which exists only once the main instance has been wired; otherwise it uses its own.
    P.first = (main && main != &instance) ? main->m_Pipeline.get() : nullptr;
    P.audio_lock = P.first ? &P.first->own_audio_lock : &P.own_audio_lock;
    P.audio_meters = &instance.m_AudioMeters;
    P.decoders = &instance.m_Decoders;
    // A run's first frame starts a new chain of EDH fields.
    instance.m_Decoders.edh = EdhState{};
    AncDecoderState* decoders = &instance.m_Decoders;
    // The EDH check carries state from one frame to the next, so it gets the instance's decoder
    // state; the line CRC check needs only the buffer.
    P.check_edh = [decoders](AnalysisBuffer& buffer) { CheckEdh(buffer, decoders->edh); };
    P.check_line_crc = [](AnalysisBuffer& buffer) { CheckLineCrc(buffer); };
    for (auto& d : P.delivered)
        d.store(false);
    // A 525-line run starts from its own first frame, not from the last lines of the run before.
    P.realign_primed = 0;
    P.identity = instance.m_AssignedPane;
    P.assigned_pane = instance.m_AssignedPane;
    P.contexts = instance.m_InputContexts;
    P.groups = instance.m_PaneGroups;
    // At least one group is in use: a count of 0 becomes 1.
    P.used_groups = std::clamp(instance.m_PaneGroupCount, 1, kMaxPaneGroups);
    P.pipeline_stop = &instance.m_PipelineStop;
    P.analysis_stop = &instance.m_AnalysisStop;
    P.file_stop = &instance.m_FileStop;
    P.read_stop = &instance.m_ReadStop;
    P.convert_stop = &instance.m_ConvertStop;
    P.reader = &instance.m_FileReader;
    P.segments = &instance.m_SegmentedBuffer;
    P.file_path_source = instance.m_FilePath;
    P.file_path_capacity = kFilePathChars;
    P.scan_contexts = [&instance] { return ScanContexts(instance); };
    P.log = [&instance](const std::string& line) {
        if (instance.m_Log)
            instance.m_Log(line.c_str());
    };
    P.sleep = [&instance](int ms) { instance.Sleep(ms); };
    P.pane_window = [&instance](int pane, int& width, int& height) {
        // Panes 1 to 8 pass; for others width and height stay unwritten.
        if (pane < 1 || pane >= kUsedInputContexts)
            return false;
        // The area the main window copies the pane into: the pane-window record keeps the layout
        // of the last edit and does not follow a change of category.
        MxAvRecorderDemo& first = instance.m_pMainInstance ? *instance.m_pMainInstance : instance;
        // RenderMainWindow stores these on each pass. With relaxed order the two values may come
        // from different passes.
        width = first.m_PaneArea[pane][0].load(std::memory_order_relaxed);
        height = first.m_PaneArea[pane][1].load(std::memory_order_relaxed);
        return true;
    };

    // Rebuilt from empty on each call, so nothing of an earlier device list remains. A negative
    // count gives an empty list.
    P.sources.assign(static_cast<size_t>(std::max(instance.m_DeviceListCount, 0)), PipelineSource());
    for (int i = 0; i < instance.m_DeviceListCount && i < kDeviceListEntries; ++i) {
        DeviceListEntry& entry = instance.m_DeviceList[i];
        PipelineSource& source = P.sources[static_cast<size_t>(i)];
        source.card = entry.device_index;
        source.port_code = entry.port;
        source.rx_mode = entry.rx_mode;
        source.card_type = entry.card_type;
        source.third_id = entry.third_id;
        KvDevice* card = entry.m_TheCard.get();
        // Returns 0 with vidStd filled, or the KVAPI error code. The conversion runs only after a
        // successful detection.
        source.detect_port1 = [card](int& vidStd) -> int {
            int value = 0;
            int sub = 0;
            KVAPI_RESULT r = card ? card->DetectIoStd(1, value, sub) : KVAPI_E_NOT_INITIALIZED;
            if (KvapiSucceeded(r))
                r = KvapiIoStd2VidStd(value, sub, vidStd);
            return KvapiSucceeded(r) ? 0 : r;
        };
    }
    // The plain pointer is cleared before its object is destroyed. It stays null when context 0's
    // source is outside the device list or has no input channel.
    P.raw_input = nullptr;
    P.own_raw_input.reset();
    const int src = instance.m_InputContexts[0].source_index;
    if (src >= 0 && src < instance.m_DeviceListCount && src < kDeviceListEntries &&
        instance.m_DeviceList[src].m_InpChannel) {
        P.own_raw_input = std::make_unique<KvInpChannelInput>(*instance.m_DeviceList[src].m_InpChannel);
        P.raw_input = P.own_raw_input.get();
    }
    return P;
}
