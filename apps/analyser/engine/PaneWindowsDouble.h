/*
 * Stands in for the real pane windows with plain records: Create, Place, SetEditFrame and Present
 * change a Window entry looked up by the record's number, and tests read the same entry back
 * through Of. The counters tell how often a call came, the client rectangle where the pane ended
 * up.
 */
#pragma once
// Pane windows for tests: no display, the windows' places and frames kept in memory.

#include <map>

#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneWindowsSdl.h"

class PaneWindowsDouble final : public IPaneWindows
{
public:
    struct Window
    {
        bool framed = false;
        bool shown = false;
        int client[4] = {}; // the pane window inside its frame
        int places = 0;
        int presents = 0;
        int presented_width = 0;
    };

    bool Create(PaneWindowRecord& record) override
    {
        Window& w = windows[record.number];
        // Map nodes do not move, so this address stays valid while further panes are added.
        record.window = reinterpret_cast<SDL_Window*>(&w); // never handed to SDL
        record.window_id = 100u + static_cast<uint32_t>(record.number);
        for (int i = 0; i < 4; ++i)
            w.client[i] = record.rect[i];
        ++created;
        return true;
    }
    int FrameBorder(const PaneWindowRecord& record) override { return Of(record).framed ? kPaneFrameBorder : 0; }
    void SetEditFrame(PaneWindowRecord& record, bool on) override { Of(record).framed = on; }
    void Place(PaneWindowRecord& record, int x, int y, int w, int h) override
    {
        Window& win = Of(record);
        // The rectangle includes the edit frame: a framed Place of 10, 20, 100, 80 leaves a client
        // of 14, 24, 92, 72.
        const int b = win.framed ? kPaneFrameBorder : 0;
        win.client[0] = x + b;
        win.client[1] = y + b;
        win.client[2] = w - 2 * b;
        win.client[3] = h - 2 * b;
        win.shown = true;
        ++win.places;
    }
    void Show(PaneWindowRecord& record, bool shown) override { Of(record).shown = shown; }
    bool Geometry(const PaneWindowRecord& record, int& x, int& y, int& w, int& h) override
    {
        const Window& win = Of(record);
        x = win.client[0];
        y = win.client[1];
        w = win.client[2];
        h = win.client[3];
        // The outputs are filled even when the result is false.
        return record.window != nullptr;
    }
    void Present(PaneWindowRecord& record, const uint8_t*, int width, int, int) override
    {
        ++Of(record).presents;
        Of(record).presented_width = width;
    }
    void Pump() override { ++pumps; }

    // A window of the record, as if it had been made.
    void Give(PaneWindowRecord& record, int number)
    {
        record.number = number;
        Create(record);
    }

    // A number not seen before gets a default entry here, hidden and unframed.
    Window& Of(const PaneWindowRecord& record) { return windows[record.number]; }

    std::map<int, Window> windows;
    int created = 0;
    int pumps = 0;
};
