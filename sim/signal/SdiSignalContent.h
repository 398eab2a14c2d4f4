#pragma once
// What the signal generator adds beyond its fixed packets, kind by kind. A generator without content
// writes the frames it always wrote.

#include <string>
#include <string_view>

struct SdiSignalContent
{
    // CEA-608 captions: pop-on captions on CC1 (field 1, in the ST 334 packet and the CDP), roll-up
    // lines on CC3 (field 2, in the CDP).
    bool captions = false;

    // What the simulated card sends: every kind.
    static SdiSignalContent Card();
    static SdiSignalContent None() { return {}; }
    bool operator==(const SdiSignalContent&) const = default;
};

// A comma-separated list of kind names, "all" or "none". False, with the first unknown name, when a
// name is not a kind.
bool ParseSdiSignalContent(std::string_view list, SdiSignalContent& content, std::string* unknown = nullptr);
// The kind names, for help texts.
const char* SdiSignalContentNames();
