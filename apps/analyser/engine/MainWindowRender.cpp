/*
 * Composes the main window once per pass. RenderMainWindow publishes the pane areas, locks the
 * window's picture, and for each pane to be drawn finds the serving instance, claims the head of
 * its pane list under the queue lock, copies the picture and gives the claim back. A pane without
 * a frame is painted black, and in layout edit the picture goes to the pane's own window instead.
 * The window, surface, areas and parameter sets used are the first instance's; the serving
 * instance contributes the slots.
 */
#include "engine/MainWindowRender.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneWindowsSdl.h"
#include "os/CritSecAutoLock.h"

namespace
{

constexpr int kFirstPane = 1;
constexpr int kLastPane = 8;
constexpr int kInputSelectCategory = 0;

// An instance without a main pointer counts as the first one itself.
MxAvRecorderDemo& First(MxAvRecorderDemo& instance)
{
    return instance.m_pMainInstance ? *instance.m_pMainInstance : instance;
}

class SdlMainSurface final : public IMainSurface
{
public:
    explicit SdlMainSurface(SDL_Renderer* renderer) : m_Renderer(renderer) {}
    // The texture goes with its renderer, which may already be gone: it is not destroyed here.

    bool Prepare(int width, int height, bool& made) override
    {
        made = false;
        // An unchanged size keeps the texture and its contents, and made stays false so the caller
        // does not blacken it.
        if (m_Texture && width == m_Width && height == m_Height)
            return true;
        if (m_Texture)
            SDL_DestroyTexture(m_Texture);
        m_Texture = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_Width = m_Texture ? width : 0;
        m_Height = m_Texture ? height : 0;
        made = m_Texture != nullptr;
        return made;
    }

    bool Lock(MainPicture& picture) override
    {
        void* pixels = nullptr;
        int pitch = 0;
        if (!m_Texture || SDL_LockTexture(m_Texture, nullptr, &pixels, &pitch) != 0 || !pixels)
            return false;
        auto* y = static_cast<uint8_t*>(pixels);
        picture.y = y;
        // IYUV keeps Y, U and V in one block, one after the other. With pitch 128 and height 72, U
        // starts at byte 9216 and V 64 x 36 = 2304 bytes later, at 11520.
        picture.u = y + static_cast<size_t>(pitch) * static_cast<size_t>(m_Height);
        picture.v = picture.u + static_cast<size_t>((pitch + 1) / 2) * static_cast<size_t>((m_Height + 1) / 2);
        picture.pitch = pitch;
        picture.width = m_Width;
        picture.height = m_Height;
        return true;
    }

    void Unlock() override
    {
        if (m_Texture)
            SDL_UnlockTexture(m_Texture);
    }

    void Present(bool copy) override
    {
        if (copy && m_Texture)
            SDL_RenderCopy(m_Renderer, m_Texture, nullptr, nullptr);
        SDL_RenderPresent(m_Renderer);
    }

private:
    SDL_Renderer* m_Renderer;
    SDL_Texture* m_Texture = nullptr;
    int m_Width = 0;
    int m_Height = 0;
};

IMainSurface* Surface(MxAvRecorderDemo& first)
{
    // Made on first use; a surface put in place beforehand, as the tests do, is kept.
    if (!first.m_MainSurface && first.m_MainRenderer)
        first.m_MainSurface = MakeSdlMainSurface(first.m_MainRenderer);
    return first.m_MainSurface.get();
}

void FillBlack(const MainPicture& picture)
{
    // Luma is cleared row by row because the pitch may exceed the width. The chroma planes are
    // filled in one go, padding included, with 128, the neutral value.
    for (int r = 0; r < picture.height; ++r)
        std::memset(picture.y + static_cast<size_t>(r) * static_cast<size_t>(picture.pitch), 0, static_cast<size_t>(picture.width));
    const int cw = picture.pitch / 2;
    const size_t chroma = static_cast<size_t>(cw) * static_cast<size_t>(picture.height / 2);
    std::memset(picture.u, 128, chroma);
    std::memset(picture.v, 128, chroma);
}

// The pane's area, clipped as the copy of a pane is: to the window less 2 pixels right and bottom.
void FillAreaBlack(const MainPicture& picture, const int rect[4])
{
    // The origin is rounded down to even so that it falls on a whole chroma sample: 33 becomes 32.
    // In a 128 x 72 window an area of 100000 x 100000 at 0, 0 ends at x 126 and y 70, so the last
    // two columns and rows keep their contents.
    const int x0 = std::clamp(rect[0] & ~1, 0, std::max(0, picture.width - 2));
    const int y0 = std::clamp(rect[1] & ~1, 0, std::max(0, picture.height - 2));
    const int x1 = std::clamp(x0 + std::max(0, rect[2]), x0, std::max(0, picture.width - 2));
    const int y1 = std::clamp(y0 + std::max(0, rect[3]), y0, std::max(0, picture.height - 2));
    for (int r = y0; r < y1; ++r)
        std::memset(picture.y + static_cast<size_t>(r) * static_cast<size_t>(picture.pitch) + static_cast<size_t>(x0), 0,
                    static_cast<size_t>(x1 - x0));
    const int cp = picture.pitch / 2;
    // Half the luma rows and columns, since 4:2:0 has one chroma sample for each 2 x 2 block.
    for (int r = y0 / 2; r < y1 / 2; ++r)
    {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(cp) + static_cast<size_t>(x0 / 2);
        std::memset(picture.u + at, 128, static_cast<size_t>(x1 / 2 - x0 / 2));
        std::memset(picture.v + at, 128, static_cast<size_t>(x1 / 2 - x0 / 2));
    }
}

} // namespace

std::shared_ptr<IMainSurface> MakeSdlMainSurface(SDL_Renderer* renderer)
{
    if (!renderer)
        return nullptr;
    return std::make_shared<SdlMainSurface>(renderer);
}

MxAvRecorderDemo* InstanceById(MxAvRecorderDemo& first, int id)
{
    if (id < 1 || id > kFurtherInstances)
        return nullptr;
    return first.m_Instances[id - 1];
}

PaneServer FindPaneServer(MxAvRecorderDemo& first, const ParSet& set, int pane)
{
    PaneServer fallback{&first, pane};
    if (pane < kFirstPane || pane > kLastPane)
        return fallback;
    const PaneRecord& record = set.panes[pane];
    MxAvRecorderDemo* named = InstanceById(first, record.instance_id);
    if (!named || named->m_OutputState.load() != kOutputRunning)
        return fallback;
    int context = -1;
    // The search runs on after a match: with contexts 3 and 5 both paired with the type, the
    // result is 5.
    for (int c = kFirstPane; c <= kLastPane; ++c)
        if (named->m_InputContexts[c].active.load() == record.pane_type)
            context = c;
    if (context < 0)
        return fallback;
    return {named, context};
}

void DropFramesBehindAudio(AnalysisPool& pool, int k, int64_t audioPosition)
{
    if (k < 0 || k >= kPaneLists)
        return;
    auto& list = pool.m_PaneLists[k];
    while (!list.empty())
    {
        const int index = list.front();
        // An index outside the pool ends the pass and stays in the list, since it has no slot to
        // read a frame number from.
        if (index < 0 || index >= pool.SlotsInUse())
            break;
        // With the audio at 45 and frames 40 to 43 queued, 40 and 41 are dropped at 5 and 4
        // behind, 42 is dropped at 3 behind and ends the loop, and 43 stays.
        const int64_t behind = audioPosition - pool.Slot(index).frame_number;
        if (behind <= 2)
            break;
        list.pop_front();
        if (behind == 3)
            break;
    }
}

void RenderPaneWindow(MxAvRecorderDemo& instance, int pane, AnalysisBuffer& frame, int context)
{
    MxAvRecorderDemo& first = First(instance);
    IPaneWindows* windows = first.m_PaneWindowSystem.get();
    if (!windows || pane < kFirstPane || pane > kLastPane || context < 0 || context >= kPaneSlotCount)
        return;
    PaneWindowRecord& record = first.m_PaneWindows[pane];
    const PanePicture& picture = frame.pane_pictures[context];
    if (!record.window || !picture.data || picture.width <= 0 || picture.height <= 0)
        return;
    // Without the record's lock the picture is skipped for this pass.
    if (!record.lock.Lock())
        return;
    windows->Present(record, picture.data.get(), picture.width, picture.height, picture.stride);
    record.lock.Unlock();
}

void RenderMainWindow(MxAvRecorderDemo& instance, int relayout)
{
    MxAvRecorderDemo& first = First(instance);
    // Done before the early returns below, so the pipeline's pane_window callback gets current
    // areas even when the window cannot be drawn.
    for (int c = 0; c < kInputContextCount; ++c)
    {
        first.m_PaneArea[c][0].store(first.m_InputContexts[c].rect_pixels[2], std::memory_order_relaxed);
        first.m_PaneArea[c][1].store(first.m_InputContexts[c].rect_pixels[3], std::memory_order_relaxed);
    }
    if (first.m_PaneWindowSystem)
        first.m_PaneWindowSystem->Pump();
    IMainSurface* surface = Surface(first);
    const int width = first.m_MainWidth;
    const int height = first.m_MainHeight;
    // A window of no size returns before Prepare, so its texture is kept for when the size comes
    // back.
    if (!surface || !first.m_pPrevParSet || width <= 0 || height <= 0)
        return;
    bool made = false;
    if (!surface->Prepare(width, height, made))
        return;
    MainPicture picture;
    if (!surface->Lock(picture))
        return;
    // A new texture holds no picture yet: it starts black like a cleared one.
    if (made || first.m_ClearRequest)
    {
        FillBlack(picture);
        // The request is cleared only after the picture was locked and filled; a pass that failed
        // earlier leaves it set for the next one.
        first.m_ClearRequest = 0;
    }

    ParSet& prev = *first.m_pPrevParSet;
    const ParSet* cur = first.m_pCurParSet;
    if (cur && cur->Stat().file_playback && prev.freeze)
    {
        // File playback ends a freeze. The guard covers just this write to the shared set.
        ParSetWriteGuard guard(first.SetLock());
        prev.freeze = 0;
    }
    const bool edit = cur && cur->layout_modify != 0;
    // Counted before the drawing loop because the mark on one pane depends on whether others are
    // shown.
    int shownPanes = 0;
    for (int b = kFirstPane; b <= kLastPane; ++b)
        shownPanes += prev.panes[b].shown != 0 ? 1 : 0;

    for (int b = kFirstPane; b <= kLastPane; ++b)
    {
        const PaneRecord& record = prev.panes[b];
        // In category 0 a pane must also be started; in the others being shown is enough.
        if (!record.shown || (!record.started && prev.ribbon_category == kInputSelectCategory))
            continue;
        const PaneServer server = FindPaneServer(first, prev, b);
        MxAvRecorderDemo& serving = *server.instance;
        AnalysisSlot* slot = nullptr;
        int64_t frameNumber = -1;
        if (serving.Running())
        {
            AnalysisPool& pool = serving.m_Pool;
            // Frames behind the audio are dropped before the claim, so the claimed slot is the
            // head that remains. The lock ends with this block and is not held while drawing.
            CritSecAutoLock lock(pool.QueueLock());
            if (serving.m_AudioFed.load())
                DropFramesBehindAudio(pool, server.context, first.m_AudioPosition.load());
            slot = pool.ClaimPaneHead(server.context);
            if (slot)
                frameNumber = slot->frame_number;
        }
        const int* area = first.m_InputContexts[b].rect_pixels;
        if (!slot || !slot->buffer)
        {
            // A claimed slot may still lack a buffer, so the claim is given back on this path as
            // well.
            serving.m_Pool.ReleaseDisplayClaim(slot);
            FillAreaBlack(picture, area);
            continue;
        }
        if (edit)
        {
            RenderPaneWindow(first, b, *slot->buffer, server.context);
        }
        else
        {
            // Held for one pane's copy at a time, not for the whole pass.
            CritSecAutoLock frameLock(first.m_pFrameLock);
            const bool marked = b == first.m_MarkedPane && shownPanes > 1;
            CopyPaneIntoMainPicture(slot->buffer->pane_pictures[server.context], picture, area[0], area[1], marked);
        }
        // When several panes are drawn in one pass, the number of the last one remains.
        first.m_VideoPosition.store(frameNumber);
        // Only after the copy: from here on the intake may reuse the slot.
        serving.m_Pool.ReleaseDisplayClaim(slot);
    }

    // SDL takes over the written pixels at the unlock, so it has to come before the copy in
    // Present.
    surface->Unlock();
    surface->Present(relayout == 0);
}
