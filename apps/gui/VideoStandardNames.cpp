/*
 * Looks up a video-standard name by its code's distance from the first code. The views point to
 * string literals, so they stay valid for the whole run.
 */
#include "VideoStandardNames.h"

#include <array>

namespace
{
constexpr int kFirstCode = 48;
// The position is the code, so an entry put in or taken out shifts the names after it. Code 65 is
// index 17, "1080i25  (HD)"; the last, 87, is index 39.
constexpr std::array<std::string_view, 40> kNames = {
    "2160p50 (4K)\n",        "2160p50 (4K)\n",      "2160p59.94 (4K)\n",   "2160p59.94 (4K)\n",
    "2160p60 (4K)\n",        "2160p60 (4K)\n",      "1080p50  (3G)",       "1080p50  (3G, Lvl.B)",
    "1080p59.94  (3G)",      "1080p59.94  (3G, Lvl.B)", "1080p60  (3G)",   "1080p60 (3G, Lvl.B)",
    "2160p23.98 (4K)\n",     "2160p24 (4K)\n",      "2160p25 (4K)\n",      "2160p29.97 (4K)\n",
    "2160p30 (4K)\n",        "1080i25  (HD)",       "1080i29.97  (HD)",    "1080i30  (HD)",
    "1080p23.98  (HD)",      "1080p24  (HD)",       "1080p25  (HD) ",      "1080p29.97  (HD)",
    "1080p30  (HD)",         "1080psf23.98  (HD)",  "1080psf24  (HD)",     "1080psf25  (HD)",
    "1080psf29.97  (HD)",    "1080psf30  (HD)",     "720p23.98  (HD)",     "720p24  (HD)",
    "720p25  (HD)",          "720p29.97 (HD)",      "720p30  (HD)",        "720p50  (HD)",
    "720p59.94  (HD)",       "720p60  (HD) ",       "480i29.97  (SD)",     "576i25 (SD)",
};
} // namespace

std::string_view VideoStandardTitleName(int code)
{
    // Tested before the subtraction's result is cast to size_t, where a code below 48 would become
    // a huge index.
    if (code < kFirstCode || code >= kFirstCode + static_cast<int>(kNames.size()))
        return "No valid Input detected";
    return kNames[static_cast<size_t>(code - kFirstCode)];
}
