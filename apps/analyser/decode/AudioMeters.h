#pragma once
// What an analyser instance keeps of its audio meters from frame to frame: the level meter of each of
// the 16 channels (displayed level, hold value, hold counter) and the loudness meter.

#include <memory>

struct AnalysisBuffer;

// The loudness meter as the audio intake drives it: made on the first audio frame, reset when its
// reset value differs from the buffer's copy of the restart counter, fed every frame.
class ILoudnessMeter
{
public:
    virtual ~ILoudnessMeter() = default;
    virtual int ResetValue() const = 0;
    virtual void Reset(int resetValue) = 0;
    virtual void Feed(const AnalysisBuffer& buffer) = 0;
};

// The meter the intake makes; measures nothing until loudness measurement exists.
std::unique_ptr<ILoudnessMeter> MakeLoudnessMeter();

struct AudioMeterState
{
    static constexpr int kChannels = 16;

    AudioMeterState()
    {
        for (int c = 0; c < kChannels; ++c)
        {
            displayed_db[c] = -60.0;
            hold[c] = 60;
            hold_counter[c] = 50;
        }
    }

    double displayed_db[kChannels];
    int hold[kChannels];          // tenths of a dB
    int hold_counter[kChannels];  // frames
    std::unique_ptr<ILoudnessMeter> loudness;
};
