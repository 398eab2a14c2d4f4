#pragma once
// What an analyser instance keeps of its audio meters from frame to frame: the level meter of each of
// the 16 channels (displayed level, hold value, hold counter) and the loudness meter.

#include <cstdint>
#include <memory>
#include <vector>

struct AnalysisBuffer;

inline constexpr int kLoudnessHistoryPoints = 10000;

// One point of the loudness graph: the averages of its 100 ms steps, then its frame number relative
// to the smallest frame number seen since the reset.
struct LoudnessPoint
{
    double momentary;
    double short_term;
    double integrated;
    double range;
    double range_high;
    double range_low;
    int64_t relative_frame;
};

// The six results of the last 100 ms step and the graph's history, copied together so that a point's
// averages and frame number, and the write index, belong to each other.
struct LoudnessSnapshot
{
    double momentary = 0.0;
    double short_term = 0.0;
    double integrated = -70.0;
    double range = 0.0;
    double range_high = 0.0;
    double range_low = 0.0;
    int64_t start_frame = 0;
    int32_t write_index = 0;     // where the next point goes
    int32_t point_count = 0;     // points written since the reset, at most the capacity
    int32_t point_ms = 100;      // history point length
    int32_t capacity = kLoudnessHistoryPoints;
    int32_t configured = 0;      // 0 while the last configuration failed: nothing is measured
    std::vector<LoudnessPoint> points; // the whole ring, `capacity` points
};

// The loudness meter as the audio intake drives it: made on the first audio frame, reset when its
// reset value differs from the buffer's copy of the restart counter, fed every frame.
class ILoudnessMeter
{
public:
    virtual ~ILoudnessMeter() = default;
    virtual int ResetValue() const = 0;
    // Takes the restart counter, the channel assignments, the graph setting and the frame number from
    // the buffer.
    virtual void Reset(const AnalysisBuffer& buffer) = 0;
    virtual void Feed(const AnalysisBuffer& buffer) = 0;
    // For the panes, from any thread.
    virtual void Snapshot(LoudnessSnapshot& out) const = 0;
};

// The meter the intake makes.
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
