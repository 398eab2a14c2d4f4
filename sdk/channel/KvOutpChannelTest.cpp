/*
 * Drives the output-channel facade against a simulated card and checks the result code of each
 * call, together with the traces left in registers, reset logs, the write log and the holder list.
 * A device is first described, then initialised, then a channel attaches to one of its ports, and
 * the checks read the simulated port behind it. Calls name ports from 1, while the simulated
 * device and card index them from 0. Several tests depend on state left by earlier steps, such as
 * transmit control, rate selection or packet mode, so their steps can't be reordered freely. The
 * later tests add threads, to check that attach, detach, writes and queries may overlap.
 */
#include <kvapi/KvOutpChannel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "channel/AsiSdiOutpChannel.h"
#include "channel/ChannelMakers.h"
#include "channel/ChannelTestSupport.h"
#include "channel/TsRateMath.h"

namespace {

constexpr int kOutPort = 3;   // 1-based: the classic fixture's output
constexpr int kBidirPort = 2;

// Gives each test a fresh initialised card and an unattached channel, so nothing carries over from
// one test to the next.
class OutpChannelTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so tests may rely on an initialised
    // device.
    void SetUp() override
    {
        DescribeClassicCard(m_Dev);
        ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
    }
    // Takes a port number from 1 and indexes from 0: Port(3) is m_Ports[2]. Port(0) would index
    // before the first element.
    ChannelTestPort& Port(int port1) { return m_Dev.Card().m_Ports[port1 - 1]; }
    // Needs a channel attached to kOutPort, since PortHal yields nullptr while no port HAL is
    // open. The result is a reference into the simulated transmit block, so it shows the current
    // value at each use.
    uint32_t& TxReg(int offset) { return m_Dev.PortHal(kOutPort - 1)->Reg(RegBlock::Tx, offset); }
    // ASSERT_TRUE in a helper ends just the helper, not the calling test; the failure is still
    // recorded.
    void Attach(int port = kOutPort) { ASSERT_TRUE(KvapiSucceeded(m_Out.AttachToDevice(&m_Dev, port, false))); }

    // Members are destroyed in reverse order, so m_Out goes first while the device, the clock and
    // the event source still exist. Declaring m_Out earlier would let a channel that is still
    // attached outlive the device it uses.
    RecordingEventSource m_Events;
    SteppedChannelTime m_Time;
    ChannelTestDevice m_Dev;
    KvOutpChannel m_Out;
};

// Walks through the answers of an attach, one row per outcome, and checks that both refused and
// released attaches leave nothing held.
TEST_F(OutpChannelTest, AttachChecksInOrder)
{
    struct Row {
        const char* name;
        // Alters the described card before Init; null where the classic card is used as it is.
        std::function<void(ChannelTestDevice&)> setup;
        bool nullDevice;
        int port;
        KVAPI_RESULT result;
    };
    // The classic card has four ports, so 5 is the first number past the end. Port 1 is an input,
    // port 2 can go either way and port 3 is an output.
    const Row rows[] = {
        {"output port", nullptr, false, kOutPort, KVAPI_OK},
        {"no device", nullptr, true, kOutPort, KVAPI_E_DEVICE},
        {"port 0", nullptr, false, 0, KVAPI_E_NO_SUCH_PORT},
        {"port count + 1", nullptr, false, 5, KVAPI_E_NO_SUCH_PORT},
        {"input port", nullptr, false, 1, KVAPI_E_NO_KV_OUTPUT},
        {"bidirectional set to input", nullptr, false, kBidirPort, KVAPI_E_NO_KV_OUTPUT},
        {"bidirectional set to output, fail-safe on",
         [](ChannelTestDevice& d) {
             // Index 1 is kBidirPort, as the device counts from 0. The direction must be output
             // here, because the row above shows the same port refused as an input.
             d.SetIoConfig(1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT);
             d.SetIoConfig(1, KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE);
         },
         false, kBidirPort, KVAPI_OK_FAILSAFE},
        {"held by another", [](ChannelTestDevice& d) { d.Card().m_HeldElsewhere = true; }, false, kOutPort,
         KVAPI_E_IN_USE},
        {"tainted firmware", [](ChannelTestDevice& d) { d.m_IdFirmwareState = 4; }, false, kOutPort,
         KVAPI_E_TAINTED_FW},
        {"obsolete firmware", [](ChannelTestDevice& d) { d.m_IdFirmwareState = 5; }, false, kOutPort,
         KVAPI_E_OBSOLETE_FW},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new device per row keeps settings such as m_HeldElsewhere or the firmware state from
        // leaking into the next row.
        ChannelTestDevice dev;
        DescribeClassicCard(dev);
        if (row.setup)
            row.setup(dev);
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        KvOutpChannel out;
        EXPECT_EQ(out.AttachToDevice(row.nullDevice ? nullptr : &dev, row.port, false), row.result);
        // A second attach on an attached channel is refused without disturbing the first, as the
        // Detach that follows still succeeds.
        if (KvapiSucceeded(row.result)) {
            EXPECT_EQ(out.AttachToDevice(&dev, row.port, false), KVAPI_E_ATTACHED);
            EXPECT_EQ(out.Detach(0), KVAPI_OK);
        }
        // Reached by refused rows and by rows that attached and detached, so both paths must end
        // unattached and with no holder on the card.
        int bytes = 0;
        EXPECT_EQ(out.GetFifoLoad(bytes), KVAPI_E_NOT_ATTACHED);
        EXPECT_TRUE(dev.Card().m_Holders.empty()) << "exclusive access given back";
    }
    EXPECT_EQ(m_Out.AttachToPort(nullptr, kOutPort), KVAPI_E_DEVICE);
}

// With true as its third argument, AttachToDevice answers whether an attach would work but leaves
// the channel unattached.
TEST_F(OutpChannelTest, ProbeOnlyAttachHoldsNothing)
{
    EXPECT_EQ(m_Out.AttachToDevice(&m_Dev, kOutPort, true), KVAPI_OK);
    KvOutpChannel holder;
    // Succeeds on the same port just probed, which shows that the probe took no exclusive access.
    ASSERT_EQ(holder.AttachToDevice(&m_Dev, kOutPort, false), KVAPI_OK);
    // The probe still notices a real holder, here another channel object in the same process. It
    // answers in use and not already attached, since m_Out itself was never attached.
    EXPECT_EQ(m_Out.AttachToDevice(&m_Dev, kOutPort, true), KVAPI_E_IN_USE);
    ASSERT_EQ(holder.Detach(0), KVAPI_OK);
    m_Dev.Card().m_HeldElsewhere = true;
    EXPECT_EQ(m_Out.AttachToDevice(&m_Dev, kOutPort, true), KVAPI_E_IN_USE);
    m_Dev.Card().m_HeldElsewhere = false;

    // A bidirectional port answers by its direction.
    for (auto [ioDir, result] : {std::pair{KVAPI_IOCONFIG_INPUT, KVAPI_E_NO_KV_OUTPUT},
                                 std::pair{KVAPI_IOCONFIG_OUTPUT, KVAPI_OK}}) {
        // The direction is changed after Init, and the next probe must see the new value. Probing
        // twice with the same channel works because the first probe attached nothing.
        m_Dev.SetIoConfig(kBidirPort - 1, KVAPI_IOCONFIG_IODIR, ioDir);
        EXPECT_EQ(m_Out.AttachToDevice(&m_Dev, kBidirPort, true), result);
    }
    // Holds even though the last probes succeeded: success of a probe must not be taken for an
    // attached channel.
    int bytes = 0;
    EXPECT_EQ(m_Out.GetFifoLoad(bytes), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(m_Dev.PortHal(kOutPort - 1), nullptr) << "no port HAL left open";

    // An IP port answers at once.
    ChannelTestDevice ip;
    // This port lists KVAPI_CAP_IP without KVAPI_CAP_OUTPUT, and the probe still succeeds.
    DescribeCard(ip.Card(), Card(1, 1, {{KVAPI_CAP_IP}}));
    ASSERT_EQ(ip.Init(), KVAPI_OK);
    EXPECT_EQ(m_Out.AttachToDevice(&ip, 1, true), KVAPI_OK);
}

// Checks the choice of implementation twice: first as a plain function of capabilities, block flag
// and category, then through a real attach.
TEST_F(OutpChannelTest, ImplementationRowsNeverFallThrough)
{
    using K = OutpChannelKind;
    struct Row {
        std::vector<int> caps;
        bool blocks;
        int category;
        K kind;
    };
    // Rows with two capabilities fix the precedence: MATRIX wins over ASI, SPI over IP and MOD
    // over PHASENOISE. The block flag turns AsiSdi into AsiSdiBlocks, and the network-card
    // category turns Ip into NetworkCard. A port with OUTPUT alone matches no kind and gives None.
    const Row rows[] = {
        {{KVAPI_CAP_MATRIX, KVAPI_CAP_ASI}, false, 0, K::FrameBuffer},
        {{KVAPI_CAP_ASI}, false, 0, K::AsiSdi},
        {{KVAPI_CAP_ASI}, true, 0, K::AsiSdiBlocks},
        {{KVAPI_CAP_SPI, KVAPI_CAP_IP}, false, 0, K::Spi},
        {{KVAPI_CAP_IP}, false, KV_DEVICE_CATEGORY_NETWORK_CARD, K::NetworkCard},
        {{KVAPI_CAP_IP}, false, 0, K::Ip},
        {{KVAPI_CAP_MOD, KVAPI_CAP_PHASENOISE}, false, 0, K::Modulator},
        {{KVAPI_CAP_PHASENOISE}, false, 0, K::PhaseNoise},
        {{KVAPI_CAP_OUTPUT}, false, 0, K::None},
    };
    for (const Row& row : rows) {
        KvCaps caps;
        // The row's capabilities are merged into one set, so their order within the row can't
        // influence the choice.
        for (int c : row.caps)
            caps |= KvCaps(c);
        EXPECT_EQ(ChooseOutpChannel(caps, row.blocks, row.category), row.kind);
    }
    EXPECT_NE(GetOutpChannelMaker(K::AsiSdi), nullptr);

    // On the card: a MATRIX port with ASI waits for its frame-buffer channel and is not given the
    // ASI one; so does every other row still without an implementation.
    for (int cap : {KVAPI_CAP_MATRIX, KVAPI_CAP_SPI, KVAPI_CAP_IP, KVAPI_CAP_MOD, KVAPI_CAP_PHASENOISE}) {
        ChannelTestDevice dev;
        // ASI is added just for MATRIX. If the choice fell through to the next match, this port
        // would get the working ASI channel and the attach would succeed instead of answering not
        // supported.
        if (cap == KVAPI_CAP_MATRIX)
            DescribeCard(dev.Card(), Card(1, 1, {{KVAPI_CAP_OUTPUT, KVAPI_CAP_ASI, cap}}));
        else
            DescribeCard(dev.Card(), Card(1, 1, {{KVAPI_CAP_OUTPUT, cap}}));
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        KvOutpChannel out;
        EXPECT_EQ(out.AttachToDevice(&dev, 1, false), KVAPI_E_NOT_SUPPORTED) << cap;
        // The refused attach must also leave no port HAL open on the device.
        EXPECT_EQ(dev.PortHal(0), nullptr);
    }
}

TEST_F(OutpChannelTest, DetachFlagsAndClosingCalls)
{
    EXPECT_EQ(m_Out.Detach(0), KVAPI_E_NOT_ATTACHED);
    Attach();
    // The two flags exclude each other. The refused call changes nothing: the channel is still
    // attached, so the instant detach below succeeds.
    EXPECT_EQ(m_Out.Detach(KVAPI_INSTANT_DETACH | KVAPI_WAIT_UNTIL_SENT), KVAPI_E_INVALID_FLAGS);
    // The count is taken first and compared as a difference, so resets logged before the detach
    // don't matter. An instant detach adds exactly one.
    const size_t resets = Port(kOutPort).m_TxResets.size();
    EXPECT_EQ(m_Out.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
    EXPECT_EQ(Port(kOutPort).m_TxResets.size(), resets + 1);
    EXPECT_TRUE(m_Dev.Card().m_Holders.empty());

    // Waiting until sent on a held output returns: nothing would ever drain it.
    Attach();
    ASSERT_EQ(m_Out.SetTxControl(KVAPI_TXCTRL_HOLD), KVAPI_OK);
    // 64 words of 4 bytes give the 256 bytes written below, which are still waiting when the
    // detach is asked to let them drain.
    std::vector<uint32_t> data(64, 0x47);
    ASSERT_EQ(m_Out.Write(data.data(), 256), KVAPI_OK);
    EXPECT_EQ(m_Out.Detach(KVAPI_WAIT_UNTIL_SENT), KVAPI_OK);
}

// Parks a writer inside the card's write hook, so that Detach meets a call in progress and has to
// give up. Afterwards the channel must still work and detach normally.
TEST_F(OutpChannelTest, DetachTimesOutWhileACallRunsAndTheChannelStaysUsable)
{
    Attach();
    ASSERT_EQ(m_Out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m: inside tells the test that the writer has reached the card, and
    // release lets the writer go on.
    bool inside = false, release = false;
    m_Dev.Card().m_OnWrite = [&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        // Waiting gives up m, so the test thread can take it to see inside and later to set
        // release. The predicate covers spurious wake-ups.
        cv.wait(lock, [&] { return release; });
    };
    std::vector<uint32_t> data(16);
    std::thread writer([&] { EXPECT_EQ(m_Out.Write(data.data(), 64), KVAPI_OK); });
    {
        // Without this wait, Detach could run before the write had begun and succeed, and the
        // timeout would go untested.
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    // Measured on the fixture's stepped clock, not on wall time. Detach must use up at least 90 ms
    // of it before giving up and at most 100 ms.
    const uint64_t before = m_Time.NowMs();
    EXPECT_EQ(m_Out.Detach(0), KVAPI_E_TIMEOUT);
    EXPECT_GE(m_Time.NowMs() - before, 90u);
    EXPECT_LE(m_Time.NowMs() - before, 100u);
    int load = -1;
    // Runs while the writer is still parked, so it shows two things: the timed-out Detach left the
    // channel attached, and a load query does not wait for a write in progress.
    EXPECT_EQ(m_Out.GetFifoLoad(load), KVAPI_OK);
    {
        // Setting release under m keeps the change from slipping between the writer's test of the
        // predicate and its sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    // The hook refers to locals of this test, while the card belongs to the fixture and outlives
    // them, so it is removed before they go out of scope.
    m_Dev.Card().m_OnWrite = nullptr;
    EXPECT_EQ(m_Out.Detach(0), KVAPI_OK);
}

// Every operation of the facade on the fixture's output, attached and detached.
TEST_F(OutpChannelTest, OperationTable)
{
    Attach();
    // The alignment makes data a valid word buffer and data + 1 certainly a misaligned one, as two
    // of the Write rows need.
    alignas(4) uint8_t data[64] = {};
    int a = 0, b = 0;
    bool f = false;
    double d = 0;
    int64_t x = 0;
    // One call with the result expected while attached. The check looks at outputs or card state
    // and runs just for rows that are expected to succeed.
    struct Row {
        const char* name;
        std::function<KVAPI_RESULT()> call;
        KVAPI_RESULT attached;
        std::function<void()> check;
    };
    // The rows run in order and build on each other. SetTxMode 0x11 supplies what GetTxMode reads,
    // idle must precede the refused write, and send must precede the accepted ones. The zero-byte
    // row expects no write call so far, and the 16-byte row expects a log of exactly 16 bytes, so
    // another successful write placed earlier would break both. For the FIFO sizes, 8 and 1000 are
    // not multiples of 16 (1000 = 62 x 16 + 8), while (16 << 20) + 16 is one but lies past the
    // maximum.
    const std::vector<Row> rows = {
        {"SetTxMode 0x16", [&] { return m_Out.SetTxMode(0x16, 0); }, KVAPI_E_INVALID_MODE, nullptr},
        {"SetTxMode 0x1300 on ASI", [&] { return m_Out.SetTxMode(0x1300, 0); }, KVAPI_E_INVALID_STREAMFMT, nullptr},
        {"SetTxMode 0x1011", [&] { return m_Out.SetTxMode(0x1011, 0); }, KVAPI_E_INVALID_MODE, nullptr},
        {"SetTxMode 0x1100 on ASI", [&] { return m_Out.SetTxMode(0x1100, 0); }, KVAPI_E_INVALID_STREAMFMT, nullptr},
        {"SetTxMode 0x11", [&] { return m_Out.SetTxMode(0x11, 0); }, KVAPI_OK, nullptr},
        {"GetTxMode", [&] { return m_Out.GetTxMode(a, b); }, KVAPI_OK, [&] { EXPECT_EQ(a, 0x11); }},
        {"LedControl 4", [&] { return m_Out.LedControl(4); }, KVAPI_E_INVALID_MODE, nullptr},
        {"LedControl on an output-only port", [&] { return m_Out.LedControl(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetFifoSize 8", [&] { return m_Out.SetFifoSize(8); }, KVAPI_E_INVALID_SIZE, nullptr},
        {"SetFifoSize 1000", [&] { return m_Out.SetFifoSize(1000); }, KVAPI_E_INVALID_SIZE, nullptr},
        {"SetFifoSize above the maximum", [&] { return m_Out.SetFifoSize((16 << 20) + 16); }, KVAPI_E_INVALID_SIZE,
         nullptr},
        {"SetFifoSize 4096", [&] { return m_Out.SetFifoSize(4096); }, KVAPI_OK, [&] { EXPECT_EQ(TxReg(20), 4096u); }},
        {"GetFifoSizeMax", [&] { return m_Out.GetFifoSizeMax(a); }, KVAPI_OK, [&] { EXPECT_EQ(a, 4096); }},
        {"GetMaxFifoSize", [&] { return m_Out.GetMaxFifoSize(a); }, KVAPI_OK, [&] { EXPECT_EQ(a, 4096); }},
        {"GetFifoSize", [&] { return m_Out.GetFifoSize(a); }, KVAPI_OK, [&] { EXPECT_EQ(a, 16 << 20); }},
        {"SetFifoSizeMax", [&] { return m_Out.SetFifoSizeMax(); }, KVAPI_OK, [&] { EXPECT_EQ(TxReg(20), 4096u); }},
        {"GetFifoLoad flags", [&] { return m_Out.GetFifoLoad(a, 1); }, KVAPI_E_INVALID_ARG, nullptr},
        {"SetTsRateBps 1/0", [&] { return m_Out.SetTsRateBps(1, 0); }, KVAPI_E_INVALID_ARG, nullptr},
        {"GetExtClkFreq with the internal rate", [&] { return m_Out.GetExtClkFreq(a); }, KVAPI_E_INVALID_MODE,
         nullptr},
        {"SetTsRateRatio with the internal rate", [&] { return m_Out.SetTsRateRatio(1, 2); },
         KVAPI_E_INVALID_TSRATESEL, nullptr},
        {"SetTxPolarity 1", [&] { return m_Out.SetTxPolarity(1); }, KVAPI_OK,
         [&] { EXPECT_NE(TxReg(4) & (1u << 24), 0u); }},
        {"SetTxControl idle", [&] { return m_Out.SetTxControl(KVAPI_TXCTRL_IDLE); }, KVAPI_OK, nullptr},
        {"Write while idle", [&] { return m_Out.Write(data, 16); }, KVAPI_E_IDLE, nullptr},
        {"SetTxControl send", [&] { return m_Out.SetTxControl(KVAPI_TXCTRL_SEND); }, KVAPI_OK, nullptr},
        {"GetTxControl", [&] { return m_Out.GetTxControl(a); }, KVAPI_OK, [&] { EXPECT_EQ(a, KVAPI_TXCTRL_SEND); }},
        {"Write negative", [&] { return m_Out.Write(data, -4); }, KVAPI_E_INVALID_SIZE, nullptr},
        {"Write unaligned length", [&] { return m_Out.Write(data, 6); }, KVAPI_E_INVALID_BUF, nullptr},
        {"Write unaligned buffer", [&] { return m_Out.Write(data + 1, 8); }, KVAPI_E_INVALID_BUF, nullptr},
        {"Write with flags", [&] { return m_Out.Write(data, 8, 1); }, KVAPI_E_INVALID_ARG, nullptr},
        {"Write 0 bytes", [&] { return m_Out.Write(data, 0); }, KVAPI_OK,
         [&] { EXPECT_EQ(Port(kOutPort).m_WriteCalls, 0); }},
        {"Write 16 bytes", [&] { return m_Out.Write(data, 16); }, KVAPI_OK,
         [&] { EXPECT_EQ(Port(kOutPort).m_TxLog.size(), 16u); }},
        {"GetFifoLoad", [&] { return m_Out.GetFifoLoad(a); }, KVAPI_OK, [&] { EXPECT_EQ(a, 16); }},
        {"GetFlags", [&] { return m_Out.GetFlags(a, b); }, KVAPI_OK, nullptr},
        {"ClearFlags", [&] { return m_Out.ClearFlags(-1); }, KVAPI_OK, nullptr},
        {"ClearFifo", [&] { return m_Out.ClearFifo(); }, KVAPI_OK,
         [&] { EXPECT_EQ(Port(kOutPort).m_TxResets.back(), 0); }},
        {"Reset 1", [&] { return m_Out.Reset(1); }, KVAPI_OK, [&] { EXPECT_EQ(Port(kOutPort).m_TxResets.back(), 1); }},
        {"SetFifoSizeTyp", [&] { return m_Out.SetFifoSizeTyp(); }, KVAPI_OK, nullptr},
        {"GetFifoSizeTyp", [&] { return m_Out.GetFifoSizeTyp(a); }, KVAPI_OK, nullptr},
        {"GetIoConfig IOSTD", [&] { return m_Out.GetIoConfig(KVAPI_IOCONFIG_IOSTD, a); }, KVAPI_OK,
         [&] { EXPECT_EQ(a, KVAPI_IOCONFIG_ASI); }},
        {"SetIoConfig IODIR INPUT", [&] { return m_Out.SetIoConfig(KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT,
                                                                   KVAPI_IOCONFIG_INPUT); },
         KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetIoConfig 12G without its video standard", [&] { return m_Out.SetIoConfig(KVAPI_IOCONFIG_IOSTD,
                                                                             KVAPI_IOCONFIG_12GSDI, -1); },
         KVAPI_E_INVALID_ARG, nullptr},
        {"SetIoConfig GENLOCKED without the capability of the value",
         [&] { return m_Out.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_DEMOD, -1); }, KVAPI_E_NOT_SUPPORTED,
         nullptr},
        {"GetFailsafeConfig while not configured", [&] { return m_Out.GetFailsafeConfig(f, a); }, KVAPI_E_CONFIG,
         nullptr},
        {"GetFailsafeAlive", [&] { return m_Out.GetFailsafeAlive(f); }, KVAPI_OK, nullptr},
        {"register write", [&] { return m_Out.SetTsRateBps(1000); }, KVAPI_OK, nullptr},
        // What only the modulator, SPI, IP and phase-noise implementations carry.
        {"ClearSfnErrors", [&] { return m_Out.ClearSfnErrors(); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetAttribute", [&] { return m_Out.GetAttribute(1, a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetModControl", [&] {
             void* extra = nullptr;
             return m_Out.GetModControl(a, b, a, b, extra);
         }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetOutputLevel", [&] { return m_Out.GetOutputLevel(a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetRfControl", [&] { return m_Out.GetRfControl(d, a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetRfControl int64", [&] { return m_Out.GetRfControl(x, a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetSfnStatus", [&] { return m_Out.GetSfnStatus(a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetSpiClk", [&] { return m_Out.GetSpiClk(a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetSpiClk", [&] { return m_Out.SetSpiClk(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetModel166Status", [&] { return m_Out.GetModel166Status(a, b); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetModel166Control", [&] { return m_Out.SetModel166Control(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetModControl", [&] { return m_Out.SetModControl(1, 2, 3, 4); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetOutputLevel", [&] { return m_Out.SetOutputLevel(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetRfControl", [&] { return m_Out.SetRfControl(int64_t{1}); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetRfMode", [&] { return m_Out.SetRfMode(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetSnr", [&] { return m_Out.SetSnr(1, 1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetSfnControl", [&] { return m_Out.SetSfnControl(1, 1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetMultiModConfig", [&] { return m_Out.SetMultiModConfig(1, 1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetModSampleOption", [&] { return m_Out.SetModSampleOption(1); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"SetPhaseNoiseRate", [&] { return m_Out.SetPhaseNoiseRate(1, 2); }, KVAPI_E_NOT_SUPPORTED, nullptr},
        {"GetModStatus", [&] { return m_Out.GetModStatus(f, a, b, a); }, KVAPI_E_NOT_SUPPORTED, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.attached) << row.name;
        // A check after an expected refusal would read outputs that the call had no reason to
        // fill.
        if (row.check && KvapiSucceeded(row.attached)) {
            SCOPED_TRACE(row.name);
            row.check();
        }
    }
    KvPortDesc desc;
    EXPECT_EQ(m_Out.GetDescriptor(desc), KVAPI_OK);
    EXPECT_EQ(desc.m_Port, kOutPort);
    ASSERT_EQ(m_Out.Detach(0), KVAPI_OK);
    EXPECT_EQ(m_Out.GetDescriptor(desc), KVAPI_E_NOT_ATTACHED);
    // Detached, every operation whose arguments pass the facade's own checks answers not attached.
    for (const Row& row : rows) {
        // The calls run again with no port attached, and the checks are left out: TxReg would go
        // through a null port HAL. Rows refused for their argument or mode may be answered before
        // the attachment is looked at, so their result is not compared. Rows that expect a bad
        // size, buffer or stream format are compared, which means the attachment is tested ahead
        // of those.
        const KVAPI_RESULT result = row.call();
        if (row.attached == KVAPI_E_INVALID_ARG || row.attached == KVAPI_E_INVALID_MODE ||
            std::string(row.name) == "SetModel166Control")
            continue;
        EXPECT_EQ(result, KVAPI_E_NOT_ATTACHED) << row.name;
    }
}

// Sets rates through the facade and compares the rate register with TsRateToReg, then reads the
// rate back, for three packet lengths.
TEST_F(OutpChannelTest, TsRateRoundTripsThroughTheRateRegister)
{
    Attach();
    // highest is the largest rate accepted for the packet length, and readBack is what the full
    // register then reports. The figures fit 216000000 x 188 / length: 192 gives exactly
    // 211500000, while 204 gives 199058823.53, so 199058824 is still accepted but reads back as
    // 199058823.
    struct Row {
        int mode;
        int length;
        int highest;
        int readBack;
    };
    // 192-byte packets are set on the card itself: the facade refuses packet mode 18.
    const Row rows[] = {{0x11, 188, 216000000, 216000000},
                        {0x12, 192, 211500000, 211500000},
                        {0x13, 204, 199058824, 199058823}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        if (row.mode == 0x12)
            ASSERT_EQ(m_Dev.PortHal(kOutPort - 1)->SetTxMode(row.mode, false), KVAPI_OK);
        else
            ASSERT_EQ(m_Out.SetTxMode(row.mode, 0), KVAPI_OK);
        // A very low and an ordinary rate must come back exactly, so the rounding into the
        // register may not cost a single bit per second here.
        for (int rate : {1, 10000000}) {
            ASSERT_EQ(m_Out.SetTsRateBps(rate), KVAPI_OK);
            EXPECT_EQ(TxReg(12), TsRateToReg(rate, row.length));
            EXPECT_EQ(TxReg(44), 0u) << "rate mode of the rate generator";
            int back = 0;
            ASSERT_EQ(m_Out.GetTsRateBps(back), KVAPI_OK);
            EXPECT_EQ(back, rate);
        }
        ASSERT_EQ(m_Out.SetTsRateBps(row.highest), KVAPI_OK);
        // The top rate fills the 32-bit register completely, so one bit per second more has no
        // value left and is refused below.
        EXPECT_EQ(TxReg(12), 0xFFFFFFFFu);
        int back = 0;
        ASSERT_EQ(m_Out.GetTsRateBps(back), KVAPI_OK);
        EXPECT_EQ(back, row.readBack);
        EXPECT_EQ(m_Out.SetTsRateBps(row.highest + 1), KVAPI_E_INVALID_TSRATESEL);
        EXPECT_EQ(TxReg(12), 0xFFFFFFFFu) << "a refused rate writes nothing";
        // Changing the packet length keeps the bit rate, so 216000000 left over from 188 bytes
        // would exceed the 211500000 that 192 bytes allow.
        ASSERT_EQ(m_Out.SetTsRateBps(1000), KVAPI_OK); // a rate every packet length can carry
    }

    // As a fraction, reduced and rounded; read back as a fraction.
    ASSERT_EQ(m_Out.SetTxMode(0x11, 0), KVAPI_OK);
    // 27000001 / 2 is 13500000.5, which is rounded up and read back as 13500001 / 1.
    ASSERT_EQ(m_Out.SetTsRateBps(27000001, 2), KVAPI_OK);
    int num = 0, den = 0;
    ASSERT_EQ(m_Out.GetTsRateBps(num, den), KVAPI_OK);
    EXPECT_EQ(num, 13500001);
    EXPECT_EQ(den, 1);

    // A packet-length change keeps the bit rate.
    ASSERT_EQ(m_Out.SetTsRateBps(10000000), KVAPI_OK);
    ASSERT_EQ(m_Out.SetTxMode(0x13, 0), KVAPI_OK);
    // The same bit rate needs a different register value for 204 bytes than for 188, so the mode
    // change has to rewrite register 12.
    EXPECT_EQ(TxReg(12), TsRateToReg(10000000, 204));
    ASSERT_EQ(m_Out.GetTsRateBps(num), KVAPI_OK);
    EXPECT_EQ(num, 10000000);
}

// Moves one channel through the external-ratio, external-rate and internal-rate selections and
// follows registers 12 and 44, which hold the numerator and denominator.
TEST_F(OutpChannelTest, RatioAndRateGenerator)
{
    Attach();
    ASSERT_EQ(m_Out.SetIoConfig(KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_EXTRATIO, -1), KVAPI_OK);
    // The ratio selection is already active, so these refusals concern the numbers themselves: a
    // ratio of 9, a zero denominator and a negative numerator.
    EXPECT_EQ(m_Out.SetTsRateRatio(9, 1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Out.SetTsRateRatio(1, 0), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Out.SetTsRateRatio(-1, 2), KVAPI_E_INVALID_ARG);
    int rate = 0;
    // With the ratio selected there is no internal bit rate to report, so the query is refused
    // instead of returning a stale number.
    EXPECT_EQ(m_Out.GetTsRateBps(rate), KVAPI_E_INVALID_TSRATESEL);
    ASSERT_EQ(m_Out.SetTsRateRatio(1, 2), KVAPI_OK);
    // 1/2 scaled to 2^26 / 2^27, then the packet-length factor and the x8 of the denominator, and the
    // pair shifted until the denominator's top bit is set.
    uint32_t n = static_cast<uint32_t>((188ull * (1ull << 26) + 94) / 188), d = 8u << 27;
    // Before scaling, n is 2^26 (0x04000000), the added 94 being half of 188 for rounding, and d
    // is 8 x 2^27 = 0x40000000. One shift sets the top bit of d and gives 0x08000000 / 0x80000000.
    // That is 1/16, the requested 1/2 divided by 8.
    PqncoScale(n, d);
    EXPECT_EQ(TxReg(12), n);
    EXPECT_EQ(TxReg(44), d);

    // The external rate sets the generator to 1/1.
    ASSERT_EQ(m_Out.SetIoConfig(KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_EXTTSRATE, -1), KVAPI_OK);
    // Equal values make 1/1, written with the top bit set as in the scaled ratio above.
    EXPECT_EQ(TxReg(12), 0x80000000u);
    EXPECT_EQ(TxReg(44), 0x80000000u);
    // Back to the internal rate: the generator's denominator is cleared.
    ASSERT_EQ(m_Out.SetIoConfig(KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_INTTSRATE, -1), KVAPI_OK);
    // Zero is also what the internal-rate test expects in this register; a denominator left behind
    // would mean the selection had not been undone.
    EXPECT_EQ(TxReg(44), 0u);
}

// For this type and firmware the reported size is 16777216 - 4112 = 16773104 bytes. Both numbers
// are set before Attach, so the channel sees them from the start.
TEST_F(OutpChannelTest, FifoSizeCorrectionOfType2987Firmware1)
{
    m_Dev.SetTypeNumber(2987);
    m_Dev.SetFirmwareVersion(1);
    Attach();
    int bytes = 0;
    ASSERT_EQ(m_Out.GetFifoSize(bytes), KVAPI_OK);
    EXPECT_EQ(bytes, (16 << 20) - 4112);
}

TEST_F(OutpChannelTest, FailsafeOperations)
{
    m_Dev.SetIoConfig(kBidirPort - 1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT);
    m_Dev.SetIoConfig(kBidirPort - 1, KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE);
    // The success code differs from KVAPI_OK when fail-safe is on, so comparing an attach with
    // KVAPI_OK alone would take this for a failure.
    ASSERT_EQ(m_Out.AttachToDevice(&m_Dev, kBidirPort, false), KVAPI_OK_FAILSAFE);
    ASSERT_EQ(m_Out.SetFailsafeConfig(true, 119), KVAPI_OK);
    // The requested 119 is lowered to 100 on the device, and GetFailsafeConfig reports the lowered
    // value, not the requested one.
    EXPECT_EQ(m_Dev.m_Failsafe[kBidirPort - 1].m_Timeout, 100);
    bool enable = false, alive = false;
    int timeout = 0;
    ASSERT_EQ(m_Out.GetFailsafeConfig(enable, timeout), KVAPI_OK);
    EXPECT_TRUE(enable);
    EXPECT_EQ(timeout, 100);
    ASSERT_EQ(m_Out.GetFailsafeAlive(alive), KVAPI_OK);
    EXPECT_TRUE(alive);
    // 120 is past the stored timeout of 100, so the watchdog has run out. SetFailsafeAlive brings
    // it back without a new configuration.
    m_Dev.StepFailsafe(120);
    ASSERT_EQ(m_Out.GetFailsafeAlive(alive), KVAPI_OK);
    EXPECT_FALSE(alive) << "the watchdog falls without SetFailsafeAlive";
    ASSERT_EQ(m_Out.SetFailsafeAlive(), KVAPI_OK);
    ASSERT_EQ(m_Out.GetFailsafeAlive(alive), KVAPI_OK);
    EXPECT_TRUE(alive);
    EXPECT_EQ(m_Out.LedControl(3), KVAPI_OK) << "a bidirectional port has its LED";
}

TEST_F(OutpChannelTest, GenlockedSdiNeedsTheReference)
{
    // SDI is configured before Attach, so the channel starts with it. The other tests on this port
    // work with ASI.
    m_Dev.SetIoConfig(kOutPort - 1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    Attach();
    ASSERT_EQ(m_Out.SetIoConfig(KVAPI_IOCONFIG_GENLOCKED, KVAPI_IOCONFIG_TRUE, -1), KVAPI_OK);
    EXPECT_EQ(m_Out.SetTxMode(0x1100, 0), KVAPI_E_NO_GENREF);
    // Index 0 is port 1, which now serves as the reference. The attached channel notices this at
    // its next SetTxMode, without a new attach.
    m_Dev.SetIoConfig(0, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE);
    ASSERT_EQ(m_Out.SetTxMode(0x1000, 0), KVAPI_OK) << "0x1100 is the default SDI field";
    int mode = 0, stuff = 0;
    ASSERT_EQ(m_Out.GetTxMode(mode, stuff), KVAPI_OK);
    // The mask keeps the SDI field of the mode. 0x1000 was passed with that field empty, and
    // 0x1100 comes back.
    EXPECT_EQ(mode & 0x1F00, 0x1100);
    EXPECT_EQ(stuff, 1) << "genlocked SDI always stuffs";
    EXPECT_EQ(m_Out.SetTsRateBps(1000), KVAPI_E_INVALID_MODE) << "no rate in SDI mode";
    // On ASI the same 0x1300 is refused for its stream format; here the stream format fits, and
    // the mode itself is refused.
    EXPECT_EQ(m_Out.SetTxMode(0x1300, 0), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(m_Out.SetTxMode(0x9100, 0), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(m_Out.SetTxMode(0x11, 0), KVAPI_E_INVALID_STREAMFMT) << "a transport stream needs ASI";
}

TEST_F(OutpChannelTest, RegisterOperationsActOnTheTransmitBlock)
{
    // The facade has no register operations; the implementation offers them to tests and tools.
    AsiSdiOutpChannel impl(kOutPort - 1);
    // The implementation is attached straight to the device HAL. Its port HAL exists from here on,
    // which is why hal is taken after this line.
    ASSERT_EQ(impl.AttachToHal(&m_Dev), KVAPI_OK);
    ChannelPortHal& hal = *m_Dev.PortHal(kOutPort - 1);
    ASSERT_EQ(impl.WriteRegister(40, 0x1234), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Tx, 40), 0x1234u);
    // The receive block has a register at the same offset, and it must stay untouched by a
    // transmit write.
    EXPECT_EQ(hal.Reg(RegBlock::Rx, 40), 0u);
    // Replaces just the bits under the mask: 0x1234 loses 0x30 and gains 0xA shifted left by 4,
    // which is 0xA0, giving 0x12A4.
    ASSERT_EQ(impl.WriteRegisterField(40, 0xF0, 4, 0xA), KVAPI_OK);
    int value = 0;
    ASSERT_EQ(impl.ReadRegisterField(40, 0xF0, 4, value), KVAPI_OK);
    EXPECT_EQ(value, 0xA);
    ASSERT_EQ(impl.ReadRegister(40, value), KVAPI_OK);
    EXPECT_EQ(value, 0x12A4);

    // Loop-back: TX register 28 bit 8, and the looped-back words read one per access of register 32.
    hal.SetLoopbackWidths(1, 1);
    char bytes[8] = {};
    // Refused until the loop-back mode has been switched on.
    EXPECT_EQ(impl.ReadLoopBackData(bytes, 8), KVAPI_E_NO_LOOPBACK);
    ASSERT_EQ(impl.SetLoopBackMode(1), KVAPI_OK);
    EXPECT_NE(hal.Reg(RegBlock::Tx, 28) & (1u << 8), 0u);
    uint32_t next = 0x11223344;
    // Each read of TX register 32 returns the next number, so 8 bytes must take exactly two reads.
    // A skipped or repeated access would show up in the second word.
    hal.m_OnRead = [&](RegBlock block, int offset, uint32_t& v) {
        if (block == RegBlock::Tx && offset == 32)
            v = next++;
        return KVAPI_OK;
    };
    ASSERT_EQ(impl.ReadLoopBackData(bytes, 8), KVAPI_OK);
    uint32_t words[2];
    // Copied because a char array need not be aligned for 32-bit access.
    std::memcpy(words, bytes, 8);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x11223345u);
    // The hook refers to next, which is destroyed before impl; a register read during the teardown
    // of impl would otherwise reach a dead variable.
    hal.m_OnRead = nullptr;
}

TEST_F(OutpChannelTest, EventsEndEveryBracketedCall)
{
    Attach();
    const auto subs = m_Events.Registered();
    // ASSERT, since the elements are indexed right below.
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].m_Kind, 2); // global watcher: removal
    EXPECT_EQ(subs[0].m_Mask, 2u);
    EXPECT_EQ(subs[1].m_Kind, 1); // the device's watcher: power
    EXPECT_EQ(subs[1].m_Mask, 4u);
    int load = 0;
    // The event carries a serial number, and one that is not this device's must leave the channel
    // working.
    m_Events.Fire(2, m_Dev.Serial() + 1);
    EXPECT_EQ(m_Out.GetFifoLoad(load), KVAPI_OK) << "another device's removal";
    m_Events.Fire(4, m_Dev.Serial());
    EXPECT_EQ(m_Out.GetFifoLoad(load), KVAPI_E_EVENT_POWER);
    // Removal arrives after power, and the channel then reports removal: the earlier event does
    // not stick.
    m_Events.Fire(2, m_Dev.Serial());
    EXPECT_EQ(m_Out.GetFifoLoad(load), KVAPI_E_EVENT_REMOVAL);
    EXPECT_EQ(m_Out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_E_EVENT_REMOVAL);
    KvPortDesc desc;
    // The descriptor and Detach still work after removal, so a channel can be identified and
    // released once its device is gone.
    EXPECT_EQ(m_Out.GetDescriptor(desc), KVAPI_OK);
    EXPECT_EQ(m_Out.Detach(0), KVAPI_OK);
    // Detaching must end both subscriptions.
    EXPECT_EQ(m_Events.Live(), 0);

    // A network-attached device gets no subscriptions.
    ChannelTestDevice netdev(KV_DEVICE_CATEGORY_NETWORK_DEVICE);
    DescribeClassicCard(netdev);
    ASSERT_EQ(netdev.Init(), KVAPI_OK);
    KvOutpChannel out;
    ASSERT_EQ(out.AttachToDevice(&netdev, kOutPort, false), KVAPI_OK);
    // Still 2 although Live has dropped to 0: Registered also keeps ended subscriptions, so a new
    // one for the network device would make it 3.
    EXPECT_EQ(m_Events.Registered().size(), 2u);
}

// Runs writes, status queries and rate changes at once on one attached channel; each call must
// succeed and no byte may be lost.
TEST_F(OutpChannelTest, ConcurrentWritesReadsAndRateChanges)
{
    Attach();
    ASSERT_EQ(m_Out.SetTxControl(KVAPI_TXCTRL_SEND), KVAPI_OK);
    std::atomic<bool> stop{false};
    // 256 words of 4 bytes are the 1024 bytes of each write.
    std::vector<uint32_t> data(256, 0x47474747);
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(m_Out.Write(data.data(), 1024), KVAPI_OK);
        // The writer sets the length of the test; the other two threads loop until it has
        // finished.
        stop = true;
    });
    std::thread reader([&] {
        int a = 0, b = 0;
        while (!stop) {
            EXPECT_EQ(m_Out.GetFifoLoad(a), KVAPI_OK);
            EXPECT_EQ(m_Out.GetFlags(a, b), KVAPI_OK);
        }
    });
    std::thread rater([&] {
        for (int rate = 1000; !stop; rate += 1000)
            EXPECT_EQ(m_Out.SetTsRateBps(rate), KVAPI_OK);
    });
    writer.join();
    reader.join();
    rater.join();
    // Read after the joins, so no thread is still adding to the log. 200 writes of 1024 bytes make
    // 204800; any other size means lost or repeated data.
    EXPECT_EQ(Port(kOutPort).m_TxLog.size(), 200u * 1024u);
}

TEST_F(OutpChannelTest, AttachAndDetachRaces)
{
    // ok counts plain successes and attached counts every other result, so the pair must end as
    // one and one whichever thread wins.
    std::atomic<int> ok{0}, attached{0};
    std::thread t1([&] {
        const KVAPI_RESULT r = m_Out.AttachToDevice(&m_Dev, kOutPort, false);
        (r == KVAPI_OK ? ok : attached)++;
    });
    std::thread t2([&] {
        const KVAPI_RESULT r = m_Out.AttachToDevice(&m_Dev, kOutPort, false);
        (r == KVAPI_OK ? ok : attached)++;
    });
    t1.join();
    t2.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(attached, 1);
    ASSERT_EQ(m_Out.Detach(0), KVAPI_OK);

    std::atomic<bool> stop{false};
    // The results are ignored, as the channel is often unattached when this thread gets its turn.
    std::thread detacher([&] {
        while (!stop)
            m_Out.Detach(0);
    });
    for (int i = 0; i < 200; ++i) {
        const KVAPI_RESULT r = m_Out.AttachToDevice(&m_Dev, kOutPort, false);
        // Both answers are correct, depending on whether the detacher has run since the previous
        // round. The load query has the same freedom, as a detach may fall between the two calls.
        EXPECT_TRUE(r == KVAPI_OK || r == KVAPI_E_ATTACHED) << r;
        int load = 0;
        const KVAPI_RESULT q = m_Out.GetFifoLoad(load);
        EXPECT_TRUE(q == KVAPI_OK || q == KVAPI_E_NOT_ATTACHED) << q;
    }
    stop = true;
    detacher.join();
    // The loop may end attached or not, so this result is ignored too. What counts is that no
    // holder is left on the card afterwards.
    m_Out.Detach(0);
    EXPECT_TRUE(m_Dev.Card().m_Holders.empty());
}

} // namespace
