// A recording end to end: a compressed 625i50 recording whose channels 1 and 2 carry a stereo 1 kHz
// tone at -23 dBFS (EBU Tech 3341 case 1), read back through the file reader and the audio intake's
// raw path, reads -23.0 LUFS integrated from its second second on; a restart between two frames
// starts the measurement again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <kvapi/KvVidStd.h>

#include "TestScale.h"
#include "decode/DecodeTestSupport.h"
#include "decode/FrameAudio.h"
#include "engine/CReadKvsdi.h"
#include "signal/KvsdiRecording.h"
#include "signal/SdiSignalGenerator.h"

TEST(LoudnessRecording, StereoToneAtMinus23)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zivra-loudness-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tone.kvsdi").string();

    KvsdiRecordingOptions o;
    o.vidStd = KVAPI_VIDSTD_625I50;
    // Five seconds; under a sanitizer two, whose making and extraction cost many times more there,
    // still past the first second and with a restart.
    o.frames = TestScaled(125, 50);
    const int restartAt = TestScaled(100, 40);
    o.bits = 16;
    o.compressed = true;
    o.configure = [](SdiSignalGenerator& gen) {
        // One period of 1 kHz at 48 kHz, repeated; 24-bit samples with the peak 23 dB below full scale.
        std::vector<int32_t> period(48);
        for (int i = 0; i < 48; ++i)
            period[static_cast<size_t>(i)] = static_cast<int32_t>(
                std::lround(8388608.0 * std::pow(10.0, -23.0 / 20.0) * std::sin(2.0 * M_PI * i / 48.0)));
        gen.SetChannelSamples(0, period);
        gen.SetChannelSamples(1, period);
    };
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(path, o, error)) << error;

    MxExamples::CReadKvsdi reader;
    reader.SetPath(std::u16string(path.begin(), path.end()));
    ASSERT_EQ(reader.Open(), KVAPI_VIDSTD_625I50) << reader.LastError();

    RawTestFrame f(KVAPI_VIDSTD_625I50);
    AnalysisBuffer& b = *f.buffer;
    const int assignment[6] = {0, 1, -1, -1, -1, -1}; // the set's default: channels 1 and 2 to L and R
    std::memcpy(b.stream_mirror.loudness_channels, assignment, sizeof assignment);
    LoudnessSnapshot snap;
    for (int k = 0; k < o.frames; ++k)
    {
        int bytes = 0, delivered = 0;
        const uint8_t* data = reader.ReadFrame(bytes, delivered, -1);
        ASSERT_NE(data, nullptr) << "frame " << k << ": " << reader.LastError();
        ASSERT_EQ(static_cast<size_t>(bytes), f.words.size() * 2);
        std::memcpy(f.words.data(), data, f.words.size() * 2);
        b.frame_number = k;
        if (k == restartAt)
            b.stream_mirror.loudness_restart = 1;
        ProcessFrameAudio(b, nullptr);
        ASSERT_EQ(b.audio_counts[0], 1920) << "frame " << k;
        ASSERT_NE(b.loudness_meter, nullptr);
        b.loudness_meter->Snapshot(snap);
        if (k >= 25 && k < restartAt)
        {
            EXPECT_NEAR(snap.integrated, -23.0, 0.1) << "frame " << k;
        }
        if (k == restartAt)
        {
            // The history starts at the restarting frame; without a step in it nothing is gated yet.
            EXPECT_EQ(snap.start_frame, restartAt);
            EXPECT_LE(snap.point_count, 1);
            if (snap.point_count == 0)
            {
                EXPECT_EQ(snap.integrated, -70.0);
            }
        }
    }
    EXPECT_EQ(b.loudness_meter->ResetValue(), 1);
    // The restarting frame and those after it, 1,920 samples each, are whole steps from the start.
    EXPECT_EQ(snap.point_count, (o.frames - restartAt) * 1920 / 4800);
    EXPECT_EQ(snap.momentary, -23.0);
    std::filesystem::remove_all(dir);
}
