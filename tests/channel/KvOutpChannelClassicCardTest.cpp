// The output facade on the simulated classic ASI/SDI card: modes, the TS rate in the card's register,
// FIFO sizes, writes drained in order at the port's rate, hold, detach after the FIFO ran empty, and
// fail-safe, in stepped card time.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>

#include <kvapi/KvChannelDefs.h>
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvOutpChannel.h>

#include "ClassicCardTestSupport.h"
#include "channel/AsiSdiOutpChannel.h"
#include "channel/ChannelEvents.h"
#include "channel/ChannelMakers.h"
#include "device/IDevice.h"
#include "device/KvEventWatcher.h"
#include "mod/KvDvbC2Pars.h"
#include "mod/KvDvbT2Pars.h"
#include "mod/ModParSet.h"
#include "mod/ModStdRecords.h"

namespace {

constexpr int kFnWrite = 3111;
// Counted from 1, as AttachToPort and TxReg want it; Fifos().TxBytes counts from 0 and so gets
// kOut - 1.
constexpr int kOut = 3;  // the output with rate controls

// Test bytes whose place in the stream can be told. The i * 7 term alone repeats every 256 bytes,
// so i >> 8 shifts each block by one: with seed 3, byte 0 is 3, byte 1 is 10 and byte 256 is 4. A
// lost or swapped block therefore shows in a compare; the whole pattern repeats after 65,536
// bytes.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
}

// The bytes in a 4-byte aligned buffer, as the channel's writes want them.
WordBuffer Filled(const std::vector<uint8_t>& bytes)
{
    // The buffer's storage is whole 32-bit words, rounded up, which gives the alignment. Tests
    // that want a misaligned pointer add 1 to Data().
    WordBuffer buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.Data());
    return buffer;
}

class KvOutpChannelClassicCardTest : public ClassicCardTest {
protected:
    // A full attach that accepts plain KVAPI_OK and nothing else. While fail-safe is on somewhere
    // on the card, attach answers KVAPI_OK_FAILSAFE, so such a test has to call AttachToPort
    // itself. A failed ASSERT here ends this helper, not the test that called it.
    void Attach(KvOutpChannel& out, int port = kOut)
    {
        ASSERT_EQ(out.AttachToPort(&m_Device, port, false), KVAPI_OK);
    }
};

TEST_F(KvOutpChannelClassicCardTest, TxModesAndGenlock)
{
    KvOutpChannel out;
    Attach(out);
    EXPECT_EQ(out.SetTxMode(0x16, 0), KVAPI_E_INVALID_MODE);
    EXPECT_NE(out.SetTxMode(0x1300, 0), KVAPI_OK);
    // GenlockReferenceRules sets this same mode with success after it has put the port on SDI. No
    // step here does that, so the answer is about the stream format, not about an unknown mode.
    EXPECT_EQ(out.SetTxMode(0x1100, 0), KVAPI_E_INVALID_STREAMFMT);
    EXPECT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    int mode = -1, stuff = -1;
    ASSERT_EQ(out.GetTxMode(mode, stuff), KVAPI_OK);
    // Just the low five bits are compared, so other bits in the mode read back do not matter here.
    // 17 is 0x11 and fits in them.
    EXPECT_EQ(mode & 0x1F, 17);
}

TEST_F(KvOutpChannelClassicCardTest, TsRateRoundTripsThroughTheCardsRegister)
{
    // m_Top is the highest rate accepted for the packet length: 216,000,000 * 188 / m_Length,
    // rounded to nearest. For 204 bytes that is 199,058,823.53, so 199,058,824 is accepted.
    // m_TopBack is what reads back after the register has been capped, here one less.
    struct Row {
        int m_Mode;
        int m_Length;
        int m_Top;
        int m_TopBack;
    };
    const Row rows[] = {{17, 188, 216000000, 216000000}, {18, 192, 211500000, 211500000},
                        {19, 204, 199058824, 199058823}};
    KvOutpChannel out;
    Attach(out);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Length);
        // The rate is kept across a mode change: one the new packet length cannot carry would fail it.
        ASSERT_EQ(out.SetTsRateBps(1000000), KVAPI_OK);
        const KVAPI_RESULT set = out.SetTxMode(row.m_Mode, 0);
        if (row.m_Length == 192) {
            // 192-byte packets only on the one card type that has them.
            EXPECT_EQ(set, KVAPI_E_INVALID_MODE);
            continue;
        }
        ASSERT_EQ(set, KVAPI_OK);
        // The top rate has to come last: the check after this loop expects the register to be
        // still at its cap when a higher rate is refused.
        for (int rate : {1, 10000000, row.m_Top}) {
            SCOPED_TRACE(rate);
            ASSERT_EQ(out.SetTsRateBps(rate), KVAPI_OK);
            // The register holds the rate as a share of the link clock, rounded to nearest.
            const unsigned __int128 r = static_cast<unsigned __int128>(rate);
            // Twice the register value is worked out first, so that adding 1 and halving rounds to
            // nearest. For 188 bytes a rate of 1 gives 16777216 / 421875 = 39, then 40 / 2 = 20.
            // The other factor is the same scale times 204 / 188, because a longer packet takes
            // more of the link for the same rate; there a rate of 1 gives 43, then 22.
            const unsigned __int128 twice = row.m_Length == 188 ? (r << 24) / 421875 : r * 0x11000000u / 6609375;
            uint64_t reg = static_cast<uint64_t>((twice + 1) / 2);
            // At 216,000,000 and 188 bytes the rounded value is 2^32, one more than 32 bits hold,
            // so the expected value is capped at 0xFFFFFFFF.
            reg = std::min<uint64_t>(reg, 0xFFFFFFFFu);
            EXPECT_EQ(TxReg(kOut, 12), reg);
            int back = 0;
            ASSERT_EQ(out.GetTsRateBps(back), KVAPI_OK);
            EXPECT_EQ(back, rate == row.m_Top ? row.m_TopBack : rate);
        }
        EXPECT_NE(out.SetTsRateBps(row.m_Top + 1), KVAPI_OK);
        EXPECT_EQ(TxReg(kOut, 12), 0xFFFFFFFFu) << "a refused rate changes nothing";
    }
    // A mode change keeps the internal rate.
    ASSERT_EQ(out.SetTsRateBps(10000000), KVAPI_OK);
    // The port comes from 204-byte packets, so the register's scale changes with the mode. A value
    // left from before would stand for about 10.85 Mbit/s at 188 bytes, and keeping the rate means
    // writing the register anew.
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    int back = 0;
    ASSERT_EQ(out.GetTsRateBps(back), KVAPI_OK);
    EXPECT_EQ(back, 10000000);
}

TEST_F(KvOutpChannelClassicCardTest, RatioAndRateGeneratorReachTheCard)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    // The ratio calls below are made with the port's rate source set to the external ratio; the
    // other rate tests leave the source alone.
    ASSERT_EQ(out.SetIoConfig(KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_EXTRATIO, -1), KVAPI_OK);
    EXPECT_EQ(out.SetTsRateRatio(9, 1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(out.SetTsRateRatio(1, 0), KVAPI_E_INVALID_ARG);
    ASSERT_EQ(out.SetTsRateRatio(1, 2), KVAPI_OK);
    // Both registers must be non-zero, or the product check below would also pass with two zeros.
    EXPECT_NE(TxReg(kOut, 44), 0u);
    EXPECT_NE(TxReg(kOut, 12), 0u);
    // The pair is the ratio of the byte clock: TX 12 / TX 44 = 1 / (8 x 2), the denominator's top bit set.
    EXPECT_EQ(uint64_t{TxReg(kOut, 12)} * 16, uint64_t{TxReg(kOut, 44)});
    // The top bit puts the denominator at 2^31 or more, so with the factor of 16 the numerator is
    // at least 2^27 and the ratio keeps its precision.
    EXPECT_NE(TxReg(kOut, 44) & 0x80000000u, 0u);
}

TEST_F(KvOutpChannelClassicCardTest, FifoSizes)
{
    KvOutpChannel out;
    Attach(out);
    int max = 0;
    ASSERT_EQ(out.GetFifoSizeMax(max), KVAPI_OK);
    EXPECT_EQ(max, 16 << 20);
    // Three sizes are refused: 8, 1000 and one 16 bytes past the maximum. The register still shows
    // the maximum after them, so a refused size leaves the old one in force, and a fresh attach
    // starts with the largest FIFO.
    EXPECT_EQ(out.SetFifoSize(8), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(out.SetFifoSize(1000), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(out.SetFifoSize(max + 16), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(TxReg(kOut, 20), static_cast<uint32_t>(max));
    ASSERT_EQ(out.SetFifoSize(4096), KVAPI_OK);
    EXPECT_EQ(TxReg(kOut, 20), 4096u);
}

TEST_F(KvOutpChannelClassicCardTest, WritesDrainInOrderAtTheRate)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    ASSERT_EQ(out.SetTsRateBps(10000000), KVAPI_OK);
    const std::vector<uint8_t> data = Pattern(100000, 3);
    WordBuffer buffer = Filled(data);

    // Before the transmit control has been set the port is idle and refuses data, even from a good
    // buffer. Hold is enough to let writes in.
    EXPECT_EQ(out.Write(buffer.Data(), 1000), KVAPI_E_IDLE);
    ASSERT_EQ(out.SetTxControl(KVAPI_TXCTRL_HOLD), KVAPI_OK);
    // From here the trace counts the write requests that reach the driver. An empty write succeeds
    // without one, and the refused ones must be stopped before the driver too.
    m_Card->ClearTrace();
    EXPECT_EQ(out.Write(buffer.Data(), 0), KVAPI_OK);
    EXPECT_EQ(CountRequests(kFnWrite), 0);
    EXPECT_EQ(out.Write(buffer.Data() + 1, 4), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(out.Write(buffer.Data(), 6), KVAPI_E_INVALID_BUF);
    // -4 is a multiple of four, so it is the sign that is refused, with a different answer from
    // the 6 bytes above.
    EXPECT_EQ(out.Write(buffer.Data(), -4), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(CountRequests(kFnWrite), 0);

    // On hold the FIFO keeps what is written.
    ASSERT_EQ(out.Write(buffer.Data(), static_cast<int>(data.size())), KVAPI_OK);
    // At 10 Mbit/s, 50 ms would carry 62,500 bytes. A load that still equals the full 100,000
    // shows that hold stops the drain altogether.
    StepMs(50);
    int load = 0;
    ASSERT_EQ(out.GetFifoLoad(load), KVAPI_OK);
    EXPECT_EQ(load, static_cast<int>(data.size()));
    EXPECT_TRUE(Fifos().TxBytes(kOut - 1).empty());

    // Sending: 10 Mbit/s is 50,000 bytes in 40 ms, the first ones first.
    ASSERT_EQ(out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    StepMs(0);
    StepMs(40);
    std::vector<uint8_t> sent = Fifos().TxBytes(kOut - 1);
    EXPECT_EQ(sent.size(), 50000u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), data.begin()));
    int status = 0, latched = 0;
    ASSERT_EQ(out.GetFlags(status, latched), KVAPI_OK);
    // Half of the data is still in the FIFO, so the flag that later tells of a dry FIFO must not
    // be latched yet.
    EXPECT_EQ(latched & 2, 0);

    // The rest drains; then the FIFO runs dry.
    StepMs(60);
    // TxBytes gives everything sent so far, not just what is new since the last call, so the
    // result is compared with the whole of data. The last 50,000 bytes need 40 of these 60 ms,
    // which leaves 20 ms with an empty FIFO to latch the flag.
    sent = Fifos().TxBytes(kOut - 1);
    EXPECT_EQ(sent, data);
    ASSERT_EQ(out.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 2);
    ASSERT_EQ(out.ClearFlags(2), KVAPI_OK);
    ASSERT_EQ(out.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 0);
}

TEST_F(KvOutpChannelClassicCardTest, AWriteToAFullFifoWaitsForRoomWhileSending)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    ASSERT_EQ(out.SetTsRateBps(8000000), KVAPI_OK);  // 1,000 bytes a millisecond
    // 20,000 bytes do not fit into 4,096, so at least 15,904 must drain before the write can
    // return, some 16 ms of card time at this rate.
    ASSERT_EQ(out.SetFifoSize(4096), KVAPI_OK);
    ASSERT_EQ(out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    const std::vector<uint8_t> data = Pattern(20000, 9);
    WordBuffer buffer = Filled(data);
    std::atomic<bool> done{false};
    // Starts as an error, so a result that was not stored cannot pass for success.
    std::atomic<KVAPI_RESULT> written{KVAPI_E_INTERNAL};
    // The write blocks until there is room, so it gets its own thread while this one steps the
    // card. The channel's own sleeps advance the same clock.
    std::thread writer([&] {
        written = out.Write(buffer.Data(), static_cast<int>(data.size()));
        done = true;
    });
    for (int i = 0; i < 10000 && !done; ++i) {
        StepMs(1);
        std::this_thread::yield();
    }
    writer.join();
    // At most a full FIFO of 4,096 bytes is left when the write returns. That takes about 4.1 ms,
    // so the 10 ms below are enough.
    EXPECT_EQ(written.load(), KVAPI_OK);
    // Whatever is left drains, whole and in order.
    StepMs(10);
    EXPECT_EQ(Fifos().TxBytes(kOut - 1), data);
}

TEST_F(KvOutpChannelClassicCardTest, DetachWaitsUntilSent)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    ASSERT_EQ(out.SetTsRateBps(10000000), KVAPI_OK);
    ASSERT_EQ(out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    const std::vector<uint8_t> data = Pattern(200000, 1);
    WordBuffer buffer = Filled(data);
    ASSERT_EQ(out.Write(buffer.Data(), static_cast<int>(data.size())), KVAPI_OK);
    const int64_t start = Now();
    // No StepMs is needed here: the detach waits in channel time, and each of its sleeps steps the
    // card, which drains the FIFO.
    ASSERT_EQ(out.Detach(KVAPI_WAIT_UNTIL_SENT), KVAPI_OK);
    // All but what sits below the empty level went out, at the rate.
    const std::vector<uint8_t> sent = Fifos().TxBytes(kOut - 1);
    // Up to 204 bytes may stay behind, so the content check covers just the bytes that were sent.
    EXPECT_GE(sent.size(), data.size() - 204);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), data.begin()));
    // Bytes become card ticks at 54 MHz: 200,000 * 8 * 54,000,000 / 10,000,000 = 8,640,000, or 160
    // ms. The cast comes first because the product does not fit into 32 bits.
    EXPECT_GE(Now() - start, static_cast<int64_t>(sent.size()) * 8 * 54000000 / 10000000);

    // On an idle port nothing drains, and the detach does not wait for it.
    KvOutpChannel idle;
    Attach(idle);
    // Hold lets the write in but sends nothing, so a detach that waited for an empty FIFO would
    // have nothing to wait for.
    ASSERT_EQ(idle.SetTxControl(KVAPI_TXCTRL_HOLD), KVAPI_OK);
    ASSERT_EQ(idle.Write(buffer.Data(), 4096), KVAPI_OK);
    EXPECT_EQ(idle.Detach(KVAPI_WAIT_UNTIL_SENT), KVAPI_OK);
}

TEST_F(KvOutpChannelClassicCardTest, FailsafeOnTheCard)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetIoConfig(KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE, -1), KVAPI_OK);
    // 119 is stored more coarsely and reads back as 100. The later step of 150 ms is longer than
    // either value, so the test does not hang on the rounding.
    ASSERT_EQ(out.SetFailsafeConfig(true, 119), KVAPI_OK);
    bool enable = false;
    int timeout = 0;
    ASSERT_EQ(out.GetFailsafeConfig(enable, timeout), KVAPI_OK);
    EXPECT_TRUE(enable);
    EXPECT_EQ(timeout, 100);
    bool alive = false;
    ASSERT_EQ(out.SetFailsafeAlive(), KVAPI_OK);
    ASSERT_EQ(out.GetFailsafeAlive(alive), KVAPI_OK);
    EXPECT_TRUE(alive);
    // The watchdog runs on the card's clock, as SetUp arranged, so this step lets it expire
    // without a real wait.
    StepMs(150);
    ASSERT_EQ(out.GetFailsafeAlive(alive), KVAPI_OK);
    EXPECT_FALSE(alive);
    // Fail-safe is left switched on. The detach does not clear it, and the two attaches below
    // depend on that.
    ASSERT_EQ(out.Detach(0), KVAPI_OK);

    // Fail-safe on somewhere on the card is told at every attach.
    KvOutpChannel again;
    // Attach() would fail here, since it wants plain KVAPI_OK.
    EXPECT_EQ(again.AttachToPort(&m_Device, kOut, false), KVAPI_OK_FAILSAFE);
    KvInpChannel in;
    EXPECT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK_FAILSAFE);
}

TEST_F(KvOutpChannelClassicCardTest, OneWriterWhileOthersReadAndSetTheRate)
{
    KvOutpChannel out;
    Attach(out);
    ASSERT_EQ(out.SetTxMode(17, 0), KVAPI_OK);
    ASSERT_EQ(out.SetTsRateBps(20000000), KVAPI_OK);
    ASSERT_EQ(out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    // The three threads read the load, read the flags and set the rate again to the value it
    // already has. None of this may disturb the stream. Each also steps the card, so data drains
    // while the writer is still adding to it.
    for (int t = 0; t < 3; ++t) {
        others.emplace_back([&, t] {
            while (!stop) {
                int a = 0, b = 0;
                if (t == 0)
                    out.GetFifoLoad(a);
                else if (t == 1)
                    out.GetFlags(a, b);
                else
                    out.SetTsRateBps(20000000);
                StepMs(1);
            }
        });
    }
    // 64 KiB is exactly one period of Pattern, so the eight copies are alike and join without a
    // break. Their number is proved by the length check, their content by the compare of each
    // copy.
    const std::vector<uint8_t> data = Pattern(64 * 1024, 5);
    WordBuffer buffer = Filled(data);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(out.Write(buffer.Data(), static_cast<int>(data.size())), KVAPI_OK);
    stop = true;
    for (std::thread& t : others)
        t.join();
    // 524,288 bytes at 20 Mbit/s, or 2,500 a millisecond, need about 210 ms, so 500 ms empties the
    // FIFO even if nothing has drained yet.
    StepMs(500);
    const std::vector<uint8_t> sent = Fifos().TxBytes(kOut - 1);
    ASSERT_EQ(sent.size(), 8 * data.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::equal(data.begin(), data.end(), sent.begin() + static_cast<ptrdiff_t>(i * data.size())));
}

// The record forms of SetModControl, and the other operations that take the modulator's records,
// reach the implementation's overload of the same record kind; an implementation without a
// modulator answers not supported, a detached facade not attached, and after a device event the
// event's answer, with nothing forwarded. The modulator's channel lives above the channel layer: a
// stand-in in the ASI row shows the forwarding.
class RecordingModChannel : public AsiSdiOutpChannel {
public:
    // The facade has this object made through the maker during attach and does not hand it out, so
    // the constructor leaves its address in s_Last for the test.
    explicit RecordingModChannel(int port) : AsiSdiOutpChannel(port) { s_Last = this; }
    using AsiSdiOutpChannel::SetModControl;
    // The kind of the last call that got through, or -1 for none. Each overload stores a number of
    // its own, which the test's rows repeat.
    static inline std::atomic<int> s_Kind{-1};
    static inline std::atomic<RecordingModChannel*> s_Last{nullptr};
    KVAPI_RESULT SetModControl(const ModIsdbtPars&) override { return Got(12); }
    KVAPI_RESULT SetModControl(const ModIsdbs3Pars&) override { return Got(70); }
    KVAPI_RESULT SetModControl(const ModIsdbsPars&) override { return Got(13); }
    KVAPI_RESULT SetModControl(const ModIqPars&) override { return Got(15); }
    KVAPI_RESULT SetModControl(const KvDvbT2Pars&) override { return Got(11); }
    KVAPI_RESULT SetModControl(const ModType37Pars&) override { return Got(37); }
    KVAPI_RESULT SetModControl(const CidPars&) override { return Got(1000); }
    KVAPI_RESULT SetModControl(const KvDvbC2Pars&) override { return Got(52); }
    KVAPI_RESULT SetModControl(const ModCmmbPars&) override { return Got(50); }
    // This and the next two also check an argument: a wrong one stores -2, which matches no row.
    // So a forwarded call with a lost argument fails as well.
    KVAPI_RESULT SetChannelModelling(bool enable, const ChannelModel&) override { return Got(enable ? 2001 : -2); }
    KVAPI_RESULT SetCustomRollOff(bool, const std::vector<CustomRollOffEntry>& c) override
    {
        return Got(c.size() == 3 ? 2002 : -2);
    }
    // The tag's twelfth character is looked at, which shows that the text arrived to its end: in
    // TAG-OF-12CHR index 11 is the R.
    KVAPI_RESULT SetModParsTag(const char* tag) override { return Got(tag[11] == 'R' ? 2003 : -2); }

private:
    static KVAPI_RESULT Got(int kind)
    {
        s_Kind = kind;
        return KVAPI_OK;
    }
};

TEST_F(KvOutpChannelClassicCardTest, ModulatorRecordsReachTheirOwnOverload)
{
    const auto isdbt = std::make_unique<ModIsdbtPars>();
    const auto isdbs3 = std::make_unique<ModIsdbs3Pars>();
    const auto isdbs = std::make_unique<ModIsdbsPars>();
    const auto iq = std::make_unique<ModIqPars>();
    const auto t2 = std::make_unique<KvDvbT2Pars>();
    const auto t37 = std::make_unique<ModType37Pars>();
    const auto cid = std::make_unique<CidPars>();
    const auto c2 = std::make_unique<KvDvbC2Pars>();
    const auto cmmb = std::make_unique<ModCmmbPars>();
    const auto model = std::make_unique<ChannelModel>();
    const std::vector<CustomRollOffEntry> rollOff(3);
    struct Row {
        int kind;
        std::function<KVAPI_RESULT(KvOutpChannel&)> call;
    };
    const Row rows[] = {
        {12, [&](KvOutpChannel& o) { return o.SetModControl(*isdbt); }},
        {70, [&](KvOutpChannel& o) { return o.SetModControl(*isdbs3); }},
        {13, [&](KvOutpChannel& o) { return o.SetModControl(*isdbs); }},
        {15, [&](KvOutpChannel& o) { return o.SetModControl(*iq); }},
        {11, [&](KvOutpChannel& o) { return o.SetModControl(*t2); }},
        {37, [&](KvOutpChannel& o) { return o.SetModControl(*t37); }},
        {1000, [&](KvOutpChannel& o) { return o.SetModControl(*cid); }},
        {52, [&](KvOutpChannel& o) { return o.SetModControl(*c2); }},
        {50, [&](KvOutpChannel& o) { return o.SetModControl(*cmmb); }},
        {2001, [&](KvOutpChannel& o) { return o.SetChannelModelling(true, *model); }},
        {2002, [&](KvOutpChannel& o) { return o.SetCustomRollOff(true, rollOff); }},
        {2003, [&](KvOutpChannel& o) { return o.SetModParsTag("TAG-OF-12CHR"); }},
    };
    {
        KvOutpChannel out;
        Attach(out);
        for (const Row& row : rows)
            EXPECT_EQ(row.call(out), KVAPI_E_NOT_SUPPORTED) << row.kind;
        ASSERT_EQ(out.Detach(0), KVAPI_OK);
        for (const Row& row : rows)
            EXPECT_EQ(row.call(out), KVAPI_E_NOT_ATTACHED) << row.kind;
    }
    struct RestoreMaker {
        OutpChannelMaker classic = GetOutpChannelMaker(OutpChannelKind::AsiSdi);
        ~RestoreMaker() { SetOutpChannelMaker(OutpChannelKind::AsiSdi, classic); }
    } restore;
    SetOutpChannelMaker(OutpChannelKind::AsiSdi,
                        [](int port, const std::atomic<bool>*) -> OutpChannel* { return new RecordingModChannel(port); });
    {
        KvOutpChannel out;
        Attach(out);
        for (const Row& row : rows) {
            // Cleared for each row, so a call that is answered but not forwarded cannot pass on
            // the number of the row before.
            RecordingModChannel::s_Kind = -1;
            EXPECT_EQ(row.call(out), KVAPI_OK) << row.kind;
            EXPECT_EQ(RecordingModChannel::s_Kind, row.kind);
        }
        EXPECT_EQ(out.SetModParsTag(nullptr), KVAPI_E_INVALID_ARG);
        // The channel's own event callback, as the watcher would call it.
        EventArgs args{};
        args.m_Serial = m_Device.GetDevice()->Serial();
        // Converted to ChannelBase first, because that is the class whose static callback receives
        // the context.
        args.m_pContext = static_cast<ChannelBase*>(RecordingModChannel::s_Last.load());
        // Power comes first, then removal on the same channel, so the second round also shows that
        // removal's answer replaces the one for power.
        for (const auto& [event, answer] : {std::pair{kChannelEventPower, KVAPI_E_EVENT_POWER},
                                            std::pair{kChannelEventRemoval, KVAPI_E_EVENT_REMOVAL}}) {
            ChannelBase::OnDeviceEvent(event, &args);
            RecordingModChannel::s_Kind = -1;
            for (const Row& row : rows)
                EXPECT_EQ(row.call(out), answer) << row.kind;
            // Checked once after all rows: any single forwarded call would have changed the -1.
            EXPECT_EQ(RecordingModChannel::s_Kind, -1);
        }
        EXPECT_EQ(out.Detach(0), KVAPI_OK);
    }
}

} // namespace

namespace {

// Port 1 with an ASI status of its own: 204-byte packets, and the lock request's words.
class GenlockClassicCardTest : public ClassicCardTest {
protected:
    // SetUp calls this before it installs the card, so the port has these values from the start.
    // The packet code 3 comes back as packetSize in GetStatus, and the first lock word as the
    // lock.
    void Customise(SimKvaFixture& f) override
    {
        f.m_Ports[0].m_Fifo.m_HasAsiStatus = true;
        f.m_Ports[0].m_Fifo.m_AsiPacketCode = 3;
        f.m_Ports[0].m_Fifo.m_LockWords = {1, 0};
        f.m_Ports[0].m_Fifo.m_TsRate = 40000000;
    }
    // Goes through the device, not a channel, so the reference can be switched while port 1 has no
    // facade attached and while the output stays attached.
    void SetGenRef(bool on)
    {
        ASSERT_EQ(m_Device.SetIoConfig(1, KVAPI_IOCONFIG_GENREF, on ? KVAPI_IOCONFIG_TRUE : KVAPI_IOCONFIG_FALSE, -1,
                                       -1, -1),
                  KVAPI_OK);
    }
};

TEST_F(GenlockClassicCardTest, GenlockReferenceRules)
{
    // Port 1 as the reference: transport-stream modes are refused, and its status tells the lock.
    SetGenRef(true);
    {
        KvInpChannel in;
        ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
        // 0x11 is the mode 17 that the output tests use for 188-byte packets. It is refused
        // because this port is the reference.
        EXPECT_EQ(in.SetRxMode(0x11), KVAPI_E_INVALID_MODE);
        int packetSize = -1, violations = -1, clock = -1, lock = -1, rateOk = -1, inverted = -1;
        ASSERT_EQ(in.GetStatus(packetSize, violations, clock, lock, rateOk, inverted), KVAPI_OK);
        EXPECT_EQ(lock, 1);
        EXPECT_EQ(packetSize, 3);
        EXPECT_EQ(clock, 1);
    }

    // A genlocked output sends SDI only with the reference, and then stuffs.
    KvOutpChannel out;
    ASSERT_EQ(out.AttachToPort(&m_Device, kOut, false), KVAPI_OK);
    ASSERT_EQ(out.SetIoConfig(KVAPI_IOCONFIG_GENLOCKED, KVAPI_IOCONFIG_TRUE, -1), KVAPI_OK);
    const KVAPI_RESULT sdi = out.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    ASSERT_EQ(sdi, KVAPI_OK);
    // With the reference gone the mode is refused, and the same call passes once it is back. The
    // output keeps its genlock and SDI settings in between, so the reference alone makes the
    // difference.
    SetGenRef(false);
    EXPECT_EQ(out.SetTxMode(0x1100, 0), KVAPI_E_NO_GENREF);
    SetGenRef(true);
    ASSERT_EQ(out.SetTxMode(0x1100, 0), KVAPI_OK);
    int mode = -1, stuff = -1;
    ASSERT_EQ(out.GetTxMode(mode, stuff), KVAPI_OK);
    // SetTxMode asked for no stuffing with its 0, yet 1 reads back: a genlocked output stuffs
    // whatever the caller passed.
    EXPECT_EQ(stuff, 1);
    EXPECT_NE(TxReg(kOut, 4) & (1u << 4), 0u);
}

} // namespace
