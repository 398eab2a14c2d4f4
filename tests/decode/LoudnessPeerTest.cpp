// The loudness meter against libebur128, an independent implementation of ITU-R BS.1770 and EBU
// R 128, on the EBU Tech 3341 and Tech 3342 test signals made here from the levels and durations those
// documents give, on a 5.1 programme of pink-noise bursts and on a mono assignment. Both get the same
// 16-bit samples, the meter frame by frame as the audio intake hands them over.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Ebur128Peer.h"
#include "TestScale.h"
#include "decode/LoudnessMeter.h"
#include "decode/LoudnessTestSupport.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<int, 6> kStereo = {0, 1, -1, -1, -1, -1};
constexpr std::array<int, 6> kFiveOne = {0, 1, 2, 4, 5, 3}; // L R C Ls Rs LFE on 0 1 2 4 5 3

using Segments = std::vector<std::pair<double, double>>; // level in dBFS, seconds

// A 1 kHz sine on L and R, at each level for its duration.
std::vector<LoudnessChannel> StereoSine(const Segments& segments)
{
    std::vector<LoudnessChannel> ch(2);
    for (auto& c : ch)
        for (const auto& [level, seconds] : segments)
            AppendSine(c, 1000.0, level, seconds);
    return ch;
}

// Tech 3341 case 6: a 1 kHz sine on five channels, L and R at -28, C at -24, Ls and Rs at -30 dBFS.
std::vector<LoudnessChannel> FiveChannelSine()
{
    std::vector<LoudnessChannel> ch(6);
    const double levels[6] = {-28, -28, -24, 0, -30, -30};
    for (int c = 0; c < 6; ++c)
    {
        if (c == 3)
            AppendSilence(ch[3], 20.0);
        else
            AppendSine(ch[static_cast<size_t>(c)], 1000.0, levels[c], 20.0);
    }
    return ch;
}

// Pink-noise bursts at changing levels on every channel of a 5.1 programme (each channel its own
// noise), with pauses, and loud noise on the LFE channel, which must not count.
std::vector<LoudnessChannel> PinkBursts(int channels, double seconds)
{
    const double levels[] = {-24, -31, -18, -27, -45, -22, -35, -20, -29, -26};
    std::vector<LoudnessChannel> ch(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        int burst = 0;
        for (double t = 0; t < seconds; t += 2.5, ++burst)
        {
            if (c == 3 && channels == 6)
                AppendPinkNoise(ch[3], -3.0, 2.5, 1000u + static_cast<uint32_t>(burst));
            else if (burst % 4 == 3)
                AppendSilence(ch[static_cast<size_t>(c)], 2.5);
            else
                AppendPinkNoise(ch[static_cast<size_t>(c)], levels[(burst + c) % 10] - (c >= 4 ? 3 : 0), 2.5,
                                static_cast<uint32_t>(burst * 16 + c + 1));
        }
    }
    return ch;
}

struct PeerCase
{
    const char* name;
    std::array<int, 6> assignment;
    std::function<std::vector<LoudnessChannel>()> make;
    bool ntsc;             // the 29.97 cadence of 1,602 and 1,601 samples
    double integrated;     // the published expected value, or kNone
    double shortTerm;      // the published constant short-term value once the window is full, or kNone
    double momentary;      // likewise for the momentary value
    double range;          // the published loudness range, or kNone; then LRA is compared with the peer
    double rangeTolerance;
    bool sanitized;        // runs under a sanitizer too (the longest signals run in the release build only)
};

struct Mismatch
{
    int count = 0;
    std::string first;
    void Note(const char* what, size_t step, double ours, double peer)
    {
        if (count++ == 0)
            first = std::string(what) + " at step " + std::to_string(step) + ": " + std::to_string(ours) + " against " +
                    std::to_string(peer);
    }
};

void CompareWithPeer(const PeerCase& c)
{
    SCOPED_TRACE(c.name);
    const std::vector<LoudnessChannel> ch = c.make();
    size_t total = 0;
    for (const auto& x : ch)
        total = std::max(total, x.size());
    const Ebur128Steps peer = RunEbur128(ch, c.assignment, total);

    LoudnessTestBuffer tb;
    tb.Assign(c.assignment);
    LoudnessMeter meter;
    double r[kLoudnessResults] = {};
    Mismatch m, s, i;
    size_t position = 0;
    for (int64_t f = 0; position < total; ++f)
    {
        const int n = LoudnessFrameSamples(c.ntsc, f);
        tb.Load(ch, position, n, f);
        if (meter.ResetValue() != tb.buffer->stream_mirror.loudness_restart)
            meter.Reset(*tb.buffer);
        meter.Process(r, *tb.buffer);
        const size_t before = position / 4800;
        position += static_cast<size_t>(n);
        if (position / 4800 == before || position / 4800 > peer.momentary.size())
            continue;
        const size_t k = position / 4800 - 1;
        // M once the 400 ms window is full, S once the 3 s one is; silence reads below -100 in both.
        if (k >= 3 && (peer.momentary[k] > -100 ? std::fabs(r[0] - peer.momentary[k]) > 0.1 : r[0] > -100))
            m.Note("M", k, r[0], peer.momentary[k]);
        if (k >= 29 && (peer.short_term[k] > -100 ? std::fabs(r[1] - peer.short_term[k]) > 0.1 : r[1] > -100))
            s.Note("S", k, r[1], peer.short_term[k]);
        if (peer.integrated[k] >= -70 ? std::fabs(r[2] - peer.integrated[k]) > 0.1 : r[2] != -70.0)
            i.Note("I", k, r[2], peer.integrated[k]);
        if (!std::isnan(c.shortTerm) && k >= 29)
        {
            EXPECT_NEAR(r[1], c.shortTerm, 0.1) << "step " << k;
        }
        if (!std::isnan(c.momentary) && k >= 3)
        {
            EXPECT_NEAR(r[0], c.momentary, 0.1) << "step " << k;
        }
    }
    EXPECT_EQ(m.count, 0) << m.first;
    EXPECT_EQ(s.count, 0) << s.first;
    EXPECT_EQ(i.count, 0) << i.first;
    EXPECT_NEAR(r[2], peer.integrated_end, 0.1);
    if (!std::isnan(c.integrated))
    {
        EXPECT_NEAR(r[2], c.integrated, 0.1);
    }
    if (!std::isnan(c.range))
    {
        EXPECT_NEAR(r[3], peer.range, 0.1);
        EXPECT_NEAR(r[3], c.range, c.rangeTolerance);
        EXPECT_NEAR(r[3], r[4] - r[5], 0.1001);
    }
}

const PeerCase kCases[] = {
    // EBU Tech 3341, minimum requirements.
    {"3341 case 1", kStereo, [] { return StereoSine({{-23, 20}}); }, false, -23.0, -23.0, -23.0, kNone, 0, true},
    {"3341 case 2", kStereo, [] { return StereoSine({{-33, 20}}); }, false, -33.0, -33.0, -33.0, kNone, 0, true},
    {"3341 case 3", kStereo, [] { return StereoSine({{-36, 10}, {-23, 60}, {-36, 10}}); }, false, -23.0, kNone, kNone,
     kNone, 0, false},
    {"3341 case 4", kStereo, [] { return StereoSine({{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}); }, false,
     -23.0, kNone, kNone, kNone, 0, false},
    {"3341 case 5", kStereo, [] { return StereoSine({{-26, 20}, {-20, 20.1}, {-26, 20}}); }, false, -23.0, kNone, kNone,
     kNone, 0, false},
    {"3341 case 6", kFiveOne, FiveChannelSine, false, -23.0, -23.0, -23.0, kNone, 0, true},
    {"3341 case 9",
     kStereo,
     [] {
         Segments s;
         for (int k = 0; k < 10; ++k)
         {
             s.push_back({-20, 1.34});
             s.push_back({-30, 1.66});
         }
         return StereoSine(s);
     },
     false, kNone, -23.0, kNone, kNone, 0, true},
    // EBU Tech 3342, loudness range.
    {"3342 case 1", kStereo, [] { return StereoSine({{-20, 20}, {-30, 20}}); }, false, kNone, kNone, kNone, 10, 1, true},
    {"3342 case 2", kStereo, [] { return StereoSine({{-20, 20}, {-15, 20}}); }, false, kNone, kNone, kNone, 5, 1, false},
    {"3342 case 3", kStereo, [] { return StereoSine({{-40, 20}, {-20, 20}}); }, false, kNone, kNone, kNone, 20, 1, false},
    {"3342 case 4", kStereo, [] { return StereoSine({{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}); }, false,
     kNone, kNone, kNone, 15, 1, false},
    // Programmes of pink noise, at 25 frames per second and with the 29.97 cadence.
    {"5.1 pink bursts", kFiveOne, [] { return PinkBursts(6, 40); }, false, kNone, kNone, kNone, kNone, 0, true},
    {"5.1 pink bursts at 29.97", kFiveOne, [] { return PinkBursts(6, 40); }, true, kNone, kNone, kNone, kNone, 0, false},
    {"mono", {0, 0, -1, -1, -1, -1}, [] { return PinkBursts(1, 30); }, true, kNone, kNone, kNone, kNone, 0, true},
};

std::vector<PeerCase> CasesOfThisBuild()
{
    std::vector<PeerCase> cases;
    for (const PeerCase& c : kCases)
        if (!kTestSanitized || c.sanitized)
            cases.push_back(c);
    return cases;
}

class LoudnessPeer : public testing::TestWithParam<PeerCase>
{
};

} // namespace

TEST_P(LoudnessPeer, AgreesWithLibebur128)
{
    CompareWithPeer(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudnessPeer, testing::ValuesIn(CasesOfThisBuild()),
                         [](const testing::TestParamInfo<PeerCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
