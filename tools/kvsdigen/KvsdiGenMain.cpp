// kvsdigen -o FILE [--std NAME] [--frames N] [--bits 8|10|16] [--active] [--compressed] [--version 0|1] [--count]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kvapi/KvVidStd.h>

#include "signal/KvsdiRecording.h"

namespace {

constexpr const char* kUsage =
    "usage: kvsdigen -o FILE [--std NAME] [--frames N] [--bits 8|10|16] [--active] [--compressed]\n"
    "                [--version 0|1] [--count]\n"
    "Writes a KVSDI recording of generated test frames (75 % colour bars, timing references, payload\n"
    "identifier, AFD, caption and timecode packets).\n"
    "  -o FILE        the recording to write\n"
    "  --std NAME     video standard without its KVAPI_VIDSTD_ prefix, e.g. 1080I50, 625I50 (default 1080I50)\n"
    "  --frames N     number of frames (default 25)\n"
    "  --bits B       symbol width: 8, 10 (packed) or 16 (default 16)\n"
    "  --active       active video only (compressed 525/625-line recordings only)\n"
    "  --compressed   losslessly compressed frames (525/625-line standards only)\n"
    "  --version V    header version 0 or 1 (default 1)\n"
    "  --count        fill the frame-size and frame-count words (default 0, as the analyser writes them)\n"
    "  --help         this text\n";

// Returns the exit status, so main can print the message and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "kvsdigen: %s\n", message.c_str());
    return 2;
}

// Accepts a whole decimal number within plus or minus one billion, which fits a 32-bit int, so the
// cast loses nothing. On failure value keeps what it held.
bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be mistaken for a new one.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // For "10x" end stops at the x, so trailing text is refused; end equal to text means there
    // were no digits at all.
    if (end == text || *end != '\0' || errno != 0 || v < -1000000000L || v > 1000000000L)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Tries each identifier in the SDI range and compares its full name, so the match is exact and
// case-sensitive: "1080I50" is looked up as "KVAPI_VIDSTD_1080I50". An unknown name gives -1.
int StandardByName(const std::string& name)
{
    const std::string full = "KVAPI_VIDSTD_" + name;
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; ++v)
        if (full == KvapiVidStd2Str(v))
            return v;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Options not given on the command line keep the defaults of this structure; when one is
    // repeated, the last value wins.
    KvsdiRecordingOptions options;
    std::string path;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so the loop's own increment then steps past
        // the value. The argument is taken even if it starts with a dash: "-o --count" names a
        // file "--count".
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        // Help ends the program at once, so arguments after it are not examined.
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o")
        {
            if (!value(v) || *v == '\0')
                return Fail("-o needs a file name");
            path = v;
        }
        else if (arg == "--std")
        {
            if (!value(v))
                return Fail("--std needs a standard name");
            options.vidStd = StandardByName(v);
            if (options.vidStd < 0)
                return Fail(std::string("unknown standard ") + v);
        }
        else if (arg == "--frames")
        {
            // The order of the tests matters: v is set by value before ParseInt reads it, and the
            // lower bound is tested only once the number has been stored.
            if (!value(v) || !ParseInt(v, options.frames) || options.frames < 1)
                return Fail("--frames needs a number of frames of at least 1");
        }
        else if (arg == "--bits")
        {
            // Only the form of the number is tested here, so any integer ParseInt accepts is
            // passed on in options.
            if (!value(v) || !ParseInt(v, options.bits))
                return Fail("--bits needs 8, 10 or 16");
        }
        else if (arg == "--version")
        {
            if (!value(v) || !ParseInt(v, options.version))
                return Fail("--version needs 0 or 1");
        }
        else if (arg == "--active")
            options.active = true;
        else if (arg == "--compressed")
            options.compressed = true;
        else if (arg == "--count")
            options.count = true;
        else
            return Fail("unknown option " + arg + " (see --help)");
    }
    // Can be tested only after the loop, since -o may stand anywhere among the arguments.
    if (path.empty())
        return Fail("no output file (-o FILE)");
    std::string error;
    if (!WriteKvsdiRecording(path, options, error))
        return Fail(error);
    return 0;
}
