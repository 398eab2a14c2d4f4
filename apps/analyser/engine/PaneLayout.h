#pragma once
// The pane mosaic of the main window. Every pane slot keeps its rectangle in thousandths of the main
// window; pixels follow from the window's size with integer arithmetic. A size of 0 (a window not yet
// shown, minimised or hidden under the host) divides nothing: the previous values stay until the size
// is known again.
//
// The layouts work on the first instance's contexts; the further instances take copies when they
// start on a pane.

class MxAvRecorderDemo;
class ParSet;
union SDL_Event;

inline constexpr int kLayoutGap = 2;          // thousandths left between neighbouring panes
inline constexpr int kInfoColumn = 200;       // the info pane's column in the analyser categories
inline constexpr int kDataPanePixels = 950;   // the SDI data pane's width in the data categories

// thousandths -> pixels of a main window of mainW x mainH. False (pixels unchanged) while a size is 0.
bool PermilleToPixels(const int permille[4], int mainW, int mainH, int pixels[4]);
// pixels -> thousandths; negative x and y become 0. False (thousandths unchanged) while a size is 0.
bool PixelsToPermille(const int pixels[4], int mainW, int mainH, int permille[4]);
// A value scaled by num / den, rounded to two decimals and then truncated; the value itself when den
// is 0.
int ScaleRounded(int value, int num, int den);
// The layout works with widths that are multiples of 4.
int LayoutWidth(int width);

// Relayout after SDL_WINDOWEVENT_RESIZED or SDL_WINDOWEVENT_SIZE_CHANGED of the main window or of a
// pane window (declared with the instance).
// void OnWindowResized(MxAvRecorderDemo& instance, const SDL_Event& event);

// After a change of layout_modify: the pane window of context c gets or loses its edit frame, and
// leaving the edit mode takes the rectangle the user gave the window.
void UpdatePaneWindowFrame(MxAvRecorderDemo& instance, int c);
// Input Select: the 2 x 2 grid of panes 1, 2, 4 and 5 as the received set shows them.
void SourceLayout(MxAvRecorderDemo& instance, const ParSet& received);
// The analyser categories: panes 1-3 on top, 4-6 below, the info pane (7) in a left column. With
// relayout 0 only the pane windows' frames and places are refreshed.
void CategoryLayout(MxAvRecorderDemo& instance, int relayout);
// SDI Data and ANC Data: the data pane 950 pixels wide, pane 2 beside it, pane 4 below.
void DataLayout(MxAvRecorderDemo& instance);
// Prepares context n (0 to 8) and its pane-window record for drawing when an instance starts on a
// pane. True only when the SDI output of context n cannot be attached.
bool InitPaneSlot(MxAvRecorderDemo& instance, int n);
