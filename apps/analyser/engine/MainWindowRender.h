#pragma once
// The main window's composition on every pass of the event loop: each shown pane's newest finished
// picture, taken from the instance that serves the pane, is copied into one streaming planar 4:2:0
// picture of the window's size (or, in layout-edit mode, shown in the pane's own window).
//
// A pane is drawn from an analysis slot outside the queue lock, so the slot carries a display claim
// while it is drawn: the intake passes over a claimed slot, and nothing rewrites the picture meanwhile.

#include <cstdint>
#include <memory>

#include "panes/PictureHelpers.h"

class MxAvRecorderDemo;
class ParSet;
struct AnalysisBuffer;
class AnalysisPool;
struct SDL_Renderer;

// The main window's picture. The engine's is an SDL streaming texture; tests draw into memory.
class IMainSurface
{
public:
    virtual ~IMainSurface() = default;
    // Makes the picture anew when there is none or its size is not width x height (made is then
    // set). False when it cannot be made.
    virtual bool Prepare(int width, int height, bool& made) = 0;
    virtual bool Lock(MainPicture& picture) = 0;
    virtual void Unlock() = 0;
    // Copies the picture into the window unless copy is false, then presents the window.
    virtual void Present(bool copy) = 0;
};

std::shared_ptr<IMainSurface> MakeSdlMainSurface(SDL_Renderer* renderer);

// Further instance 1 to 6 of the first instance; null for any other number or an instance not made.
// Every instance number read back from a parameter set goes through here.
MxAvRecorderDemo* InstanceById(MxAvRecorderDemo& first, int id);

// The instance whose pane list shows pane `pane` (1 to 8) of the set, and which of its lists: the
// instance the pane record names, at the last of its contexts 1 to 8 paired with the pane's type;
// the first instance and context `pane` when the pane names no running instance or no context matches.
struct PaneServer
{
    MxAvRecorderDemo* instance = nullptr;
    int context = 0;
};
PaneServer FindPaneServer(MxAvRecorderDemo& first, const ParSet& set, int pane);

// Drops frames from the head of pane list k while they lag more than two frames behind the audio
// position, stopping after one that lagged exactly three. The caller holds the queue lock.
void DropFramesBehindAudio(AnalysisPool& pool, int k, int64_t audioPosition);

// Shows context `context`'s picture of the buffer in pane window `pane` of the first instance.
void RenderPaneWindow(MxAvRecorderDemo& instance, int pane, AnalysisBuffer& frame, int context);

// void RenderMainWindow(MxAvRecorderDemo& instance, int relayout) is declared with the instance.
