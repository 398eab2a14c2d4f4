#pragma once
// Loudness per ITU-R BS.1770 with EBU R 128 gating: momentary (400 ms) and short-term (3 s) loudness
// every 100 ms, gated integrated loudness, loudness range (EBU Tech 3342) with its percentiles, and a
// history of averaged points for the loudness graph. One meter per analyser instance, fed by the audio
// intake with every frame's 16-bit, 48 kHz channels.
//
// Running sums keep each window O(1) per sample; the gated means use histograms of 8,001 fixed bins
// instead of keeping every block, so integrated loudness is quantised to 0.01 LU of block loudness.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decode/AudioMeters.h"

struct AnalysisBuffer;

inline constexpr int kLoudnessChannels = 16;       // channel map size
inline constexpr int kLoudnessAssignments = 6;     // L, R, C, Ls, Rs, LFE
inline constexpr int kLoudnessStepSamples = 4800;  // 100 ms at 48 kHz
inline constexpr int kLoudnessMomentarySamples = 19200;
inline constexpr int kLoudnessShortTermSamples = 144000;
inline constexpr int kLoudnessHistogramEntries = 8001;
inline constexpr int kLoudnessResults = 7;         // the seventh is reserved and stays 0

// Channel-map kinds.
inline constexpr int kLoudnessUnused = 0;
inline constexpr int kLoudnessFront = 1;
inline constexpr int kLoudnessSurround = 2;
inline constexpr int kLoudnessLfe = 3;

// One bin per loudness value L = i / 100 - 70, i = 0..8000 (-70.00 to +10.00 LUFS).
struct LoudnessHistogramEntry
{
    int32_t count;
    double energy; // 10^((L + 0.691) / 10): the mean square of a block of loudness L
    double loudness;
    // The sum of the mean squares of the blocks counted here: whether the bin in which a relative
    // gate falls lies above it is decided by its blocks' mean, not by the bin's lower edge, so that a
    // programme whose blocks all sit within 0.01 LU of the gate is gated as an exact meter gates it.
    double block_energy;
};

struct LoudnessHistogram
{
    LoudnessHistogramEntry entries[kLoudnessHistogramEntries];
};

// Where the meter's rings and histograms come from. Tests inject one that fails.
class LoudnessMemory
{
public:
    virtual ~LoudnessMemory() = default;
    // Null when the memory cannot be had.
    virtual void* Allocate(size_t bytes) = 0;
    virtual void Free(void* p) = 0;
};

// The process heap, without throwing.
LoudnessMemory& DefaultLoudnessMemory();

// Fills every bin with count 0, its energy and L; allocates the histogram first when none is given.
// Null when that allocation fails.
LoudnessHistogram* InitLoudnessHistogram(LoudnessHistogram* histogram, LoudnessMemory& memory);

struct LoudnessChannelFilter
{
    double x1 = 0, x2 = 0;       // input x[n-1], x[n-2]
    double y1 = 0, y1_1 = 0, y1_2 = 0; // pre-filter output y1[n], y1[n-1], y1[n-2]
    double y2 = 0, y2_1 = 0, y2_2 = 0; // RLB high-pass output y2[n], y2[n-1], y2[n-2]
};

struct LoudnessGating
{
    double relative_gate = 0.0;
    double energy_sum = 0.0;
    int32_t count = 0;
    LoudnessHistogram* histogram = nullptr;
};

struct LoudnessState
{
    int32_t map_size = kLoudnessChannels;
    int32_t mapped_count = 0;
    int32_t channel_map[kLoudnessChannels] = {};
    int32_t active_count = 0;
    int32_t active_channel[kLoudnessChannels] = {}; // the input channel of each active index
    double weights[kLoudnessChannels] = {};
    int32_t step_samples = 0;
    LoudnessChannelFilter filters[kLoudnessChannels];
    // 400 ms window.
    double* momentary_ring[kLoudnessChannels] = {};
    double momentary_sum[kLoudnessChannels] = {};
    int32_t momentary_pos = 0;
    int32_t momentary_full = 0;
    // 3 s window.
    double* short_ring[kLoudnessChannels] = {};
    double short_sum[kLoudnessChannels] = {};
    int32_t short_pos = 0;
    int32_t short_full = 0;
    LoudnessGating integrated_gating;
    LoudnessGating range_gating;
    double integrated = -70.0;
    double range = 0.0;
    double range_low = 0.0;
    double range_high = 0.0;
};

class LoudnessMeter final : public ILoudnessMeter
{
public:
    using LogSink = std::function<void(const std::string&)>;

    // `memory` must outlive the meter; the log sink takes the one line of a failed configuration.
    explicit LoudnessMeter(LoudnessMemory& memory = DefaultLoudnessMemory(), LogSink log = {});
    ~LoudnessMeter() override;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    int ResetValue() const override { return m_ResetValue.load(); }
    // Restarts gating, histograms and history; the window rings are cleared but keep their positions
    // and full flags. Configures the meter from the buffer.
    void Reset(const AnalysisBuffer& buffer) override;
    void Feed(const AnalysisBuffer& buffer) override;
    void Snapshot(LoudnessSnapshot& out) const override;

    // 0, or -1 when an allocation failed: the meter then measures nothing until the next reset.
    int Configure(const AnalysisBuffer& buffer);
    // Consumes one frame; the seven results are copied to `results`.
    void Process(double* results, const AnalysisBuffer& buffer);

    const LoudnessState& State() const { return m_State; }
    // The results as the last step left them (intake thread).
    const double* Results() const { return m_Results; }

private:
    void Step(const AnalysisBuffer& buffer);
    void FreeRings();

    LoudnessMemory& m_Memory;
    LogSink m_Log;
    bool m_FailureLogged = false;
    std::atomic<bool> m_Configured{false};

    std::atomic<int> m_ResetValue{-1};
    LoudnessState m_State;

    // What the panes read, written and copied under the lock.
    mutable std::mutex m_Lock;
    double m_Results[kLoudnessResults] = {};
    double m_Sums[6] = {};
    int32_t m_Steps = 1;
    int32_t m_PointMs = 100;
    int64_t m_StartFrame = 0;
    int32_t m_WriteIndex = 0;
    int32_t m_PointCount = 0;
    int32_t m_Capacity = kLoudnessHistoryPoints;
    std::unique_ptr<LoudnessPoint[]> m_History;
};
