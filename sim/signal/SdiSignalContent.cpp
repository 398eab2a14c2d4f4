/*
 * Turns a comma-separated list into content flags, starting with none set and applying the names
 * from left to right.
 */
#include "signal/SdiSignalContent.h"

#include <algorithm>

SdiSignalContent SdiSignalContent::Card()
{
    SdiSignalContent c;
    c.captions = true;
    return c;
}

const char* SdiSignalContentNames()
{
    return "captions";
}

bool ParseSdiSignalContent(std::string_view list, SdiSignalContent& content, std::string* unknown)
{
    SdiSignalContent c;
    size_t at = 0;
    // The <= gives a trailing comma its empty last piece: "captions," fails with an empty unknown
    // name.
    while (at <= list.size())
    {
        const size_t end = std::min(list.find(',', at), list.size());
        std::string_view name = list.substr(at, end - at);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name == "all")
            c = SdiSignalContent::Card();
        else if (name == "captions")
            c.captions = true;
        else if (name != "none" && !(name.empty() && list.empty()))
        {
            if (unknown)
                *unknown = std::string(name);
            return false;
        }
        at = end + 1;
    }
    // Written only after the whole list has parsed, so a failure leaves the caller's content
    // untouched.
    content = c;
    return true;
}
