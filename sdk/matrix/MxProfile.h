#pragma once
// Timing record of one processing stage of a Matrix engine, and the profiling report that prints
// the records of an engine as a table.

#include <cstdint>
#include <string>
#include <vector>

class MxProfile
{
public:
    // Sum, largest, smallest and count of a series of times in microseconds.
    struct Accumulator
    {
        uint64_t m_Sum = 0;
        uint64_t m_Max = 0;
        uint64_t m_Min = UINT64_MAX;
        uint64_t m_Count = 0;

        void Add(uint64_t v);
        uint64_t Average() const { return m_Count == 0 ? 0 : m_Sum / m_Count; }
        uint64_t Smallest() const { return m_Count == 0 ? 0 : m_Min; }
    };
    // The first 100 samples and the later ones are kept apart (start-up is slower).
    static constexpr uint64_t kFirstSamples = 100;

    MxProfile() = default;
    MxProfile(const MxProfile&) = default;
    MxProfile& operator=(const MxProfile&) = default;
    virtual ~MxProfile() = default;

    void Reset() { *this = MxProfile(); }
    // Starts timing one frame.
    void Start();
    // Ends it: elapsed since Start, with the given idle time, or with the time spent paused.
    void Stop(uint64_t idleUs = 0);
    // Time in a pause counts as idle.
    void Pause();
    void Resume();
    // Records one sample; returns the busy time (elapsed less idle, never below 0).
    uint64_t AddSample(uint64_t elapsedUs, uint64_t idleUs);

    // Elapsed times of the first 100 samples and of the later ones; busy times of the same.
    const Accumulator& Elapsed(bool later) const { return m_Accu[later ? 1 : 0]; }
    const Accumulator& Busy(bool later) const { return m_Accu[later ? 3 : 2]; }
    bool HadIdle() const { return m_HadIdle; }

    // Microseconds of a monotonic clock; tests replace it to step time.
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);
    static uint64_t NowUs();

private:
    Accumulator m_Accu[4];
    bool m_HadIdle = false;
    uint64_t m_StartUs = 0;
    uint64_t m_PauseStartUs = 0;
    uint64_t m_IdleUs = 0;
    bool m_Paused = false;
};

// One stage of a row in the report, with the profiles of its DMA work (listed below IN-DMA and OUT-DMA).
struct MxProfileStage
{
    std::string m_Name; // "IN-DMA", "DECODE", "ENCODE", "OUT-DMA", "PREPROC", ...
    const MxProfile* m_pProfile = nullptr;
    std::vector<const MxProfile*> m_Dma;
};

struct MxProfileRow
{
    int m_Row = 0; // 0-based; printed 1-based
    std::vector<MxProfileStage> m_Stages;
};

// The profiling table: configuration line, heading, the stage lines of every row in use, the callback
// phases and the closing rule.
std::string MxFormatProfilingReport(int numRows, int numPhases, int delay, const std::vector<MxProfileRow>& rows,
                                    const std::vector<const MxProfile*>& phases);
// Writes the table to standard output.
void MxPrintProfilingReport(int numRows, int numPhases, int delay, const std::vector<MxProfileRow>& rows,
                            const std::vector<const MxProfile*>& phases);

// Report helpers: a time in ms as the table writes it, and a text centred in a column.
std::string MxFormatProfileTime(double ms, bool inSeconds);
std::string MxCentre(const std::string& text, int width);
