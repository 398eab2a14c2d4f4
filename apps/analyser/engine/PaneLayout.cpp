/*
 * Works out where the panes sit in the main window, as permille of its size, as pixels and as the
 * rectangle in a pane window's record. SourceLayout, CategoryLayout and DataLayout choose permille
 * values and derive the pixels from them. OnWindowResized adapts the rectangles to a new main
 * window size or takes in a resized pane window, and UpdatePaneWindowFrame reads a pane window's
 * place back when the edit mode ends. These work on the main instance, which First resolves, while
 * InitPaneSlot prepares the contexts and records of the instance it is given.
 */
#include "engine/PaneLayout.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/AnalysisPlanes.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/PaneWindowsSdl.h"
#include "os/CritSecAutoLock.h"

namespace
{

// The resize and window-placing loops run over these slots, which leaves slot 0 out.
constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 8;

// An instance without a main instance is itself the main one.
MxAvRecorderDemo& First(MxAvRecorderDemo& instance)
{
    return instance.m_pMainInstance ? *instance.m_pMainInstance : instance;
}

// Without a parameter set the layout counts as not being edited.
bool EditMode(const MxAvRecorderDemo& first)
{
    return first.m_pCurParSet && first.m_pCurParSet->layout_modify != 0;
}

// The pane windows exist only beside an X11 main window; tests put their own in.
IPaneWindows* PaneWindows(MxAvRecorderDemo& first)
{
    // Made by the first call that finds both window handles and then kept. Until then the result
    // is null, which callers must accept.
    if (!first.m_PaneWindowSystem && first.m_MainDisplay && first.m_MainNative)
        first.m_PaneWindowSystem = MakeSdlPaneWindows(first.m_MainDisplay, first.m_MainNative);
    return first.m_PaneWindowSystem.get();
}

// Holds a record's lock for one scope. m_Held remembers whether Lock succeeded, so that the
// destructor does not release a lock this scope never got.
class RecordLock
{
public:
    explicit RecordLock(PaneWindowRecord& record) : m_Record(record) { m_Held = m_Record.lock.Lock(); }
    ~RecordLock()
    {
        if (m_Held)
            m_Record.lock.Unlock();
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    PaneWindowRecord& m_Record;
    bool m_Held;
};

void SetPermille(InputContext& ctx, int x, int y, int w, int h)
{
    ctx.rect_permille[0] = x;
    ctx.rect_permille[1] = y;
    ctx.rect_permille[2] = w;
    ctx.rect_permille[3] = h;
}

// The gap between panes; a rectangle that reaches past the window is cut at its edge first.
void ApplyGap(InputContext& ctx)
{
    int* r = ctx.rect_permille;
    // Axis 0 pairs x with width, axis 1 pairs y with height.
    for (int axis = 0; axis < 2; ++axis)
    {
        int& size = r[2 + axis];
        size = std::min(size, 1000 - r[axis]);
        // A size no larger than the gap stays as it is instead of shrinking to nothing, and a
        // negative one, left by a start beyond 1000, becomes 0.
        if (size > kLayoutGap)
            size -= kLayoutGap;
        else
            size = std::max(size, 0);
    }
}

// Skips a null window system and a record without a window, so callers need not test for either.
void PlaceRecordWindow(IPaneWindows* windows, PaneWindowRecord& record, const int rect[4])
{
    if (windows && record.window)
        windows->Place(record, rect[0], rect[1], rect[2], rect[3]);
}

} // namespace

// Multiplies in 64 bits so that the product cannot overflow, then cuts the fraction: 333 permille
// of 1920 is 639. Negative positions become 0, sizes are not clamped. Without a window size it
// answers false and leaves pixels untouched.
bool PermilleToPixels(const int permille[4], int mainW, int mainH, int pixels[4])
{
    if (mainW <= 0 || mainH <= 0)
        return false;
    pixels[0] = std::max(0, static_cast<int>(static_cast<int64_t>(permille[0]) * mainW / 1000));
    pixels[1] = std::max(0, static_cast<int>(static_cast<int64_t>(permille[1]) * mainH / 1000));
    pixels[2] = static_cast<int>(static_cast<int64_t>(permille[2]) * mainW / 1000);
    pixels[3] = static_cast<int>(static_cast<int64_t>(permille[3]) * mainH / 1000);
    return true;
}

// The reverse of PermilleToPixels, also cutting fractions, so a round trip can lose a step: 333
// permille of 1920 gives 639 pixels, and those give 332 permille.
bool PixelsToPermille(const int pixels[4], int mainW, int mainH, int permille[4])
{
    if (mainW <= 0 || mainH <= 0)
        return false;
    permille[0] = std::max(0, static_cast<int>(static_cast<int64_t>(pixels[0]) * 1000 / mainW));
    permille[1] = std::max(0, static_cast<int>(static_cast<int64_t>(pixels[1]) * 1000 / mainH));
    permille[2] = static_cast<int>(static_cast<int64_t>(pixels[2]) * 1000 / mainW);
    permille[3] = static_cast<int>(static_cast<int64_t>(pixels[3]) * 1000 / mainH);
    return true;
}

// Rounds to two decimals and then cuts, so 66.667 becomes 66 but 29.996 becomes 30. A zero den
// returns the value unscaled.
int ScaleRounded(int value, int num, int den)
{
    if (den == 0)
        return value;
    const double scaled = static_cast<double>(value) * num / den;
    return static_cast<int>(std::round(scaled * 100.0) / 100.0);
}

// Rounds up to a multiple of 4, so 1277 becomes 1280. Zero and negative widths pass through for
// the caller to reject.
int LayoutWidth(int width)
{
    return width <= 0 ? width : (width + 3) & ~3;
}

// An event of the main window rescales all the laid-out slots; an event of another window is
// matched against the pane records by its id.
void OnWindowResized(MxAvRecorderDemo& instance, const SDL_Event& event)
{
    ++instance.m_Relayouts;
    MxAvRecorderDemo& first = First(instance);
    // Read directly and not through PaneWindows, so a resize does not create the window system; it
    // may be null here.
    IPaneWindows* windows = first.m_PaneWindowSystem.get();
    const bool edit = EditMode(first);

    if (event.window.windowID == first.m_MainWindowId)
    {
        // While this flag is set, pane window events return early below and cannot overwrite the
        // records. This function does not clear it.
        first.m_RelayoutInProgress = 1;
        const int newW = LayoutWidth(event.window.data1);
        const int newH = event.window.data2;
        const int oldW = first.m_MainWidth;
        const int oldH = first.m_MainHeight;
        // An empty size must not reach the scaling: pixel rectangles scaled to 0 could not be
        // brought back by any later ratio.
        if (newW <= 0 || newH <= 0)
            return;
        for (int c = kFirstSlot; c <= kLastSlot; ++c)
        {
            int* px = first.m_InputContexts[c].rect_pixels;
            // Without an old size there is no ratio, so the pixels stay as they are on this axis.
            if (oldW > 0)
            {
                px[0] = ScaleRounded(px[0], newW, oldW);
                px[2] = ScaleRounded(px[2], newW, oldW);
            }
            if (oldH > 0)
            {
                px[1] = ScaleRounded(px[1], newH, oldH);
                px[3] = ScaleRounded(px[3], newH, oldH);
            }
        }
        first.m_MainWidth = newW;
        first.m_MainHeight = newH;
        for (int c = kFirstSlot; c <= kLastSlot; ++c)
        {
            PaneWindowRecord& record = first.m_PaneWindows[c];
            RecordLock lock(record);
            // The record is computed afresh from permille, so it does not gather the rounding that
            // the repeated scaling of rect_pixels can.
            PermilleToPixels(first.m_InputContexts[c].rect_permille, newW, newH, record.rect);
            record.valid = 1;
            if (edit)
                PlaceRecordWindow(windows, record, record.rect);
        }
        return;
    }
    if (first.m_RelayoutInProgress)
        return;

    for (int c = kFirstSlot; c <= kLastSlot; ++c)
    {
        PaneWindowRecord& record = first.m_PaneWindows[c];
        const int border = windows ? windows->FrameBorder(record) : 0;
        record.border = border;
        // An id of 0 stands for no window, so it must not match an event.
        if (record.window_id == 0 || record.window_id != event.window.windowID)
            continue;
        if (event.window.data1 <= 0 || event.window.data2 <= 0)
            continue;
        RecordLock lock(record);
        // The event gives the size inside the frame and the record holds the outer size: 400 wide
        // with a border of 5 is stored as 410.
        record.rect[2] = event.window.data1 + 2 * border;
        record.rect[3] = event.window.data2 + 2 * border;
        // Outside the edit mode only the record's size follows the window; its position and the
        // pane's own rectangle stay.
        if (edit)
        {
            int x = 0, y = 0, w = 0, h = 0;
            if (windows && windows->Geometry(record, x, y, w, h))
            {
                record.rect[0] = std::max(0, x - border);
                record.rect[1] = std::max(0, y - border);
            }
            InputContext& ctx = first.m_InputContexts[c];
            // The pixels are copied only when the permille conversion worked, so the two forms
            // change together.
            if (PixelsToPermille(record.rect, first.m_MainWidth, first.m_MainHeight, ctx.rect_permille))
                std::copy(record.rect, record.rect + 4, ctx.rect_pixels);
        }
        record.valid = 1;
    }
}

// Chooses its direction by the previous parameter set: if that was not in edit mode, the pane's
// rectangle is applied to the window, otherwise the window's geometry becomes the pane's
// rectangle. The border is refreshed even when the pane is hidden or a parameter set is absent.
void UpdatePaneWindowFrame(MxAvRecorderDemo& instance, int c)
{
    if (c < 0 || c >= kUsedInputContexts)
        return;
    MxAvRecorderDemo& first = First(instance);
    IPaneWindows* windows = PaneWindows(first);
    PaneWindowRecord& record = first.m_PaneWindows[c];
    InputContext& ctx = first.m_InputContexts[c];
    const int border = windows ? windows->FrameBorder(record) : 0;
    record.border = border;
    if (!ctx.shown.load() || !first.m_pCurParSet || !first.m_pPrevParSet)
        return;
    const bool editNow = first.m_pCurParSet->layout_modify != 0;
    if (first.m_pPrevParSet->layout_modify == 0)
    {
        PlaceRecordWindow(windows, record, ctx.rect_pixels);
        if (windows && record.window)
            windows->SetEditFrame(record, editNow);
        return;
    }
    // Leaving the edit mode: the window's place, frame included, is the pane's new rectangle.
    int x = 0, y = 0, w = 0, h = 0;
    if (!windows || !windows->Geometry(record, x, y, w, h))
        return;
    // Adds the frame on each side: an inner window at 105, 55 of 390 by 290 with a border of 5
    // gives 100, 50, 400, 300.
    const int outer[4] = {x - border, y - border, w + 2 * border, h + 2 * border};
    // The pixels are derived again from the cut permille values, so both forms name the same
    // place.
    if (PixelsToPermille(outer, first.m_MainWidth, first.m_MainHeight, ctx.rect_permille))
        PermilleToPixels(ctx.rect_permille, first.m_MainWidth, first.m_MainHeight, ctx.rect_pixels);
    // The frame may change only after the geometry was read, because border was measured with the
    // old frame.
    windows->SetEditFrame(record, editNow);
}

// Lays out panes 1, 2, 4 and 5 in a grid of up to two by two, taking the show flags from the
// received set and not from the contexts. With panes 1 and 5 shown there are two columns and two
// rows, so each pane gets 500 by 500 before the gap; pane 1 alone gets the whole window.
void SourceLayout(MxAvRecorderDemo& instance, const ParSet& received)
{
    MxAvRecorderDemo& first = First(instance);
    auto shown = [&](int pane) { return received.pane_view[pane - 1].show_pane != 0; };
    // Panes 2 and 5 sit in the right column: either one makes it two columns, so that a pane there
    // never reaches past the window or over its neighbour.
    const int columns = 1 + (shown(2) || shown(5) ? 1 : 0);
    const int rows = (shown(4) || shown(5)) ? 2 : 1;
    // Clearing all rectangles first leaves panes that are hidden or outside the grid with an empty
    // one.
    for (int c = 0; c < kUsedInputContexts; ++c)
        SetPermille(first.m_InputContexts[c], 0, 0, 0, 0);
    const int w = 1000 / columns;
    const int h = 1000 / rows;
    if (shown(1))
        SetPermille(first.m_InputContexts[1], 0, 0, w, h);
    if (shown(2))
        SetPermille(first.m_InputContexts[2], 500, 0, w, h);
    if (shown(4))
        SetPermille(first.m_InputContexts[4], 0, 500, w, h);
    if (shown(5))
        SetPermille(first.m_InputContexts[5], 500, 500, w, h);
    for (int c = 0; c < kUsedInputContexts; ++c)
    {
        InputContext& ctx = first.m_InputContexts[c];
        ApplyGap(ctx);
        PermilleToPixels(ctx.rect_permille, first.m_MainWidth, first.m_MainHeight, ctx.rect_pixels);
        first.m_PaneWindows[c].valid = 1;
    }
}

// With relayout set, computes new rectangles for the shown panes; in either case it then applies
// the edit frame and the current rectangles to the existing windows of shown panes.
void CategoryLayout(MxAvRecorderDemo& instance, int relayout)
{
    MxAvRecorderDemo& first = First(instance);
    if (relayout)
    {
        // Panes 1 to 3 form the upper row and 4 to 6 the lower, so three places for each row are
        // enough.
        int rowPanes[2][3];
        int rowCount[2] = {0, 0};
        for (int c = 1; c <= 6; ++c)
            if (first.m_InputContexts[c].shown.load())
            {
                const int row = c <= 3 ? 0 : 1;
                rowPanes[row][rowCount[row]++] = c;
            }
        const int rows = (rowCount[0] > 0 ? 1 : 0) + (rowCount[1] > 0 ? 1 : 0);
        int left = 0;
        InputContext& info = first.m_InputContexts[7];
        if (info.shown.load())
        {
            // The other panes share what remains to the right of this column.
            left = kInfoColumn;
            SetPermille(info, 0, 0, kInfoColumn, 1000);
            ApplyGap(info);
            PermilleToPixels(info.rect_permille, first.m_MainWidth, first.m_MainHeight, info.rect_pixels);
            first.m_PaneWindows[7].valid = 1;
        }
        int rowIndex = 0;
        for (int row = 0; row < 2; ++row)
        {
            // Skipping an empty row also keeps both divisions below from dividing by 0.
            if (rowCount[row] == 0)
                continue;
            // With panes 1, 2, 3 and 5 shown and no info pane, the upper three are 333 wide at 0,
            // 333 and 666, and pane 5 is 1000 wide at y 500.
            const int width = (1000 - left) / rowCount[row];
            const int height = 1000 / rows;
            const int y = rowIndex * 1000 / rows;
            for (int place = 0; place < rowCount[row]; ++place)
            {
                const int c = rowPanes[row][place];
                InputContext& ctx = first.m_InputContexts[c];
                SetPermille(ctx, place * width + left, y, width, height);
                ApplyGap(ctx);
                PermilleToPixels(ctx.rect_permille, first.m_MainWidth, first.m_MainHeight, ctx.rect_pixels);
                first.m_PaneWindows[c].valid = 1;
            }
            // Counts used rows only, so a lower row on its own starts at the top.
            ++rowIndex;
        }
    }
    IPaneWindows* windows = PaneWindows(first);
    if (!windows)
        return;
    const bool edit = EditMode(first);
    for (int c = kFirstSlot; c <= kLastSlot; ++c)
    {
        PaneWindowRecord& record = first.m_PaneWindows[c];
        if (!record.window || !first.m_InputContexts[c].shown.load())
            continue;
        windows->SetEditFrame(record, edit);
        PlaceRecordWindow(windows, record, first.m_InputContexts[c].rect_pixels);
    }
}

// Puts panes 1 and 2 side by side above pane 4, with no gap taken off. In a window twice
// kDataPanePixels wide, pane 1 gets 500 permille and pane 2 the other 500; with pane 1 hidden,
// pane 2 takes the full width.
void DataLayout(MxAvRecorderDemo& instance)
{
    MxAvRecorderDemo& first = First(instance);
    const int mainW = first.m_MainWidth;
    if (mainW <= 0)
        return;
    // A window narrower than the data pane gives the whole width to it.
    const int w1 = first.m_InputContexts[1].shown.load() ? std::min(1000, kDataPanePixels * 1000 / mainW) : 0;
    SetPermille(first.m_InputContexts[1], 0, 0, w1, 500);
    SetPermille(first.m_InputContexts[2], w1, 0, 1000 - w1, 500);
    SetPermille(first.m_InputContexts[4], 0, 500, 1000, 500);
    for (int c : {1, 2, 4})
        first.m_PaneWindows[c].valid = 1;
    // Contexts outside this layout keep their permille values and have just their pixels renewed.
    for (int c = 0; c < kUsedInputContexts; ++c)
    {
        InputContext& ctx = first.m_InputContexts[c];
        PermilleToPixels(ctx.rect_permille, mainW, first.m_MainHeight, ctx.rect_pixels);
    }
    IPaneWindows* windows = PaneWindows(first);
    for (int c : {1, 2, 4})
        PlaceRecordWindow(windows, first.m_PaneWindows[c], first.m_InputContexts[c].rect_pixels);
}

// Prepares a pane's rectangle, window record and buffers. True means that the SDI output could not
// be attached; false covers both success and an n out of range. Contexts and records belong to the
// given instance, while the parent window and its size come from the main one.
bool InitPaneSlot(MxAvRecorderDemo& instance, int n)
{
    if (n < 0 || n >= kUsedInputContexts)
        return false;
    MxAvRecorderDemo& first = First(instance);
    InputContext& ctx = instance.m_InputContexts[n];
    PaneWindowRecord& record = instance.m_PaneWindows[n];
    if (n == 0)
    {
        const int rect[4] = {100, 100, 400, 400};
        std::copy(rect, rect + 4, ctx.rect_pixels);
        ctx.shown = 1;
        {
            // The scope ends before the window is created and before the frame lock is taken, so
            // this function does not hold both locks at once.
            RecordLock lock(record);
            record.number = 0;
            std::copy(rect, rect + 4, record.rect);
            record.parent_native = first.m_MainNative;
        }
        if (!record.window)
            if (IPaneWindows* windows = PaneWindows(first))
                windows->Create(record);
        CritSecAutoLock frame(instance.m_pFrameLock);
        // Slot 0 gets buffers just in the linked pool slots; links that are negative or beyond the
        // slots in use are skipped.
        for (int s : instance.m_RenderLinks)
            if (s >= 0 && s < instance.m_Pool.SlotsInUse())
                PreparePaneBuffers(instance.m_Pool, instance, 0, s);
    }
    else
    {
        if (ctx.output_index >= 0 && ctx.sdi_out == 2)
        {
            // The pane start attaches the output side itself; only an output it left unattached is
            // attached here.
            if (ctx.output_link == 0 && AttachPaneSource(instance, n, true) != 0)
            {
                // Leaves before the record and the buffers are prepared, so a failed output
                // changes neither.
                ctx.output_ready = 0;
                EngineLog(instance.m_Log, "Failed to init SDI Decoder\n");
                return true;
            }
            ctx.output_ready = 1;
        }
        {
            RecordLock lock(record);
            record.parent_native = first.m_MainNative;
            std::copy(ctx.rect_permille, ctx.rect_permille + 4, record.permille);
            // Moves the left edge down to a multiple of 4, so 639 becomes 636; the permille value
            // keeps the unaligned place.
            if (PermilleToPixels(ctx.rect_permille, first.m_MainWidth, first.m_MainHeight, ctx.rect_pixels))
                ctx.rect_pixels[0] &= ~3;
            std::copy(ctx.rect_pixels, ctx.rect_pixels + 4, record.rect);
            record.number = n;
        }
        CritSecAutoLock frame(instance.m_pFrameLock);
        // Unlike slot 0, these panes get buffers in every pool slot in use.
        for (int s = 0; s < instance.m_Pool.SlotsInUse(); ++s)
            PreparePaneBuffers(instance.m_Pool, instance, n, s);
    }
    record.shown = ctx.shown.load();
    return false;
}
