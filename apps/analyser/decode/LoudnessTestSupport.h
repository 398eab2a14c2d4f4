#pragma once
// Signals and buffers for the loudness meter's tests and benchmark: 16-bit channels at 48 kHz made
// from levels and durations, handed to the meter frame by frame as the audio intake hands them.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/AnalysisBuffer.h"

using LoudnessChannel = std::vector<int16_t>;

// A sine of `hz` whose peak lies `dbfs` below full scale, `seconds` long, appended to the channel.
void AppendSine(LoudnessChannel& channel, double hz, double dbfs, double seconds);
// Pink noise (white noise through a -3 dB/octave filter) whose RMS lies `rmsDbfs` below the RMS of a
// full-scale sine, `seconds` long. `seed` picks the noise; equal seeds give equal samples.
void AppendPinkNoise(LoudnessChannel& channel, double rmsDbfs, double seconds, uint32_t seed);
void AppendSilence(LoudnessChannel& channel, double seconds);

// Samples of frame n at 25 frames per second (1,920) or at 29.97 (1,602, 1,601, 1,602, 1,601, 1,602).
int LoudnessFrameSamples(bool ntsc, int64_t n);

// An analysis buffer with the intake's 16 channel arrays.
struct LoudnessTestBuffer
{
    LoudnessTestBuffer();

    // Channel numbers assigned to L, R, C, Ls, Rs, LFE; -1 leaves one out.
    void Assign(const std::array<int, 6>& channels);
    // Puts samples [from, from + count) of each given channel into the arrays (channel k of `channels`
    // into array k); a channel that ends earlier gets only what it has. Other arrays get count 0.
    void Load(const std::vector<LoudnessChannel>& channels, size_t from, int count, int64_t frameNumber);

    std::unique_ptr<AnalysisBuffer> buffer;
};
