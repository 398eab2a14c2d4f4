#pragma once
// The library's shared data section: process ids and window handles that every process that loaded
// the library sees. Single aligned 32-bit words, read and written without a lock; the mouse record
// is copied under the block's mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct SharedSection
{
    std::atomic<uint32_t> reserved00;
    std::atomic<uint32_t> gui_pid;               // owner of the host window as last found alive; 0 gone
    std::atomic<uint32_t> engine_pid;            // set by a start; 0 when it failed or the engine ended
    std::atomic<uint32_t> host_window_owner;     // process that stored the host window
    std::atomic<uint32_t> reserved10[2];
    uint8_t mouse[32];                           // mouse-pointer record, stored verbatim
    std::atomic<uint32_t> gui_handle_first;      // low halves of the two GUI handles
    std::atomic<uint32_t> gui_handle_second;
    std::atomic<uint32_t> host_window;           // the GUI view's window, parent of the engine's window
    std::atomic<uint32_t> gui_handle_first_high; // high halves: handles are wider than 32 bits here
    std::atomic<uint32_t> gui_handle_second_high;
    uint8_t reserved4c[156];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == 4);
static_assert(sizeof(SharedSection) == 232);
static_assert(offsetof(SharedSection, gui_pid) == 0x04);
static_assert(offsetof(SharedSection, engine_pid) == 0x08);
static_assert(offsetof(SharedSection, mouse) == 0x18);
static_assert(offsetof(SharedSection, gui_handle_first) == 0x38);
static_assert(offsetof(SharedSection, gui_handle_second) == 0x3C);
static_assert(offsetof(SharedSection, host_window) == 0x40);
