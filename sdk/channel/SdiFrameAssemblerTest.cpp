#include "channel/SdiFrameAssembler.h"

#include <gtest/gtest.h>

#include <functional>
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

// Runs the facade's loop over a stream cut into reads of the given sizes. When givesUp answers true
// after a step of an unfinished frame (a Start or a read), the call ends as a timeout would.
std::vector<std::vector<uint32_t>> Assemble(const std::vector<uint32_t>& stream, int ts,
                                            const std::vector<int>& cuts, int capacity,
                                            const std::function<bool()>& givesUp = [] { return false; })
{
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
                int steps = 0;
                const auto frames =
                    Assemble(s.words, ts, cuts, 4096, [&] { return ++steps % giveUpEvery == 0; });
                ASSERT_EQ(frames.size(), s.frames.size() - 1) << "ts " << ts << " every " << giveUpEvery;
                for (size_t i = 0; i < frames.size(); ++i)
                    EXPECT_EQ(frames[i], s.frames[i]) << "ts " << ts << " every " << giveUpEvery << " frame " << i;
            }
        }
    }
}

// Hostile streams: random words with markers anywhere, stamps among them. Whatever the stream, giving up
// at random moments must hand back exactly the frames the same reads give without giving up.
TEST(SdiFrameAssembler, RandomGiveUpsOnGarbageChangeNoFrame)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        const int ts = round % 3;
        std::vector<uint32_t> stream(50 + rng() % 400);
        const unsigned markerOdds = 2 + rng() % 20;
        for (uint32_t& w : stream)
            w = rng() % markerOdds == 0 ? (kMarker | (rng() << 18)) : (rng() & ~0x20000u);
        std::vector<int> cuts(1 + rng() % 8);
        for (int& c : cuts)
            c = 1 + static_cast<int>(rng() % 40);
        const int capacity = 8 + static_cast<int>(rng() % 300);
        const auto expected = Assemble(stream, ts, cuts, capacity);
        const unsigned odds = 2 + rng() % 4;
        const auto frames = Assemble(stream, ts, cuts, capacity, [&] { return rng() % odds == 0; });
        ASSERT_EQ(frames, expected) << "round " << round << " ts " << ts;
    }
}

// A FIFO clear or a new receive mode while a call waits makes the words it holds stale: whether the
// call then reads on or gives up, they must never be joined to what the FIFO brings afterwards.
TEST(SdiFrameAssembler, ResetDuringACallDropsTheWordsItHolds)
{
    const int ts = 1;
    const Stream before = MakeStream(3, ts, 5);
    const Stream after = MakeStream(3, ts, 6);
    // A frame start without its end, as a call holds it while it waits for more data.
    const std::vector<uint32_t> partial(before.words.begin(), before.words.begin() + ts + 4);
    for (bool giveUp : {false, true}) {
        for (bool newMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "give up " << giveUp << ", new mode " << newMode);
            SdiFrameAssembler a;
            ASSERT_EQ(a.Enable(true), KVAPI_OK);
            std::vector<uint32_t> buffer(4096);
            int count = 4096;
            bool complete = true;
            ASSERT_EQ(a.Start(buffer.data(), count, complete, ts), KVAPI_OK);
            std::copy(partial.begin(), partial.end(), buffer.begin());
            count = static_cast<int>(partial.size());
            ASSERT_EQ(a.Check(buffer.data(), 0, count, complete, ts), KVAPI_OK);
            ASSERT_FALSE(complete);
            ASSERT_EQ(count, static_cast<int>(partial.size()));
            if (newMode)
                ASSERT_EQ(a.Enable(true), KVAPI_OK);
            else
                a.ClearCarry();
            if (giveUp) {
                a.Keep(buffer.data(), count);
                count = 4096;
                ASSERT_EQ(a.Start(buffer.data(), count, complete, ts), KVAPI_OK);
                ASSERT_FALSE(complete);
            }
            const int position = count;
            std::copy(after.words.begin(), after.words.end(), buffer.begin() + position);
            count = position + static_cast<int>(after.words.size());
            ASSERT_EQ(a.Check(buffer.data(), position, count, complete, ts), KVAPI_OK);
            ASSERT_TRUE(complete);
            EXPECT_EQ(std::vector<uint32_t>(buffer.begin(), buffer.begin() + count), after.frames[0]);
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
