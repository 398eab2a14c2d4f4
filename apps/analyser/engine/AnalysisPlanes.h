#pragma once
// Sizing of an analysis buffer's planes per video standard: pane graphics, vectorscope, CIE diagram,
// waveforms, audio buffers and standard pictures, and the set-up of every slot when an input starts.
// Callers hold the instance's frame lock: renderers on other threads read these planes.

#include <cstdint>

#include "engine/AnalysisBuffer.h"

class AnalysisPool;

// What a failed allocation of a standard picture answers.
inline constexpr int32_t kAllocOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int kAudioOverlayBytes = kAudioOverlayWidth * kAudioOverlayHeight;
inline constexpr int kCiePlaneWidth = 400;
inline constexpr int kCiePlaneHeight = 450;
inline constexpr int kCiePartBytes = kCiePlaneWidth * kCiePlaneHeight;

void GetPanePictureSize(const AnalysisBuffer& buffer, int& width, int& height);
int AllocPaneGraphics(AnalysisBuffer& buffer, int width, int height);
int AllocVectorscope(AnalysisBuffer& buffer, int scope_1024);
int AllocCie(AnalysisBuffer& buffer, int scope_1024);
int AllocWaveform(AnalysisBuffer& buffer, int width, int scope_1024);
// Answers the bytes of the 17 buffers (136,000).
int AllocAudioBuffers(AnalysisBuffer& buffer);
// 0, or kAllocOutOfMemory. A standard whose properties cannot be had allocates nothing.
int AllocStdPicture(AnalysisBuffer& buffer, int slot, int io_std, int io_sub);
// The buffer form of the pane-picture allocation.
void ResizePanePicture(AnalysisBuffer& buffer, int slot, int width, int height);

// What PreparePaneBuffers needs of an analyser instance.
struct PaneDeviceEntry
{
    int32_t picture_width = 0;
    int32_t picture_height = 0;
    int32_t link_mode = 0;    // 2 halves the picture, 3 quarters it
    int32_t io_std = 38;
    int32_t io_sub = 82;
    int32_t hd = 0;
    KvVidStdInfo info{};
};

struct PaneContextInfo
{
    int32_t source_index = -1; // 0..999 a card, 1000 and above a file
    int32_t quad = 0;
    int32_t pane_type = 0;
    int32_t layout_width = 1000; // the pane's layout in thousandths of the main window
    int32_t layout_height = 1000;
    int32_t std_picture_request = 0;
};

class IPaneBufferHost
{
public:
    virtual ~IPaneBufferHost() = default;
    virtual PaneContextInfo Context(int c) const = 0;
    // The device-list entry of a card source; null when there is none.
    virtual const PaneDeviceEntry* Device(int sourceIndex) const = 0;
    virtual void MainWindowSize(int& width, int& height) const = 0;
    // ParSet 328160..328263: the 26 highlight words.
    virtual const int32_t* HighlightSettings() const = 0;
    virtual void* AudioDisplay(int i) const = 0;
    // Loads a background into a buffer; until bitmaps are built in, backgrounds stay empty.
    virtual void LoadBackground(AnalysisBuffer& buffer, int kind) = 0;
};

// c = s = -1: every slot in use gets its backgrounds and audio buffers. Otherwise sets up the pane
// of context c in slot s (or, for s outside the slots in use, only resizes the pane picture).
void PreparePaneBuffers(AnalysisPool& pool, IPaneBufferHost& host, int c, int s);
