#include "channel/SdiFrameAssembler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr uint32_t kMarker = 0x3FFFF;

// A stream of compressed frames: per frame ts stamp words, a marker, then body words without markers.
struct Stream {
    std::vector<uint32_t> words;
    std::vector<std::vector<uint32_t>> frames; // each as ReadFrame hands it back (marker first)
};

Stream MakeStream(int frames, int ts, uint32_t seed)
{
    std::mt19937 rng(seed);
    Stream s;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < ts; ++i)
            s.words.push_back(0x1000u + static_cast<uint32_t>(f * 2 + i));
        std::vector<uint32_t> frame{kMarker | (static_cast<uint32_t>(f) << 18)};
        const int body = 5 + static_cast<int>(rng() % 40);
        for (int i = 0; i < body; ++i)
            frame.push_back(rng() & 0x3FFFE); // never a marker
        s.words.insert(s.words.end(), frame.begin(), frame.end());
        s.frames.push_back(frame);
    }
    return s;
}

// Runs the facade's loop over a stream cut into reads of the given sizes. With giveUpEvery > 0 every
// giveUpEvery-th step of an unfinished frame (a Start or a read) ends the call as a timeout would.
std::vector<std::vector<uint32_t>> Assemble(const std::vector<uint32_t>& stream, int ts,
                                            const std::vector<int>& cuts, int capacity, int giveUpEvery = 0)
{
    int steps = 0;
    auto givesUp = [&] { return giveUpEvery > 0 && ++steps % giveUpEvery == 0; };
    SdiFrameAssembler a;
    EXPECT_EQ(a.Enable(true), KVAPI_OK);
    std::vector<std::vector<uint32_t>> out;
    std::vector<uint32_t> buffer(static_cast<size_t>(capacity));
    size_t pos = 0, cut = 0;
    for (;;) {
        bool complete = false;
        int count = capacity;
        if (a.Start(buffer.data(), count, complete, ts) != KVAPI_OK)
            return out;
        if (!complete && pos >= stream.size())
            return out;
        if (!complete && givesUp()) {
            a.Keep(buffer.data(), count);
            continue;
        }
        bool gaveUp = false;
        while (!complete && pos < stream.size()) {
            const int position = count;
            int chunk = std::min(capacity - count, cuts[cut++ % cuts.size()]);
            chunk = std::min<int>(chunk, static_cast<int>(stream.size() - pos));
            if (chunk <= 0)
                return out;
            std::copy_n(stream.begin() + static_cast<long>(pos), chunk, buffer.begin() + position);
            pos += static_cast<size_t>(chunk);
            count = position + chunk;
            if (a.Check(buffer.data(), position, count, complete, ts) != KVAPI_OK)
                return out;
            if (!complete && givesUp()) {
                a.Keep(buffer.data(), count);
                gaveUp = true;
                break;
            }
        }
        if (gaveUp)
            continue;
        if (complete)
            out.emplace_back(buffer.begin(), buffer.begin() + count);
    }
    return out;
}

} // namespace

TEST(SdiFrameAssembler, FindsFramesBetweenMarkersWithTheirStamps)
{
    struct Row {
        std::vector<uint32_t> data;
        int ts;
        int start, end;
    };
    const Row rows[] = {
        {{7, kMarker, 1, 2, kMarker, 3}, 0, 1, 4},
        {{9, kMarker, 1, 2, 9, kMarker}, 1, 0, 5},
        {{9, 9, kMarker, 1, 9, 9, kMarker}, 2, 0, 6},
        // A marker in the first word, and with two stamps also in the second, has no room for its
        // stamps: the start is the next marker, and no start lies before the data.
        {{kMarker, 9, kMarker, 1, 9, 9, kMarker}, 2, 0, 6},
        {{9, kMarker, 9, 9, kMarker, 5, 9, 9, kMarker}, 2, 2, 8},
        {{kMarker, 1, 2}, 0, 0, -1},
        {{1, 2, 3}, 1, -1, -1},
    };
    for (const Row& row : rows) {
        int start = 0, end = 0;
        SdiFrameAssembler::FindFrame(row.data.data(), 0, static_cast<int>(row.data.size()), 0, false, row.ts, start,
                                     end);
        EXPECT_EQ(start, row.start);
        EXPECT_EQ(end, row.end);
        EXPECT_GE(start, -1);
    }
}

TEST(SdiFrameAssembler, ReassemblesEveryFrameForAnyCutAndStampCount)
{
    for (int ts : {0, 1, 2}) {
        const Stream s = MakeStream(30, ts, 7u + static_cast<uint32_t>(ts));
        for (const std::vector<int>& cuts : {std::vector<int>{1}, {3, 17}, {64}, {1000}}) {
            const auto frames = Assemble(s.words, ts, cuts, 4096);
            // The last frame has no following marker, so it never completes.
            ASSERT_EQ(frames.size(), s.frames.size() - 1) << "ts " << ts;
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(frames[i], s.frames[i]) << "ts " << ts << " frame " << i;
        }
    }
}

// A call that times out in the middle of a frame, or with only possible stamps read, hands its words
// back: the next call finishes that frame, and no frame is lost or torn.
TEST(SdiFrameAssembler, ACallGivingUpMidFrameLosesNothing)
{
    for (int ts : {0, 1, 2}) {
        const Stream s = MakeStream(30, ts, 11u + static_cast<uint32_t>(ts));
        for (const std::vector<int>& cuts : {std::vector<int>{1}, {3, 17}, {7}}) {
            for (int giveUpEvery : {2, 3, 5}) {
                const auto frames = Assemble(s.words, ts, cuts, 4096, giveUpEvery);
                ASSERT_EQ(frames.size(), s.frames.size() - 1) << "ts " << ts << " every " << giveUpEvery;
                for (size_t i = 0; i < frames.size(); ++i)
                    EXPECT_EQ(frames[i], s.frames[i]) << "ts " << ts << " every " << giveUpEvery << " frame " << i;
            }
        }
    }
}

TEST(SdiFrameAssembler, FrameLongerThanTheBufferIsRefused)
{
    const Stream s = MakeStream(4, 1, 3);
    SdiFrameAssembler a;
    ASSERT_EQ(a.Enable(true), KVAPI_OK);
    std::vector<uint32_t> buffer(s.words.begin(), s.words.end());
    int count = static_cast<int>(buffer.size());
    bool complete = false;
    ASSERT_EQ(a.Check(buffer.data(), 0, count, complete, 1), KVAPI_OK);
    ASSERT_TRUE(complete);
    // The carry now holds frames 1.. ; a two-word buffer cannot take frame 1.
    std::vector<uint32_t> small(2);
    int capacity = 2;
    EXPECT_EQ(a.Start(small.data(), capacity, complete, 1), KVAPI_E_BUF_TOO_SMALL);
}

TEST(SdiFrameAssembler, StartWithoutEndMovesToTheHead)
{
    SdiFrameAssembler a;
    ASSERT_EQ(a.Enable(true), KVAPI_OK);
    std::vector<uint32_t> buffer = {1, 2, 3, kMarker, 4};
    int count = 5;
    bool complete = true;
    ASSERT_EQ(a.Check(buffer.data(), 0, count, complete, 2), KVAPI_OK);
    EXPECT_FALSE(complete);
    EXPECT_EQ(count, 4); // stamps and marker moved to the head, waiting for the end
    EXPECT_EQ(buffer[0], 2u);
    EXPECT_EQ(buffer[2], kMarker);
}
