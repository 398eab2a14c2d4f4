#pragma once
// One input context of an analyser instance: context 0 is the instance's own input, contexts 1 to 8
// are the pane slots it serves. The words the Matrix callback thread writes while the main thread
// reads them (the pairing of contexts with panes, shown, output_ready) are atomics.

#include <atomic>
#include <cstdint>

inline constexpr int kInputContextCount = 12;
inline constexpr int kUsedInputContexts = 9;
inline constexpr int kFileSourceBase = 1000; // source indexes from here on are recorded files

struct InputContext
{
    int32_t rect_permille[4] = {0, 0, 330, 500}; // x, y, width, height in thousandths of the main window
    int32_t rect_pixels[4] = {};
    std::atomic<int32_t> active{0};    // pane type in the current pairing pass, 0 none
    int32_t pane_type = 0;
    int32_t reserved = 0;
    std::atomic<int32_t> index{0};     // slot number 1 to 8, 0 unassigned
    std::atomic<int32_t> pane{0};      // parameter-set pane index it feeds
    int32_t order = 0;
    int32_t source_index = 0;          // device-list index; kFileSourceBase and above a file
    int32_t output_index = 0;          // device-list index of the output device
    int32_t quad = 0;
    int32_t link_std = 0;              // -1 none
    int32_t port_group_code = 0;       // 14, 58 or 912 for a quad-link group source
    int32_t raw = 0;                   // frames carry the raw SDI section
    int32_t no_matrix = 0;             // read through the raw input channel
    int32_t sdi_out = 0;               // 1 input only, 2 also handed to the SDI output
    std::atomic<int32_t> shown{0};
    std::atomic<int32_t> output_ready{0};
    int32_t input_ok = 0;
    int32_t link_ports[4] = {};        // the four link ports of a quad source
    int32_t output_link = 0;           // the context's frames go to the SDI output

    bool IsFile() const { return source_index >= kFileSourceBase; }
    // Back to the construction state.
    void Clear();
};

inline void InputContext::Clear()
{
    const int32_t defaults[4] = {0, 0, 330, 500};
    for (int i = 0; i < 4; ++i)
    {
        rect_permille[i] = defaults[i];
        rect_pixels[i] = 0;
        link_ports[i] = 0;
    }
    active = 0;
    pane_type = reserved = 0;
    index = 0;
    pane = 0;
    order = source_index = output_index = quad = link_std = port_group_code = 0;
    raw = no_matrix = sdi_out = input_ok = output_link = 0;
    shown = 0;
    output_ready = 0;
}
