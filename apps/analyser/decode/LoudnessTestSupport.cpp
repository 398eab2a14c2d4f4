/*
 * Builds 16-bit test signals at 48 kHz and hands them out a frame at a time. The append functions
 * turn seconds into a rounded sample count and add to the end of a channel, so consecutive calls
 * form one longer signal. Load then copies a window of those channels into the analysis buffer; it
 * keeps no position, so the caller moves the start on by each frame's sample count.
 */
#include "decode/LoudnessTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Clamping holds a full-scale peak of 32768 at 32767; a bare cast would wrap it to -32768.
int16_t Quantise(double v)
{
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

} // namespace

void AppendSine(LoudnessChannel& channel, double hz, double dbfs, double seconds)
{
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    const size_t n = static_cast<size_t>(std::lround(seconds * kRate));
    const size_t start = channel.size();
    channel.reserve(start + n);
    for (size_t i = 0; i < n; ++i)
        channel.push_back(Quantise(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate)));
}

void AppendPinkNoise(LoudnessChannel& channel, double rmsDbfs, double seconds, uint32_t seed)
{
    const size_t n = static_cast<size_t>(std::lround(seconds * kRate));
    std::mt19937 gen(seed);
    // Paul Kellet's refined pink filter over uniform white noise.
    std::vector<double> pink(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double sumSquares = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // Scales the raw 32-bit output to [-1, 1); a standard distribution may differ between
        // libraries and so change the samples of a seed.
        const double white = static_cast<double>(gen()) / 4294967296.0 * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        // Reads b6 before the update below, so that term comes from the previous white sample.
        pink[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        sumSquares += pink[i] * pink[i];
    }
    const double rms = n > 0 ? std::sqrt(sumSquares / static_cast<double>(n)) : 1.0;
    // A full-scale sine has an RMS of about 23170, so -20 dB gives a target of about 2317.
    const double target = 32768.0 / std::sqrt(2.0) * std::pow(10.0, rmsDbfs / 20.0);
    channel.reserve(channel.size() + n);
    for (size_t i = 0; i < n; ++i)
        channel.push_back(Quantise(pink[i] * target / rms));
}

void AppendSilence(LoudnessChannel& channel, double seconds)
{
    channel.resize(channel.size() + static_cast<size_t>(std::lround(seconds * kRate)), 0);
}

int LoudnessFrameSamples(bool ntsc, int64_t n)
{
    if (!ntsc)
        return 1920;
    // Five frames hold 8008 samples, which averages 1601.6 per frame at 30000/1001 frames per
    // second.
    return n % 5 == 1 || n % 5 == 3 ? 1601 : 1602;
}

LoudnessTestBuffer::LoudnessTestBuffer() : buffer(std::make_unique<AnalysisBuffer>())
{
    buffer->audio_capacity = kAudioCapacitySamples;
    for (auto& a : buffer->audio)
        a = std::make_unique<int16_t[]>(kAudioCapacitySamples);
    Assign({0, 1, -1, -1, -1, -1});
}

void LoudnessTestBuffer::Assign(const std::array<int, 6>& channels)
{
    std::copy(channels.begin(), channels.end(), buffer->stream_mirror.loudness_channels);
}

void LoudnessTestBuffer::Load(const std::vector<LoudnessChannel>& channels, size_t from, int count, int64_t frameNumber)
{
    AnalysisBuffer& b = *buffer;
    b.frame_number = frameNumber;
    for (int c = 0; c < kAudioChannels; ++c)
    {
        int n = 0;
        // Tested before the unsigned subtraction below, which would wrap for a start past the
        // channel's end.
        if (c < static_cast<int>(channels.size()) && from < channels[static_cast<size_t>(c)].size())
        {
            const LoudnessChannel& ch = channels[static_cast<size_t>(c)];
            n = static_cast<int>(std::min<size_t>({static_cast<size_t>(count), ch.size() - from,
                                                   static_cast<size_t>(b.audio_capacity)}));
            std::copy(ch.begin() + static_cast<std::ptrdiff_t>(from), ch.begin() + static_cast<std::ptrdiff_t>(from) + n,
                      b.audio[c].get());
        }
        // Samples of an earlier load stay in the array, so only this count tells how many belong
        // to the frame.
        b.audio_counts[c] = static_cast<int16_t>(n);
    }
}
