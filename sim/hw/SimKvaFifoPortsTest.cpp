// The classic card's FIFOs at the register level: what the receive status reports per IO standard
// and signal, frames arriving at the line rate, the direct read, overflow, and a transmit FIFO
// draining at the rate TX 12 encodes; the configuration's switch for the card.

#include "hw/SimKvaFifoPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <kvapi/KvIoConfigList.h>

#include "hw/SimHardware.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaConfig.h"
#include "hw/SimKvaFrames.h"

namespace {

constexpr int64_t kMs = 54000;
constexpr int64_t kPeriod625 = 2160000;

class SimKvaFifoPortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimKvaFixture f = SimKvaClassicFixture(0);
        f.m_SteppedClock = true;
        f.m_Ports[3].m_Fifo.m_HasAsiStatus = true;
        f.m_Ports[3].m_Fifo.m_AsiPacketCode = 3;
        f.m_Ports[3].m_Fifo.m_StatusBits = 5;
        ASSERT_TRUE(SimHardware::Install({f}));
        m_Driver = SimHardware::Card(0);
    }
    void TearDown() override { SimHardware::RemoveAll(); }

    SimKvaCard& Card() { return m_Driver->Card(); }
    std::atomic_ref<uint32_t> Rx(int port, int offset)
    {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Card().RegisterPage() + SimKvaRxBlock(port) + offset));
    }
    std::atomic_ref<uint32_t> Tx(int port, int offset)
    {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Card().RegisterPage() + SimKvaTxBlock(port) + offset));
    }
    void SetIoStd(int port, int value, int subValue)
    {
        ASSERT_EQ(Card().SetIoConfig({{port, KVAPI_IOCONFIG_IOSTD, {value, subValue}}}), kSimKvaOk);
    }
    void Step(int64_t ticks) { Card().Frames().Advance(ticks); }

    std::shared_ptr<SimKvaDriver> m_Driver;
};

TEST_F(SimKvaFifoPortsTest, ReceiveStatusFollowsStandardAndSignal)
{
    struct Row {
        int m_IoStd, m_Sub, m_Signal;
        uint32_t m_Code;
        bool m_Clock, m_SdiBit;
    };
    const Row rows[] = {
        {KVAPI_IOCONFIG_ASI, -1, 625, 0, true, false},
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, 625, 2, true, true},
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, 525, 1, true, true},
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_525I59_94, 525, 1, true, true},
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, 0, 0, false, true},
        {KVAPI_IOCONFIG_ASI, -1, 0, 0, false, false},
        // HD (1125 or 750 lines) and 3G: a carrier without an SD line standard, in either mode.
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, 1125, 0, true, true},
        {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_525I59_94, 750, 0, true, true},
        {KVAPI_IOCONFIG_ASI, -1, 1125, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.m_IoStd << "/" << r.m_Sub << " signal " << r.m_Signal);
        SetIoStd(0, r.m_IoStd, r.m_Sub);
        Card().Fifos()->SetSignal(0, r.m_Signal);
        Step(kMs);
        const uint32_t status = Rx(0, 8).load();
        EXPECT_EQ(status & 3, r.m_Code);
        EXPECT_EQ((status >> 4) & 0xF, 1u) << "16 MiB";
        EXPECT_EQ((status >> 14) & 1, r.m_Clock ? 1u : 0u);
        EXPECT_EQ((Rx(0, 4).load() >> 24) & 1, r.m_SdiBit ? 1u : 0u);
    }
    // A port with an ASI status of its own reports it in ASI mode, with its bits 15-17.
    Step(kMs);
    EXPECT_EQ(Rx(3, 8).load() & 3, 3u);
    EXPECT_EQ((Rx(3, 8).load() >> 15) & 7, 5u);
    EXPECT_EQ((Rx(3, 8).load() >> 14) & 1, 1u);
}

TEST_F(SimKvaFifoPortsTest, FramesArriveAtTheLineRateFromTheNextFrameStart)
{
    SetIoStd(0, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    Step(kPeriod625 / 2);  // half-way through a frame
    Rx(0, 4).fetch_or((1u << 5) | (1u << 25) | (1u << 7));
    Step(0);
    const int64_t now = Card().Frames().Clock().Now();
    const int64_t next = (now / kPeriod625 + 1) * kPeriod625;
    Step(next - now - 1);
    EXPECT_EQ(Rx(0, 24).load(), 0u) << "nothing before the frame start";
    // A quarter of the period brings a quarter of the frame (with its stamp word).
    Step(1 + kPeriod625 / 4);
    const uint32_t frameBytes = 4 + 1350000;
    EXPECT_EQ(Rx(0, 24).load(), frameBytes / 4);
    Step(kPeriod625 - kPeriod625 / 4);
    EXPECT_EQ(Rx(0, 24).load(), frameBytes);
    EXPECT_EQ(Rx(0, 52).load(), 1u);

    // The direct read moves at most what is there.
    std::vector<uint8_t> out(2 << 20);
    size_t moved = 0;
    ASSERT_EQ(Card().Fifos()->Read(0, out.data(), out.size(), moved), kSimKvaOk);
    EXPECT_EQ(moved, frameBytes);
    uint32_t stamp = 0;
    std::memcpy(&stamp, out.data(), 4);
    EXPECT_EQ(stamp, static_cast<uint32_t>(next));
    const std::vector<uint8_t> expected = SimKvaFifoPorts::CardFrame(625, (1u << 5) | (1u << 25), next / kPeriod625);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 4));
    EXPECT_EQ(Rx(0, 24).load(), 0u);

    // Not read for long enough, the FIFO overflows: the flag in status and latched words.
    Step(40 * kPeriod625);
    EXPECT_EQ(Rx(0, 24).load(), 16u << 20);
    int32_t status = 0, latched = 0;
    ASSERT_TRUE(Card().PortState().GetFlags(0, false, status, latched));
    EXPECT_EQ(latched & 2, 2);
    EXPECT_LT(Rx(0, 52).load(), 40u) << "frames no FIFO could have held are not made";
    // A reset empties it; capture restarts at the next frame start.
    Rx(0, 4).fetch_or(1u << 22);
    Step(1);
    EXPECT_EQ(Rx(0, 24).load(), 0u);
    EXPECT_EQ(Rx(0, 4).load() & (1u << 22), 0u) << "the card clears the reset bit";
}

// An SD receiver cannot take an HD or 3G signal apart: receiving in either SD standard, nothing
// enters the FIFO; once the signal is SD again, frames arrive.
TEST_F(SimKvaFifoPortsTest, AnHdSignalIsNeverCaptured)
{
    for (int sub : {KVAPI_IOCONFIG_625I50, KVAPI_IOCONFIG_525I59_94}) {
        SCOPED_TRACE(sub);
        SetIoStd(0, KVAPI_IOCONFIG_SDI, sub);
        Card().Fifos()->SetSignal(0, 1125);
        Rx(0, 4).fetch_or(1u << 5);
        Step(0);
        Step(5 * kPeriod625);
        EXPECT_EQ(Rx(0, 24).load(), 0u);
        EXPECT_EQ(Rx(0, 52).load(), 0u);
        EXPECT_EQ(Card().Fifos()->FramesWritten(0), 0);
    }
    SetIoStd(0, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    Card().Fifos()->SetSignal(0, 625);
    Step(0);
    Step(3 * kPeriod625);
    EXPECT_GE(Card().Fifos()->FramesWritten(0), 1);
}

TEST_F(SimKvaFifoPortsTest, TransmitDrainsAtTheRateWhileSending)
{
    const int port = 2;
    EXPECT_EQ((Tx(port, 8).load() >> 4) & 0xF, 1u);
    EXPECT_EQ(Tx(port, 20).load(), 16u << 20);
    // 188-byte packets, the register for 10 Mbit/s.
    Tx(port, 12).store(static_cast<uint32_t>(((uint64_t{10000000} << 24) / 421875 + 1) / 2));
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    size_t moved = 0;
    // Idle: a write takes what fits in the size set.
    Tx(port, 20).store(8192);
    ASSERT_EQ(Card().Fifos()->Write(port, data.data(), data.size(), [] { return false; }, moved), kSimKvaOk);
    EXPECT_EQ(moved, 8192u);
    EXPECT_EQ(Tx(port, 24).load(), 8192u);
    Step(10 * kMs);
    EXPECT_TRUE(Card().Fifos()->TxBytes(port).empty());
    // Send: 1,250 bytes a millisecond.
    Tx(port, 4).fetch_or(3u << 5);
    Step(0);
    Step(4 * kMs);
    std::vector<uint8_t> sent = Card().Fifos()->TxBytes(port);
    EXPECT_EQ(sent.size(), 5000u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), data.begin()));
    EXPECT_EQ(Tx(port, 24).load(), 8192u - 5000u);
    // Hold keeps the rest.
    Tx(port, 4).fetch_and(~(1u << 5));
    Step(10 * kMs);
    EXPECT_EQ(Card().Fifos()->TxBytes(port).size(), 5000u);
    // Running dry while sending raises the flag.
    Tx(port, 4).fetch_or(3u << 5);
    Step(0);
    Step(10 * kMs);
    EXPECT_EQ(Card().Fifos()->TxBytes(port).size(), 8192u);
    int32_t status = 0, latched = 0;
    ASSERT_TRUE(Card().PortState().GetFlags(port, true, status, latched));
    EXPECT_EQ(latched & 2, 2);
}

TEST(SimKvaFifoConfig, TheClassicCardByConfiguration)
{
    std::vector<SimKvaFixture> cards;
    std::string error;
    const std::string text = R"(<kvsim><kvacard classic="1" serial="2145000009"/></kvsim>)";
    ASSERT_TRUE(SimKvaParseConfig(text.data(), text.size(), "setup.xml", cards, error)) << error;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].m_TypeNumber, kSimKvaClassicType);
    EXPECT_EQ(cards[0].m_Serial, 2145000009);
    ASSERT_EQ(cards[0].m_Ports.size(), 4u);
    EXPECT_TRUE(cards[0].m_Ports[1].m_Input && cards[0].m_Ports[1].m_Output);
    EXPECT_TRUE(cards[0].m_Ports[0].m_Fifo.m_Enabled);
}

} // namespace
