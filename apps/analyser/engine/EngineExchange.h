#pragma once
// The engine's exchange with the GUI through the interface library. The program binds it to the
// library's exports; code that runs without a GUI (tests) leaves the calls unbound.

class ParSet;

struct EngineExchange
{
    int (*get_parent_handle)(int* window) = nullptr;
    int (*get_parset)(ParSet* set) = nullptr;      // 1 when a set was copied
    int (*set_stream_info)(ParSet* set) = nullptr;

    int ParentHandle() const
    {
        int window = 0;
        if (get_parent_handle)
            get_parent_handle(&window);
        return window;
    }
    int GetParSet(ParSet* set) const { return get_parset ? get_parset(set) : 0; }
    void SetStreamInfo(ParSet* set) const
    {
        if (set_stream_info)
            set_stream_info(set);
    }
};
