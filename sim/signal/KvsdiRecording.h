#pragma once
// Writes generated frames as a KVSDI recording: the header, then each frame in the chosen width,
// full frames or (compressed SD only) the converter's output. Used by the recording generator tool and
// by tests, which generate their recordings at run time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SdiSignalGenerator;

struct KvsdiRecordingOptions
{
    int vidStd = 65;         // KVAPI_VIDSTD_1080I50
    int frames = 25;
    int bits = 16;           // 8, 10 or 16
    bool active = false;     // active video only (compressed SD only)
    bool compressed = false; // SD only
    int version = 1;
    bool count = false;      // fill the frame-size and count words
    // Called on the generator before its first frame (tests set channel samples and tone levels).
    std::function<void(SdiSignalGenerator&)> configure;
};

// Writes the recording to `path` (beside it first, then renamed into place). False with a reason
// when the options are invalid or the file cannot be written; nothing is left behind then.
bool WriteKvsdiRecording(const std::string& path, const KvsdiRecordingOptions& options, std::string& error);

// The same with frames already made by GenerateKvsdiFrames for the options (options.frames is not
// looked at): a caller that needs the frames as well makes them once.
bool WriteKvsdiFrames(const std::string& path, const KvsdiRecordingOptions& options,
                      const std::vector<std::vector<uint8_t>>& frames, std::string& error);

// The frames exactly as they are stored in the file (compressed frames as the codec's stream), for
// comparisons with what a reader delivers.
bool GenerateKvsdiFrames(const KvsdiRecordingOptions& options, std::vector<std::vector<uint8_t>>& frames,
                         std::string& error);
