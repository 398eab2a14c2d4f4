#pragma once
// FFmpeg's waveform filter (libavfilter) as the independent peer of the waveform accumulation: it
// reads the same 8-bit picture and answers, per column, the luma levels it found.

#include <cstdint>
#include <memory>
#include <vector>

class FfmpegWaveform
{
public:
    FfmpegWaveform();
    ~FfmpegWaveform();
    FfmpegWaveform(const FfmpegWaveform&) = delete;
    FfmpegWaveform& operator=(const FfmpegWaveform&) = delete;

    // Sets the filter graph up for pictures of width x height (luma, column mode, 256 levels).
    bool Open(int width, int height);
    // Packed 4:2:2 (Cb, Y0, Cr, Y1) to the filter's planar 4:2:2 input; kept apart from Run so that
    // a benchmark can leave the conversion out of its timing.
    void Convert(const uint8_t* uyvy);
    // Runs the filter on the converted picture. False when the graph answers no picture.
    bool Run();
    // After Run: the levels column x shows a hit at.
    std::vector<int> Levels(int x) const;

private:
    struct Graph;
    std::unique_ptr<Graph> m_Graph;
};
