// The frame intake with its slots, fed arbitrary bytes as a raw or video section with an arbitrary
// standard code, format word, link standard and quad flag. The section is a heap block of exactly the
// input's size, so any read outside it or write outside a slot is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "ParSet.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisPool.h"
#include "engine/FrameIntake.h"
#include "engine/StackFrame.h"
#include "os/IXpCritSec.h"

namespace {

struct Intake
{
    Intake()
    {
        pool.MakeSlots(0, false);
        P.prev = &prev;
        P.cur = &cur;
        P.pool = &pool;
        P.sleep = [](int) {};
        P.ticks = [] { return uint64_t{0}; };
        P.sources.resize(2);
        P.sources[0].port_code = 14;
        P.sources[0].detect_port1 = [](int& std) {
            std = 87;
            return 0;
        };
        P.contexts[0].pane = 1;
        P.contexts[1].index = 1;
        P.contexts[1].active = 1;
        P.pane_window_size[1][0] = 32;
        P.pane_window_size[1][1] = 18;
        for (ParSet* set : {&prev, &cur}) {
            set->panes[1].pane_type = 4;
            set->panes[1].shown = 1;
            set->panes[1].instance_id = P.identity;
        }
    }
    ParSet prev;
    ParSet cur;
    AnalysisPool pool;
    AnalyserPipeline P;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Intake* intake = new Intake();
    AnalyserPipeline& P = intake->P;
    const int vidStd = FuzzTake(data, size) % 160;
    const int format = FuzzTake(data, size);
    const int linkStd = FuzzTake(data, size) % 8 - 1;
    const int flags = FuzzTake(data, size);
    const int width = FuzzTake(data, size) % 8192;
    const int height = FuzzTake(data, size) % 4400;

    // Every run starts from free slots and fresh run counters.
    intake->pool.QueueLock()->Lock();
    intake->pool.m_InputQueue.clear();
    for (int i = 0; i < intake->pool.SlotsInUse(); ++i)
        intake->pool.Slot(i).state = kSlotDone;
    intake->pool.QueueLock()->Unlock();
    IntakeDropRun() = 0;
    P.runs[1] = PaneRunCounters();
    P.realign_primed = 0;

    std::unique_ptr<uint8_t[]> section(new uint8_t[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(section.get(), data, size);
    StackFrame frame;
    frame.m_Status = (flags >> 8) & 1 ? (flags >> 12) % 9 : 0;
    frame.m_VidStd = vidStd;
    P.contexts[0].raw = flags & 1;
    P.contexts[0].quad = (flags >> 1) & 1;
    P.contexts[0].link_std = linkStd;
    P.contexts[0].source_index = (flags >> 2) & 1 ? 1000 : 0;
    intake->prev.panes[1].source.quad_mapping_2si = (flags >> 3) & 1;
    intake->prev.panes[1].source.port_group = (flags >> 3) & 1;
    if (flags & 1) {
        frame.m_RawValid = true;
        frame.m_Raw.m_pData = section.get();
        frame.m_Raw.m_Size = static_cast<int>(size);
        frame.m_Raw.m_SymbolFormat = format;
    } else {
        frame.m_VideoValid = true;
        for (int f = 0; f < 2; ++f) {
            frame.m_Video[f].m_PixelFormat = format;
            frame.m_Video[f].m_Width = width;
            frame.m_Video[f].m_Height = height;
            frame.m_Video[f].m_Planes[0].m_pData = section.get();
            frame.m_Video[f].m_Planes[0].m_Size = static_cast<int>(size);
        }
    }
    // A bad status runs up to the blank frame on the 200th.
    const int runs = frame.m_Status != 0 ? 200 : 1;
    for (int i = 0; i < runs; ++i)
        OnNewRawFrame2Buffer(P, frame, 0, i);
    return 0;
}
