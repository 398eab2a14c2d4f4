/*
 * Holds the program's texts in a map by id and fills in their placeholders. Several entries are
 * printf formats, so the values given to FormatText must match the entry in number and type.
 */
#include "ZivraStrings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{
constexpr const char* kDriverDownload = "https://www.vorlix.com/support/drivers";

// Puts in the family name now but leaves the four %d for the version, which the caller supplies
// through FormatText.
std::string DriverMessage(const char* family)
{
    return std::string("The version of the ") + family +
           " device driver that is currently installed on your system (" + family +
           " V%d.%d.%d.%d) is not compatible with this version of Zivra\n\nPlease install the " + family +
           " driver in the Zivra SetUp, or download and install the latest " + family + " driver from " +
           kDriverDownload;
}
} // namespace

const std::map<int, std::string>& ZivraStrings()
{
    // Built once, on the first call. "%02d" pads to two digits and "%%" prints one percent sign,
    // so a load of 7 reads "CPU Load: 07 %".
    static const std::map<int, std::string> table = {
        {IDS_DRIVER_KVA, DriverMessage("Kva")},
        {IDS_DRIVER_KVU, DriverMessage("Kvu")},
        {IDS_NO_INPUT_SIGNAL, "No Input Signal"},
        {IDS_NO_CAPTURE_TITLE, "No capture source detected."},
        {IDS_NO_CAPTURE_TEXT, "Please shutdown the application and install a supported Vorlix SDI input adapter."},
        {IDS_SOURCE_PANE, "%s"},
        {IDS_CPU_LOAD, "CPU Load: %02d %%"},
        {IDS_INPUT_SOURCE_SELECTION, "Input Source Selection"},
        {IDS_FPS, "FPS: %02d fps"},
        {IDS_DROPPED_FRAMES, "#Dropped Frames: %02d"},
        {IDS_STREAM_OUT, "Streamout Mode activated! Analysis Results are streamed to SDI Output!"},
        {IDS_APP_TITLE, "Zivra"},
    };
    return table;
}

std::string FormatText(const std::string& format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format.c_str(), args);
    va_end(args);
    std::string out;
    // A formatting error (negative) and an empty result both give an empty string.
    if (n > 0)
    {
        // One more than n, for the terminating null that vsnprintf writes.
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format.c_str(), again);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}
