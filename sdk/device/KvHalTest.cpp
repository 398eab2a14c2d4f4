/*
 * Checks the KvHal register operations against a HAL whose registers, properties and clock live in
 * memory. A typical test seeds a register through Reg(), calls one operation and compares the
 * whole register or the decoded value; such direct seeding leaves no trace in the access log, so
 * an empty Log() proves that a call was refused before it reached the hardware. The m_OnRead hook
 * changes or fails what the HAL reads without altering the stored register, and SteppedTime
 * replaces the clock and sleep where waits or ticks are counted. Seeds are often all ones or mixed
 * patterns, so that a wrongly cleared or set neighbour bit shows up.
 */
#include "device/KvHal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/KvHalTestSupport.h"

namespace {

// The shifted value is unsigned, so bit 31 can be formed without signed overflow. n must stay
// within 0 to 31, because a wider shift is undefined.
constexpr uint32_t Bit(int n)
{
    return uint32_t{1} << n;
}

// --- capability step -------------------------------------------------------------------------------

class InitPortCapsTest : public testing::Test {
protected:
    // Gives the seven properties one successful answer. Tests call this first and then overwrite
    // or erase single entries, so the deviation they set is the sole difference from a plain run.
    void SetAll(int64_t value)
    {
        for (const char* name : {"CAP_DVBRAW10B", "CAP_TIMESTAMP64", "CAP_SDITIME", "CAP_TXONTIME",
                                 "TESTING_LOOP_BACK_32B_TX", "TESTING_LOOP_BACK_32B_RX", "HARDWARE_SUPPORTS_TXNULL"})
            m_Hal.m_Properties[name] = {KVAPI_OK, value};
    }
    RegisterSpaceHal m_Hal;
};

TEST_F(InitPortCapsTest, ReadsTheCapabilitiesInOrderThroughTheHalsOwnProperties)
{
    SetAll(1);
    m_Hal.m_Properties["TESTING_LOOP_BACK_32B_RX"] = {KVAPI_OK, 0x100000000 | 7}; // low 32 bits count
    // Starts from a non-zero limit, so the 0 expected below can come from nothing but
    // InitPortCaps.
    m_Hal.SetTransferSizeLimit(4096);
    ASSERT_EQ(m_Hal.InitPortCaps(2), KVAPI_OK);
    // The order is part of what is checked: a failing flag ends the step, so the position of a
    // property decides which later members keep their old values.
    const std::vector<std::string> order = {"CAP_DVBRAW10B", "CAP_TIMESTAMP64", "CAP_SDITIME", "CAP_TXONTIME",
                                            "TESTING_LOOP_BACK_32B_TX", "TESTING_LOOP_BACK_32B_RX",
                                            "HARDWARE_SUPPORTS_TXNULL"};
    EXPECT_EQ(m_Hal.m_PropertyReads, order);
    EXPECT_TRUE(m_Hal.HasRaw10b());
    EXPECT_TRUE(m_Hal.HasTimeStamp64());
    EXPECT_TRUE(m_Hal.HasSdiTime());
    EXPECT_TRUE(m_Hal.HasTxOnTime());
    EXPECT_TRUE(m_Hal.HasTxNull());
    EXPECT_EQ(m_Hal.LoopbackWidthTx(), 1);
    EXPECT_EQ(m_Hal.LoopbackWidthRx(), 7);
    EXPECT_EQ(m_Hal.TransferSizeLimit(), 0);
}

// Runs the step twice on one HAL. The first run makes the flags true; the second fails at the
// third property. Members read before the failure are refreshed, the failing one turns false, and
// later ones keep the value of the first run.
TEST_F(InitPortCapsTest, FirstFailingFlagEndsTheStepAndLeavesItsMemberFalse)
{
    SetAll(1);
    ASSERT_EQ(m_Hal.InitPortCaps(0), KVAPI_OK);
    // Drops the names recorded by the first run, so that the list below covers the second run
    // alone.
    m_Hal.m_PropertyReads.clear();
    // The failing entry still carries the value 1. HasSdiTime() must end up false all the same,
    // which shows that the result code decides and the value is ignored.
    m_Hal.m_Properties["CAP_SDITIME"] = {KVAPI_E_DEV_DRIVER, 1};
    EXPECT_EQ(m_Hal.InitPortCaps(0), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(m_Hal.m_PropertyReads, (std::vector<std::string>{"CAP_DVBRAW10B", "CAP_TIMESTAMP64", "CAP_SDITIME"}));
    EXPECT_TRUE(m_Hal.HasTimeStamp64());
    EXPECT_FALSE(m_Hal.HasSdiTime());
    EXPECT_TRUE(m_Hal.HasTxOnTime()) << "members after the failure are not touched";
}

// Separates two kinds of failure. A loop-back width that fails or is missing becomes -1 and the
// step goes on; the transmit-null property may be missing, but another error on it is returned to
// the caller.
TEST_F(InitPortCapsTest, LoopbackWidthsFallBackToNoneAndTxNullFollowsItsRules)
{
    SetAll(0);
    m_Hal.m_Properties["TESTING_LOOP_BACK_32B_TX"] = {KVAPI_E_COMMUNICATION, 1};
    m_Hal.m_Properties.erase("TESTING_LOOP_BACK_32B_RX");
    m_Hal.m_Properties.erase("HARDWARE_SUPPORTS_TXNULL");
    // Preset to true, so that the false expected below proves the step clears the member when the
    // property is missing.
    m_Hal.SetTxNull(true);
    EXPECT_EQ(m_Hal.InitPortCaps(1), KVAPI_OK) << "a missing TXNULL property is no failure";
    EXPECT_EQ(m_Hal.LoopbackWidthTx(), -1);
    EXPECT_EQ(m_Hal.LoopbackWidthRx(), -1);
    EXPECT_FALSE(m_Hal.HasTxNull());

    // Unlike the missing property above, a communication error comes back as the result of the
    // step, and the member is cleared as well.
    m_Hal.m_Properties["HARDWARE_SUPPORTS_TXNULL"] = {KVAPI_E_COMMUNICATION, 1};
    m_Hal.SetTxNull(true);
    EXPECT_EQ(m_Hal.InitPortCaps(1), KVAPI_E_COMMUNICATION);
    EXPECT_FALSE(m_Hal.HasTxNull());
}

// Port -1 stands for the device as a whole. The members are preset to values that differ from the
// defaults of a failed query, so the checks can tell "left alone" from "queried and cleared".
TEST_F(InitPortCapsTest, TheDeviceAsAWholeAsksNothingAndOnlyClearsTheTransferLimit)
{
    m_Hal.SetTimeCaps(true, true, true);
    m_Hal.SetLoopbackWidths(1, 1);
    m_Hal.SetTxNull(true);
    m_Hal.SetTransferSizeLimit(1 << 20);
    EXPECT_EQ(m_Hal.InitPortCaps(-1), KVAPI_OK);
    EXPECT_TRUE(m_Hal.m_PropertyReads.empty());
    EXPECT_EQ(m_Hal.TransferSizeLimit(), 0);
    EXPECT_TRUE(m_Hal.HasTimeStamp64() && m_Hal.HasSdiTime() && m_Hal.HasTxOnTime() && m_Hal.HasTxNull());
    EXPECT_EQ(m_Hal.LoopbackWidthTx(), 1);
}

// --- LEDs ------------------------------------------------------------------------------------------

TEST(KvHalLedTest, EveryStateOfTheThreeLedsAndTheBitsAroundThem)
{
    // One LED is three neighbouring bits starting at m_First: override, then green, then red. m_Op
    // is a pointer to the interface operation that drives it, which lets one loop cover the three
    // LEDs.
    struct Led {
        RegBlock m_Block;
        int m_Offset;
        int m_First;
        KVAPI_RESULT (IKvHal::*m_Op)(int);
    };
    // The general LED occupies bits 24 to 26 of its register, the port LEDs bits 19 to 21 of
    // register 4 in their own block.
    const Led leds[] = {{RegBlock::General, 0, 24, &IKvHal::LedControl},
                        {RegBlock::Rx, 4, 19, &IKvHal::RxLedControl},
                        {RegBlock::Tx, 4, 19, &IKvHal::TxLedControl}};
    // state -> (override, green, red); -1 keeps the bit as it was.
    struct Want {
        int m_State, m_Override, m_Green, m_Red;
    };
    // State 2 on the general LED, starting from 0, gives override and red: bits 24 and 26, or
    // 0x05000000. State 5 releases the override and leaves the colours alone, while the
    // out-of-table values 4 and -3 behave like state 0 (override on, both colours off).
    const Want wants[] = {{0, 1, 0, 0}, {1, 1, 1, 0}, {2, 1, 0, 1}, {3, 1, 1, 1},
                          {4, 1, 0, 0}, {5, 0, -1, -1}, {-3, 1, 0, 0}};
    for (const Led& led : leds) {
        for (const Want& want : wants) {
            // Both extremes are needed: starting from zeros exposes bits set by mistake, starting
            // from ones exposes bits cleared by mistake or colours that were not switched off.
            for (uint32_t before : {0u, 0xFFFFFFFFu}) {
                SCOPED_TRACE(testing::Message() << led.m_First << " state " << want.m_State << " from " << before);
                RegisterSpaceHal hal;
                hal.Reg(led.m_Block, led.m_Offset) = before;
                ASSERT_EQ((static_cast<IKvHal&>(hal).*led.m_Op)(want.m_State), KVAPI_OK);
                const uint32_t after = hal.Reg(led.m_Block, led.m_Offset);
                // Covers the three LED bits, for example 7 << 19 = 0x380000. Everything outside
                // this mask has to survive the call.
                const uint32_t ledBits = 7u << led.m_First;
                EXPECT_EQ(after & ~ledBits, before & ~ledBits);
                auto bit = [&](int i) { return static_cast<int>((after >> (led.m_First + i)) & 1); };
                auto old = [&](int i) { return static_cast<int>((before >> (led.m_First + i)) & 1); };
                EXPECT_EQ(bit(0), want.m_Override);
                EXPECT_EQ(bit(1), want.m_Green == -1 ? old(1) : want.m_Green);
                EXPECT_EQ(bit(2), want.m_Red == -1 ? old(2) : want.m_Red);
            }
        }
    }
}

// --- receive port ----------------------------------------------------------------------------------

TEST(KvHalRxTest, ModeCodesBothWaysWithTheirFlags)
{
    // mode -> RX register 4 bit 4 and bits 0-1
    struct Row {
        int m_Mode;
        uint32_t m_Bits;
    };
    // The mode code is split over the register: bit 4 is its high part and bits 0-1 its low part.
    // Mode 25 is 0x13, that is bit 4 set plus low part 3.
    const Row rows[] = {{17, 0x00}, {18, 0x01}, {19, 0x02}, {20, 0x03}, {24, 0x11}, {25, 0x13}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Mode);
        RegisterSpaceHal hal;
        hal.SetTimeCaps(true, false, false);
        // Sets every bit except the mode field and the two flag bits, which leaves 0xFFFFFE6C. The
        // expected result can then be formed by OR alone, and a disturbed neighbour would break
        // the equality.
        hal.Reg(RegBlock::Rx, 4) = 0xFFFFFFFFu & ~0x13u & ~Bit(7) & ~Bit(8);
        const uint32_t neighbours = hal.Reg(RegBlock::Rx, 4);
        // The two flags added to the mode go to bits 7 and 8 of the same register, apart from the
        // mode code.
        ASSERT_EQ(hal.SetRxMode(row.m_Mode | 0x1000000 | 0x2000000), KVAPI_OK);
        EXPECT_EQ(hal.Reg(RegBlock::Rx, 4), neighbours | row.m_Bits | Bit(7) | Bit(8));
        int mode = 0;
        ASSERT_EQ(hal.GetRxMode(mode), KVAPI_OK);
        // Mode 20 never reports the time-stamp flags.
        EXPECT_EQ(mode, row.m_Mode == 20 ? 20 : (row.m_Mode | 0x3000000));
        // The register is unchanged here; with the capability gone, the same bit 8 is no longer
        // reported as 0x2000000. The check therefore happens on reading and does not depend on how
        // the bit got there.
        hal.SetTimeCaps(false, false, false);
        ASSERT_EQ(hal.GetRxMode(mode), KVAPI_OK);
        EXPECT_EQ(mode, row.m_Mode == 20 ? 20 : (row.m_Mode | 0x1000000));
    }

    RegisterSpaceHal hal;
    // Mode 21 is the asymmetric case: it is stored as bit 4 with low part 0, a code the read side
    // has no mode for. The read then fails and leaves the caller's variable at -5.
    ASSERT_EQ(hal.SetRxMode(21), KVAPI_OK) << "21 is written";
    EXPECT_EQ(hal.Reg(RegBlock::Rx, 4) & 0x13, 0x10u);
    int mode = -5;
    EXPECT_EQ(hal.GetRxMode(mode), KVAPI_E_INVALID_MODE) << "but has nothing to read back as";
    EXPECT_EQ(mode, -5);
    // Bit 4 with low part 2 is the other code without a mode.
    hal.Reg(RegBlock::Rx, 4) = 0x12;
    EXPECT_EQ(hal.GetRxMode(mode), KVAPI_E_INVALID_MODE);
    // Forgets the accesses made so far, so the empty log below shows that the unknown modes were
    // refused before the register was read or written.
    hal.Log().clear();
    for (int bad : {0, 16, 22, 23, 26})
        EXPECT_EQ(hal.SetRxMode(bad), KVAPI_E_INVALID_MODE) << bad;
    EXPECT_TRUE(hal.Log().empty());
}

TEST(KvHalRxTest, SdiModeFlagsBothWays)
{
    RegisterSpaceHal hal;
    // With all bits set at first, flags that are not requested must be actively cleared.
    hal.Reg(RegBlock::Rx, 4) = 0xFFFFFFFFu;
    ASSERT_EQ(hal.SetRxSdiMode(0x1200 | 0x4000 | 0x1000000), KVAPI_OK);
    // These are the bits the call owns. From all ones, clearing them gives 0xF9FFFE6C; 0x1200 then
    // sets bit 0, 0x4000 sets bit 25 and 0x1000000 sets bit 7, so the register ends as 0xFBFFFEED.
    const uint32_t touched = Bit(0) | Bit(1) | Bit(4) | Bit(7) | Bit(8) | Bit(25) | Bit(26);
    EXPECT_EQ(hal.Reg(RegBlock::Rx, 4), (0xFFFFFFFFu & ~touched) | Bit(0) | Bit(25) | Bit(7));
    int flags = 0;
    ASSERT_EQ(hal.GetRxSdiMode(flags), KVAPI_OK);
    EXPECT_EQ(flags, 0x1200 | 0x4000) << "time flags need the SDI-time capability";
    hal.SetTimeCaps(true, true, false);
    // Bits 8 and 26 were cleared by the call above because their flags were not requested. Setting
    // them by hand makes the read side report 0x2000000 and 0x2000 too, now that the capabilities
    // are on.
    hal.Reg(RegBlock::Rx, 4) |= Bit(8) | Bit(26);
    ASSERT_EQ(hal.GetRxSdiMode(flags), KVAPI_OK);
    EXPECT_EQ(flags, 0x1200 | 0x4000 | 0x2000 | 0x1000000 | 0x2000000);
    hal.Reg(RegBlock::Rx, 4) = 0x2; // m = 2: no SDI flags
    ASSERT_EQ(hal.GetRxSdiMode(flags), KVAPI_OK);
    EXPECT_EQ(flags, 0);
    // An all-zero register is still a valid SDI mode and reads as 0x1100, unlike low part 2 above,
    // which gives no flags.
    hal.Reg(RegBlock::Rx, 4) = 0;
    ASSERT_EQ(hal.GetRxSdiMode(flags), KVAPI_OK);
    EXPECT_EQ(flags, 0x1100);
}

TEST(KvHalRxTest, ControlPolarityStatusAndSingleBits)
{
    RegisterSpaceHal hal;
    // The alternating pattern has both ones and zeros around the polarity field in bits 2-3.
    // Polarity 3 gives 0xAAAAAAAE and polarity 0 gives 0xAAAAAAA2.
    hal.Reg(RegBlock::Rx, 4) = 0xAAAAAAAAu;
    const uint32_t start = hal.Reg(RegBlock::Rx, 4);
    for (int p : {0, 2, 3}) {
        ASSERT_EQ(hal.PolarityControl(p), KVAPI_OK);
        EXPECT_EQ(hal.Reg(RegBlock::Rx, 4), (start & ~0xCu) | (uint32_t(p) << 2));
    }
    hal.Log().clear();
    // Polarity 1 and control 2 are refused with different result codes, and in both cases before
    // the register is touched.
    EXPECT_EQ(hal.PolarityControl(1), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(hal.SetRxControl(2), KVAPI_E_INTERNAL);
    EXPECT_TRUE(hal.Log().empty());

    for (int c : {1, 0}) {
        // Goes from 1 back to 0, so both the setting and the clearing of the control bit are
        // covered by a round trip.
        ASSERT_EQ(hal.SetRxControl(c), KVAPI_OK);
        int got = -1;
        ASSERT_EQ(hal.GetRxControl(got), KVAPI_OK);
        EXPECT_EQ(got, c);
    }
    // The argument is a code and not a boolean: 1 sets bit 6 and 2 clears it.
    ASSERT_EQ(hal.SetAntPower(1), KVAPI_OK);
    EXPECT_TRUE(hal.Reg(RegBlock::Rx, 4) & Bit(6));
    ASSERT_EQ(hal.SetAntPower(2), KVAPI_OK);
    EXPECT_FALSE(hal.Reg(RegBlock::Rx, 4) & Bit(6));
    ASSERT_EQ(hal.SetRxB25(true), KVAPI_OK);
    EXPECT_TRUE(hal.Reg(RegBlock::Rx, 4) & Bit(25));
    ASSERT_EQ(hal.SetRxLoopback(1), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Rx, 28), Bit(8));

    hal.Reg(RegBlock::Rx, 8) = Bit(15) | Bit(17);
    // Starting at -1 shows that the three outputs are written, including the one that must come
    // back as 0.
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(hal.GetRxStatus(a, b, c), KVAPI_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
}

TEST(KvHalRxTest, FifoSizesComeFromTheRegisterOnceAndAreCached)
{
    struct Row {
        uint32_t m_Code;
        int m_Bytes;
    };
    // The size code sits from bit 4 upwards. Codes 0 to 4 double the size from 0x800000, so code 3
    // is 0x800000 << 3 = 0x4000000; the unknown code 15 falls back to the size of code 0.
    const Row rows[] = {{0, 0x800000}, {1, 0x1000000}, {2, 0x2000000}, {3, 0x4000000}, {4, 0x8000000}, {15, 0x800000}};
    for (const Row& row : rows) {
        RegisterSpaceHal hal;
        hal.Reg(RegBlock::Rx, 8) = row.m_Code << 4;
        hal.Reg(RegBlock::Tx, 8) = row.m_Code << 4;
        for (int i = 0; i < 3; ++i) {
            int rx = 0, tx = 0;
            ASSERT_EQ(hal.GetRxMaxFifoSize(rx), KVAPI_OK);
            ASSERT_EQ(hal.GetTxFifoSize(tx), KVAPI_OK);
            EXPECT_EQ(rx, row.m_Bytes);
            EXPECT_EQ(tx, row.m_Bytes);
            // Changes the register behind the cached value. A second hardware read would now yield
            // 0x800000, which differs from the expected size for codes 1 to 4.
            hal.Reg(RegBlock::Rx, 8) = 0;
        }
        // Counts reads by the HAL alone, since direct use of Reg() is not logged. Three calls to
        // each getter must have cost one read per register.
        EXPECT_EQ(hal.Reads(RegBlock::Rx, 8), 1);
        EXPECT_EQ(hal.Reads(RegBlock::Tx, 8), 1);
    }

    RegisterSpaceHal failing;
    // Makes the first read fail. If the error path stored a size, the later successful call would
    // return that instead of the 0x2000000 that code 2 stands for.
    failing.m_OnRead = [](RegBlock, int, uint32_t&) { return KVAPI_E_COMMUNICATION; };
    int bytes = -7;
    EXPECT_EQ(failing.GetRxMaxFifoSize(bytes), KVAPI_E_COMMUNICATION);
    failing.m_OnRead = nullptr;
    failing.Reg(RegBlock::Rx, 8) = 2 << 4;
    ASSERT_EQ(failing.GetRxMaxFifoSize(bytes), KVAPI_OK) << "a failed read is not cached";
    EXPECT_EQ(bytes, 0x2000000);
}

// --- transmit port ---------------------------------------------------------------------------------

TEST(KvHalTxTest, ControlWithAndWithoutTransmitNull)
{
    for (bool txNull : {false, true}) {
        RegisterSpaceHal hal;
        hal.SetTxNull(txNull);
        // Everything is set except the control field in bits 5-6, so the expected value is that
        // same pattern with the new field ORed in.
        hal.Reg(RegBlock::Tx, 4) = ~(3u << 5);
        struct Row {
            int m_Control;
            uint32_t m_Field;
        };
        // Control 1 is the row that depends on the capability: it is stored as 2 with
        // transmit-null and as 0 without. The rows share one HAL, so going from field 2 to field 1
        // also proves that the old field is cleared before the new one is written.
        const Row rows[] = {{1, txNull ? 2u : 0u}, {2, 1}, {3, 3}};
        for (const Row& row : rows) {
            ASSERT_EQ(hal.SetTxControl(row.m_Control), KVAPI_OK);
            EXPECT_EQ(hal.Reg(RegBlock::Tx, 4), ~(3u << 5) | (row.m_Field << 5));
            int control = 0;
            // Reading back has to undo the mapping that was used for writing, so field 0 or field
            // 2 must both come out as control 1 under the matching capability.
            ASSERT_EQ(hal.GetTxControl(control), KVAPI_OK);
            EXPECT_EQ(control, row.m_Control);
        }
        EXPECT_EQ(hal.SetTxControl(0), KVAPI_E_INTERNAL);
        EXPECT_EQ(hal.SetTxControl(4), KVAPI_E_INTERNAL);
    }
}

TEST(KvHalTxTest, ModeCodesBothWaysWithTheirFlags)
{
    struct Row {
        int m_Mode;
        uint32_t m_Bits; // TX register 4 bit 3 and bits 0-1
    };
    // Bit 3 is the high part of the code and bits 0-1 the low part: mode 24 is 0x9, bit 3 plus low
    // part 1. Bit 2 lies between them and is not part of the mode.
    const Row rows[] = {{17, 0x0}, {19, 0x1}, {20, 0x2}, {23, 0x3}, {18, 0x8}, {24, 0x9}, {21, 0xA}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Mode);
        for (bool onTime : {false, true}) {
            RegisterSpaceHal hal;
            hal.SetTimeCaps(false, false, onTime);
            // The register starts with bit 28 set. Without the on-time capability the call must
            // clear it, even though the 0x40 flag is requested.
            hal.Reg(RegBlock::Tx, 4) = 0xFFFFFFFFu;
            ASSERT_EQ(hal.SetTxMode(row.m_Mode | 0x20 | 0x40, true), KVAPI_OK);
            const uint32_t reg = hal.Reg(RegBlock::Tx, 4);
            // The added 0x4 is bit 2, which carries the second argument of SetTxMode and comes
            // back from GetTxMode as b = 1.
            EXPECT_EQ(reg & 0xF, row.m_Bits | 0x4);
            EXPECT_EQ((reg >> 28) & 1, onTime ? 1u : 0u);
            // The mask leaves out bits 0-4 and bit 28, the bits this call may change; the
            // remaining bits must still be ones.
            EXPECT_EQ(reg & 0xEFFFFFE0u, 0xEFFFFFE0u) << "other bits kept";
            int mode = 0, b = 0;
            ASSERT_EQ(hal.GetTxMode(mode, b), KVAPI_OK);
            // A dropped 0x40 request is not an error: the call succeeds and the flag is simply
            // missing when the mode is read back.
            EXPECT_EQ(mode, row.m_Mode | 0x20 | (onTime ? 0x40 : 0));
            EXPECT_EQ(b, 1);
        }
    }
    RegisterSpaceHal hal;
    // 0xB is bit 3 plus low part 3, the one combination with no row in the table above.
    hal.Reg(RegBlock::Tx, 4) = 0xB; // index 7
    int mode = 0, b = 0;
    EXPECT_EQ(hal.GetTxMode(mode, b), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(hal.SetTxMode(22, false), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(hal.SetTxMode(25, false), KVAPI_E_INVALID_MODE);
}

TEST(KvHalTxTest, SdiModePolarityAndPlainRegisters)
{
    RegisterSpaceHal hal;
    hal.Reg(RegBlock::Tx, 4) = 0xFFFFFFFFu;
    // Of the bits the call owns, 0x1200 sets bit 0 and 0x2000 sets bit 30, while the others are
    // cleared: from all ones the register ends as 0xFBFFFFE5.
    ASSERT_EQ(hal.SetTxSdiMode(0x1200 | 0x2000, false), KVAPI_OK);
    const uint32_t touched = Bit(0) | Bit(1) | Bit(3) | Bit(4) | Bit(26) | Bit(30);
    EXPECT_EQ(hal.Reg(RegBlock::Tx, 4), (0xFFFFFFFFu & ~touched) | Bit(0) | Bit(30));
    int flags = 0, b = -1;
    ASSERT_EQ(hal.GetTxSdiMode(flags, b), KVAPI_OK);
    EXPECT_EQ(flags, 0x1200 | 0x2000);
    // Bit 2 of the register is still set at this point, yet b reads 0. The SDI mode therefore does
    // not take b from bit 2, as the plain mode does.
    EXPECT_EQ(b, 0);

    // As with the antenna power, 1 sets the bit and 2 clears it.
    ASSERT_EQ(hal.SetTxPolarity(1), KVAPI_OK);
    EXPECT_TRUE(hal.Reg(RegBlock::Tx, 4) & Bit(24));
    ASSERT_EQ(hal.SetTxPolarity(2), KVAPI_OK);
    EXPECT_FALSE(hal.Reg(RegBlock::Tx, 4) & Bit(24));

    ASSERT_EQ(hal.SetTxFifoSize(123456), KVAPI_OK);
    int value = 0;
    ASSERT_EQ(hal.GetTxFifoSizeMax(value), KVAPI_OK);
    EXPECT_EQ(value, 123456) << "the maximum reads back what SetTxFifoSize wrote";
    // A negative value checks that the trip through the unsigned register keeps all 32 bits and
    // the sign.
    ASSERT_EQ(hal.SetTxReg12(-5), KVAPI_OK);
    ASSERT_EQ(hal.GetTxReg12(value), KVAPI_OK);
    EXPECT_EQ(value, -5);
    hal.Reg(RegBlock::Tx, 24) = 777;
    ASSERT_EQ(hal.GetTxFifoLoad(value), KVAPI_OK);
    EXPECT_EQ(value, 777);
}

// --- modulator fields ------------------------------------------------------------------------------

TEST(KvHalModTest, FieldsReadAndWriteOnlyTheirBits)
{
    using Get = KVAPI_RESULT (IKvHal::*)(int&);
    using Set = KVAPI_RESULT (IKvHal::*)(int);
    // One row describes a field by its mask within a register. m_Value is what callers pass and
    // get, m_Reg the unshifted code in the field, so rows where the two differ document a
    // translation table.
    struct Row {
        const char* m_Name;
        Get m_Get;
        Set m_Set;
        RegBlock m_Block;
        int m_Offset;
        uint32_t m_Mask;
        int m_Value;     // operation value
        uint32_t m_Reg;  // field value it stands for
    };
    // Several fields share a register and some overlap, such as ModR40F8 (0xF00) with ModR40B9
    // (0xE00), or the two RF register 60 fields; writing one then changes the other. ModR44Low is
    // a signed 4-bit number: -8 is stored as 8 and -1 as 15. ModR40Sel and ModR40F12 use lookup
    // codes, for example value 8 is code 5 in the first and code 3 in the second.
    const Row rows[] = {
        {"ModReg48", &IKvHal::GetModReg48, &IKvHal::SetModReg48, RegBlock::Mod, 48, ~0u, 0x12345678, 0x12345678},
        {"ModR40F8", &IKvHal::GetModR40F8, &IKvHal::SetModR40F8, RegBlock::Mod, 40, 0xF00, 12, 12},
        {"RfR48B0", &IKvHal::GetRfR48B0, &IKvHal::SetRfR48B0, RegBlock::Rf, 48, 0x3, 1, 1},
        {"RfR48B2", &IKvHal::GetRfR48B2, &IKvHal::SetRfR48B2, RegBlock::Rf, 48, 0x4, 1, 1},
        {"ModR40B9", &IKvHal::GetModR40B9, &IKvHal::SetModR40B9, RegBlock::Mod, 40, 0xE00, 1, 1},
        {"ModR40Sel 0", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 0, 0},
        {"ModR40Sel 2", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 2, 1},
        {"ModR40Sel 3", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 3, 2},
        {"ModR40Sel 4", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 4, 3},
        {"ModR40Sel 7", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 7, 4},
        {"ModR40Sel 8", &IKvHal::GetModR40Sel, &IKvHal::SetModR40Sel, RegBlock::Mod, 40, 0xF, 8, 5},
        {"ModReg52", &IKvHal::GetModReg52, &IKvHal::SetModReg52, RegBlock::Mod, 52, ~0u, -2, 0xFFFFFFFE},
        {"ModR40F16", &IKvHal::GetModR40F16, &IKvHal::SetModR40F16, RegBlock::Mod, 40, 0xFF0000, 0xA5, 0xA5},
        {"RfR60F12", &IKvHal::GetRfR60F12, &IKvHal::SetRfR60F12, RegBlock::Rf, 60, 0x3FF000, 0x3FF, 0x3FF},
        {"ModR44Low +7", &IKvHal::GetModR44Low, &IKvHal::SetModR44Low, RegBlock::Mod, 44, 0xF, 7, 7},
        {"ModR44Low -8", &IKvHal::GetModR44Low, &IKvHal::SetModR44Low, RegBlock::Mod, 44, 0xF, -8, 8},
        {"ModR44Low -1", &IKvHal::GetModR44Low, &IKvHal::SetModR44Low, RegBlock::Mod, 44, 0xF, -1, 15},
        {"ModR84F0", &IKvHal::GetModR84F0, &IKvHal::SetModR84F0, RegBlock::Mod, 84, 0x1F, 0x15, 0x15},
        {"ModR40F12 5", &IKvHal::GetModR40F12, &IKvHal::SetModR40F12, RegBlock::Mod, 40, 0xF000, 5, 0},
        {"ModR40F12 6", &IKvHal::GetModR40F12, &IKvHal::SetModR40F12, RegBlock::Mod, 40, 0xF000, 6, 1},
        {"ModR40F12 7", &IKvHal::GetModR40F12, &IKvHal::SetModR40F12, RegBlock::Mod, 40, 0xF000, 7, 2},
        {"ModR40F12 8", &IKvHal::GetModR40F12, &IKvHal::SetModR40F12, RegBlock::Mod, 40, 0xF000, 8, 3},
        {"ModR40F12 2", &IKvHal::GetModR40F12, &IKvHal::SetModR40F12, RegBlock::Mod, 40, 0xF000, 2, 4},
        {"RfR60F12b", &IKvHal::GetRfR60F12b, &IKvHal::SetRfR60F12b, RegBlock::Rf, 60, 0x3F000, 0x2A, 0x2A},
        {"ModR40F28", &IKvHal::GetModR40F28, &IKvHal::SetModR40F28, RegBlock::Mod, 40, 0xF0000000, 5, 5},
        {"ModR96F4", &IKvHal::GetModR96F4, &IKvHal::SetModR96F4, RegBlock::Mod, 96, 0xFFFFF0, 0xABCDE, 0xABCDE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        int shift = 0;
        // Finds the lowest set bit of the mask, so 0xF00 gives shift 8. A row must have a non-zero
        // mask, or this loop has no valid end.
        while (((row.m_Mask >> shift) & 1) == 0)
            ++shift;
        // The mixed pattern joins the two extremes to catch a write that copies or moves
        // neighbouring bits.
        for (uint32_t before : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
            RegisterSpaceHal hal;
            hal.Reg(row.m_Block, row.m_Offset) = before;
            IKvHal& i = hal;
            ASSERT_EQ((i.*row.m_Set)(row.m_Value), KVAPI_OK);
            // For ModR40F16 with value 0xA5 and 0x5A5A5A5A before, clearing 0xFF0000 and inserting
            // the field gives 0x5AA55A5A.
            EXPECT_EQ(hal.Reg(row.m_Block, row.m_Offset), (before & ~row.m_Mask) | (row.m_Reg << shift));
            // A start value that no row expects, so a getter that succeeds without writing its
            // output is noticed.
            int got = 0x7777;
            ASSERT_EQ((i.*row.m_Get)(got), KVAPI_OK);
            EXPECT_EQ(got, row.m_Value);
        }
    }
}

TEST(KvHalModTest, ValuesOutsideAFieldsTableAreRefusedWithoutTouchingTheHardware)
{
    using Set = KVAPI_RESULT (IKvHal::*)(int);
    // Many of these values would fit the width of their field: 13 fits the four bits of ModR40F8
    // but is not in its table. Type 17 is refused for the default type number used here, while the
    // 2938 model accepts it.
    const std::pair<Set, int> badSets[] = {
        {&IKvHal::SetModR40F8, 13}, {&IKvHal::SetModR40F8, -1}, {&IKvHal::SetRfR48B0, 2}, {&IKvHal::SetRfR48B2, 2},
        {&IKvHal::SetModR40B9, 2},  {&IKvHal::SetModR40Sel, 1}, {&IKvHal::SetModR40Sel, 5}, {&IKvHal::SetModR40F12, 3},
        {&IKvHal::SetModR40F28, 6}, {&IKvHal::SetModType, 2},   {&IKvHal::SetModType, 17},
    };
    for (const auto& [set, value] : badSets) {
        RegisterSpaceHal hal;
        // A fresh HAL is used per value, so the empty log belongs to this one call.
        EXPECT_EQ((static_cast<IKvHal&>(hal).*set)(value), KVAPI_E_INTERNAL) << value;
        EXPECT_TRUE(hal.Log().empty());
    }
    using Get = KVAPI_RESULT (IKvHal::*)(int&);
    // The opposite direction: the register already holds a code that has no meaning for the field.
    // The getter must return an error and leave the caller's variable alone, and not pass the raw
    // code on.
    const std::tuple<Get, RegBlock, int, uint32_t> badGets[] = {
        {&IKvHal::GetModR40F8, RegBlock::Mod, 40, 13u << 8}, {&IKvHal::GetRfR48B0, RegBlock::Rf, 48, 2},
        {&IKvHal::GetModR40B9, RegBlock::Mod, 40, 2u << 9},  {&IKvHal::GetModR40Sel, RegBlock::Mod, 40, 6},
        {&IKvHal::GetModR40F12, RegBlock::Mod, 40, 5u << 12}, {&IKvHal::GetModR40F28, RegBlock::Mod, 40, 6u << 28},
        {&IKvHal::GetModType, RegBlock::Mod, 40, 2u << 4},
    };
    for (const auto& [get, block, offset, reg] : badGets) {
        RegisterSpaceHal hal;
        hal.Reg(block, offset) = reg;
        int value = 1234;
        EXPECT_EQ((static_cast<IKvHal&>(hal).*get)(value), KVAPI_E_INTERNAL) << reg;
        EXPECT_EQ(value, 1234);
    }
}

TEST(KvHalModTest, BooleanAndMultiBitModulatorFields)
{
    RegisterSpaceHal hal;
    // The upper eight bits start clear and the rest set, so one equality shows that bit 26 was
    // set, bit 27 was not, and the lower fields were kept: 0x04FFFFFF.
    hal.Reg(RegBlock::Mod, 40) = 0x00FFFFFFu;
    ASSERT_EQ(hal.SetModR40B26B27(true, false), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 40), 0x00FFFFFFu | Bit(26));
    ASSERT_EQ(hal.SetModR40B25(false), KVAPI_OK) << "inverted: false sets the bit";
    EXPECT_TRUE(hal.Reg(RegBlock::Mod, 40) & Bit(25));
    ASSERT_EQ(hal.SetModR40B25(true), KVAPI_OK);
    EXPECT_FALSE(hal.Reg(RegBlock::Mod, 40) & Bit(25));

    // This setter takes no argument and can only set its bit.
    ASSERT_EQ(hal.SetRfR48B5(), KVAPI_OK);
    bool flag = false;
    ASSERT_EQ(hal.GetRfR48B5(flag), KVAPI_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(hal.SetModR16B17(true), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 16), Bit(17));
    ASSERT_EQ(hal.SetModR32B0(true), KVAPI_OK);
    ASSERT_EQ(hal.GetModR32B0(flag), KVAPI_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(hal.SetModR96B0(true), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 96), Bit(0));

    // Bits 4-7 and 8-11 start clear between set neighbours. The reset writes ones: argument 2
    // fills bits 8-11 and argument 1 fills bits 4-7. Since the bits of the first call are still
    // there, the second result has both groups set.
    hal.Reg(RegBlock::Mod, 100) = 0xFFFF000Fu;
    ASSERT_EQ(hal.ResetModR100(2), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 100), 0xFFFF0F0Fu);
    ASSERT_EQ(hal.ResetModR100(1), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 100), 0xFFFF0FFFu);
    struct Flags {
        uint32_t m_Reg;
        int m_A, m_B;
    };
    // a follows bit 0. b is itself a pair of flags: a bit in the group 4-7 adds 1 and a bit in the
    // group 8-11 adds 2. In 0x881 bits 0, 7 and 11 are set, so a is 1 and b is 3.
    for (const Flags& f : {Flags{0, 0, 0}, Flags{1, 1, 0}, Flags{0x10, 0, 1}, Flags{0x200, 0, 2}, Flags{0x881, 1, 3}}) {
        hal.Reg(RegBlock::Mod, 100) = f.m_Reg;
        int a = -1, b = -1;
        ASSERT_EQ(hal.GetModR100Flags(a, b), KVAPI_OK);
        EXPECT_EQ(a, f.m_A);
        EXPECT_EQ(b, f.m_B);
    }
    // With the top bit set, the value must come back as a negative int with the same bit pattern.
    hal.Reg(RegBlock::Mod, 120) = 0x80000001u;
    int value = 0;
    ASSERT_EQ(hal.GetModReg120(value), KVAPI_OK);
    EXPECT_EQ(value, static_cast<int>(0x80000001u));
}

TEST(KvHalModTest, ModulationTypeTablesOfEachModel)
{
    // Describes where one model keeps its modulation type and how it encodes it. Writing and
    // reading have separate tables because several types can share a register code, so a round
    // trip need not return the type that was set.
    struct Model {
        int m_TypeNumber;
        int m_Offset;
        uint32_t m_Mask;
        int m_Shift;
        std::vector<std::pair<int, int>> m_Set; // type -> register value
        std::vector<std::pair<int, int>> m_Get; // register value -> type
    };
    // Types 8 and 10 share code 8, 9 and 11 share code 9, and 14 and 16 share code 15. What such a
    // code reads back as depends on the model.
    const std::vector<std::pair<int, int>> otherSet = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
                                                       {10, 8}, {9, 9}, {11, 9}, {12, 10}, {13, 14}, {14, 15}, {16, 15}};
    // Models 174 and 2916 read code 8 as type 10, whereas the -1 row, an otherwise unlisted type
    // number, reads it as type 8. Model 2938 keeps the field in register 44 with its own
    // numbering: type 12 is code 11, written as 0xB0000, and types 14 to 17 all become code 13,
    // which reads back as 14.
    const Model models[] = {
        {174, 40, 0xF0, 4, otherSet, {{0, 0}, {8, 10}, {9, 11}, {10, 12}, {14, 13}, {15, 14}}},
        {2916, 40, 0xF0, 4, otherSet, {{0, 0}, {8, 10}, {9, 11}, {10, 12}, {14, 13}, {15, 14}}},
        {2938, 44, 0x3F0000, 16,
         {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {10, 9}, {11, 10}, {12, 11}, {13, 12},
          {14, 13}, {15, 13}, {16, 13}, {17, 13}},
         {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}}},
        {-1, 40, 0xF0, 4, otherSet,
         {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {14, 13}, {15, 14}}},
    };
    for (const Model& model : models) {
        SCOPED_TRACE(model.m_TypeNumber);
        for (const auto& [type, reg] : model.m_Set) {
            RegisterSpaceHal hal;
            hal.SetTypeNumber(model.m_TypeNumber);
            // Starting from ones proves that the old field is cleared first; a plain OR would
            // leave the field at its maximum.
            hal.Reg(RegBlock::Mod, model.m_Offset) = 0xFFFFFFFFu;
            ASSERT_EQ(hal.SetModType(type), KVAPI_OK) << type;
            EXPECT_EQ(hal.Reg(RegBlock::Mod, model.m_Offset), ~model.m_Mask | (uint32_t(reg) << model.m_Shift))
                << type;
        }
        for (const auto& [reg, type] : model.m_Get) {
            RegisterSpaceHal hal;
            hal.SetTypeNumber(model.m_TypeNumber);
            // Seeds the code directly instead of going through SetModType, so codes are tested
            // independently of the write table.
            hal.Reg(RegBlock::Mod, model.m_Offset) = uint32_t(reg) << model.m_Shift;
            int got = -1;
            ASSERT_EQ(hal.GetModType(got), KVAPI_OK) << reg;
            EXPECT_EQ(got, type) << reg;
        }
    }
    // Type 16 on a model other than 2938 writes 15, which reads back as 14.
    RegisterSpaceHal hal;
    ASSERT_EQ(hal.SetModType(16), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Mod, 40), 15u << 4);
    int type = 0;
    ASSERT_EQ(hal.GetModType(type), KVAPI_OK);
    EXPECT_EQ(type, 14);
}

// --- chip serial interface ---------------------------------------------------------------------------

class SerialTest : public testing::Test {
protected:
    // Connects the HAL to a simulated clock, so waits end at once and the sleeps can be counted.
    // m_Time is passed by address and must outlive its use by m_Hal.
    void SetUp() override { m_Hal.SetTimeSource(&SteppedTime::Clock, &SteppedTime::Sleep, &m_Time); }
    // The ready bit of RF register offset shows on the n-th read (0: never).
    void ReadyOnRead(int offset, uint32_t bit, int n)
    {
        // The order of the conditions matters: m_ReadsSeen is raised only for the watched
        // register, as && stops at the first false part. The bit is added to the value being
        // returned, not to the register, and from the n-th read on it stays visible. m_ReadsSeen
        // is not reset here, so a test that installs the hook again must zero it first.
        m_Hal.m_OnRead = [this, offset, bit, n](RegBlock block, int at, uint32_t& value) {
            if (block == RegBlock::Rf && at == offset && ++m_ReadsSeen >= n && n > 0)
                value |= bit;
            return KVAPI_OK;
        };
    }
    RegisterSpaceHal m_Hal;
    SteppedTime m_Time;
    int m_ReadsSeen = 0;
};

// The total of 101 reads is one initial check, fifty immediate retries, and fifty more that each
// follow a sleep of one millisecond.
TEST_F(SerialTest, WaitPollsFiftyTimesWithoutPausingThenFiftyTimesAMillisecondApart)
{
    ReadyOnRead(52, Bit(18), 0);
    EXPECT_EQ(m_Hal.SerialIfWaitIdle(), KVAPI_E_TIMEOUT);
    EXPECT_EQ(m_Hal.Reads(RegBlock::Rf, 52), 101);
    EXPECT_EQ(m_Time.m_Sleeps, 50);
    EXPECT_EQ(m_Time.m_SleptMs, 50);

    struct Case {
        int m_ReadyOn, m_Sleeps;
    };
    // The cases sit on the edges of the two phases: read 51 is the last one without a sleep, read
    // 52 comes after the first sleep, and read 101 is the last chance before the timeout.
    for (const Case c : {Case{1, 0}, Case{51, 0}, Case{52, 1}, Case{101, 50}}) {
        m_Hal.Log().clear();
        // Clears the counters by assigning in place. The HAL holds the address of m_Time, so the
        // object itself has to stay the same.
        m_Time = SteppedTime{};
        m_ReadsSeen = 0;
        ReadyOnRead(52, Bit(18), c.m_ReadyOn);
        EXPECT_EQ(m_Hal.SerialIfWaitIdle(), KVAPI_OK) << c.m_ReadyOn;
        EXPECT_EQ(m_Hal.Reads(RegBlock::Rf, 52), c.m_ReadyOn);
        EXPECT_EQ(m_Time.m_Sleeps, c.m_Sleeps) << c.m_ReadyOn;
    }
}

TEST_F(SerialTest, RegisterReadWriteAndReset)
{
    // The chip is always idle and answers a read command with 0xAB in the low byte.
    m_Hal.m_OnRead = [](RegBlock block, int offset, uint32_t& value) {
        if (block == RegBlock::Rf && offset == 52) {
            value |= Bit(18);
            // Bits 15 and 16 appear in the register once the read command has been written. The
            // idle poll before that sees the ready bit without data, so a value taken too early
            // would not be 0xAB.
            if (value & 0x18000)
                value |= 0xAB;
        }
        return KVAPI_OK;
    };
    uint8_t value = 0;
    ASSERT_EQ(m_Hal.SerialRegRead(0x1FF, value), KVAPI_OK);
    // The address 0x1FF is cut to 0x7F, and 0x180 puts the command bits 15 and 16 above it, giving
    // 0x1FF00. Neither the ready bit nor the data shows here, because the hook does not alter the
    // stored register.
    EXPECT_EQ(m_Hal.Reg(RegBlock::Rf, 52), ((0x7Fu | 0x180u) << 8)) << "the address keeps 7 bits";
    EXPECT_EQ(value, 0xAB);
    m_Hal.m_OnRead = nullptr;

    // The ready bit is now stored in the register itself, and the write command overwrites it. The
    // call can succeed only if it waits for idle before writing and does not wait again
    // afterwards.
    m_Hal.Reg(RegBlock::Rf, 52) = Bit(18);
    ASSERT_EQ(m_Hal.SerialRegWrite(0x7F, 0x1CD), KVAPI_OK);
    // The write command uses bit 16 without bit 15, the 7-bit address and the low byte of the
    // data: 0x1CD becomes 0xCD and the register 0x17FCD.
    EXPECT_EQ(m_Hal.Reg(RegBlock::Rf, 52), 0x10000u | 0x7F00u | 0xCDu);

    ReadyOnRead(52, Bit(18), 1);
    ASSERT_EQ(m_Hal.SerialIfReset(), KVAPI_OK);
    EXPECT_EQ(m_Hal.Reg(RegBlock::Rf, 52), 0x20000u);
}

// Checks the argument limits first, then one transfer at the edge of the valid range, then the
// timeout. Lengths 1 to 4 and addresses 0 to 83 are accepted, as the bad rows lie just outside
// them.
TEST_F(SerialTest, MultiByteWriteRefusesBadArgumentsBeforeAnyAccess)
{
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    struct Bad {
        int m_Address, m_Length;
        const uint8_t* m_Data;
    };
    for (const Bad& bad : {Bad{0, 0, data}, Bad{0, 5, data}, Bad{84, 1, data}, Bad{-1, 1, data}, Bad{0, 1, nullptr}}) {
        EXPECT_EQ(m_Hal.SerialRegWriteN(bad.m_Address, bad.m_Length, bad.m_Data), KVAPI_E_INVALID_PARS);
        EXPECT_TRUE(m_Hal.Log().empty());
    }
    // Bit 0 of RF register 80 is the ready bit for this path. The command written later leaves it
    // clear, so the call must do its waiting before it starts the transfer.
    m_Hal.Reg(RegBlock::Rf, 80) = Bit(0);
    ASSERT_EQ(m_Hal.SerialRegWriteN(83, 3, data), KVAPI_OK);
    // The first byte goes to the lowest bits and the unused top byte is 0. The fourth byte of
    // data, 0x44, must not appear since the length is 3.
    EXPECT_EQ(m_Hal.Reg(RegBlock::Rf, 84), 0x00332211u);
    // The command word for address 83 and length 3 is 0x55000A: 85 from bit 16 upwards, the length
    // less one from bit 2, and 2 in the lowest bits.
    EXPECT_EQ(m_Hal.Reg(RegBlock::Rf, 80), (85u << 16) | (2u << 2) | 2u);

    m_Hal.Reg(RegBlock::Rf, 80) = 0;
    EXPECT_EQ(m_Hal.SerialRegWriteN(0, 4, data), KVAPI_E_TIMEOUT);
    // The count covers the whole test, so it also shows that the successful transfer above did not
    // sleep.
    EXPECT_EQ(m_Time.m_Sleeps, 50);
}

// --- GPS block -------------------------------------------------------------------------------------

TEST(KvHalGpsTest, TimeIsTakenFromAPassWhoseSecondsReadsAgree)
{
    // agreeOn names the pass in which the two seconds reads match; 0 means that they never do,
    // which must end in an error after four passes.
    for (int agreeOn : {1, 4, 0}) {
        SCOPED_TRACE(agreeOn);
        RegisterSpaceHal hal;
        hal.SetGpsBlock(true);
        int pass = 0, secondsReads = 0;
        hal.m_OnRead = [&](RegBlock block, int offset, uint32_t& value) {
            if (block != RegBlock::Gps)
                return KVAPI_OK;
            if (offset == 12) {
                // The first read of a pass starts it; the second differs until the chosen pass.
                const bool first = secondsReads++ % 2 == 0;
                if (first)
                    ++pass;
                // In pass p the first read gives 100 + 2p and the second gives one more unless p
                // is the chosen pass. Values also differ between passes, so a result mixed from
                // two passes would be visible.
                value = static_cast<uint32_t>(100 + pass * 2 + ((!first && pass != agreeOn) ? 1 : 0));
            } else if (offset == 8) {
                // Ties the sub-second value to the pass it was read in, so low must be 1000 times
                // the last pass.
                value = static_cast<uint32_t>(1000 * pass);
            }
            return KVAPI_OK;
        };
        int low = 0, high = 0;
        const KVAPI_RESULT result = hal.GetGpsTime(low, high);
        const int lastPass = agreeOn == 0 ? 4 : agreeOn;
        EXPECT_EQ(result, agreeOn == 0 ? KVAPI_E_DEVICE : KVAPI_OK);
        EXPECT_EQ(pass, lastPass);
        EXPECT_EQ(low, 1000 * lastPass);
        // With agreement in pass 4 the result is 4000 and 108. Without agreement, low is still
        // 4000 and high is 109, the second seconds read of the last pass: the outputs are written
        // even though the call reports an error.
        EXPECT_EQ(high, 100 + lastPass * 2 + (agreeOn == 0 ? 1 : 0));
    }
}

TEST(KvHalGpsTest, StatusFieldsAndMode)
{
    RegisterSpaceHal hal;
    hal.SetGpsBlock(true);
    // Packs the status fields into one value, 0x53: bits 0 and 1 give sync state 2 and a present
    // 1PPS signal, and the error field from bit 4 upwards holds 5.
    hal.Reg(RegBlock::Gps, 4) = Bit(0) | Bit(1) | (0x5u << 4);
    int value = -1;
    ASSERT_EQ(hal.GetGpsSyncState(value), KVAPI_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(hal.Get1ppsPresent(value), KVAPI_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(hal.GetGpsErrors(value), KVAPI_OK);
    EXPECT_EQ(value, 5);
    ASSERT_EQ(hal.ResetGpsErrors(), KVAPI_OK);
    // Resetting writes ones to the four error bits and keeps bits 0 and 1. The in-memory register
    // just stores them, so the result is 0xF3 and not a cleared field.
    EXPECT_EQ(hal.Reg(RegBlock::Gps, 4), Bit(0) | Bit(1) | 0xF0u);
    hal.Reg(RegBlock::Gps, 4) = 0;
    ASSERT_EQ(hal.GetGpsSyncState(value), KVAPI_OK);
    EXPECT_EQ(value, 0);

    // The mode field in bits 0-1 starts empty with its neighbours set, so mode 3 must turn the
    // register into all ones. Mode 4 does not fit the field and is refused.
    hal.Reg(RegBlock::Gps, 0) = 0xFFFFFFFCu;
    ASSERT_EQ(hal.SetGpsMode(3), KVAPI_OK);
    EXPECT_EQ(hal.Reg(RegBlock::Gps, 0), 0xFFFFFFFFu);
    ASSERT_EQ(hal.GetGpsMode(value), KVAPI_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(hal.SetGpsMode(4), KVAPI_E_INTERNAL);
    hal.Reg(RegBlock::Gps, 8) = 999999999;
    ASSERT_EQ(hal.GetGpsTimeSec(value), KVAPI_OK);
    EXPECT_EQ(value, 999999999);
}

TEST(KvHalGpsTest, WithoutAGpsBlockNothingIsTouched)
{
    // No SetGpsBlock call is made: the default is a device without the block, and the eight
    // operations must then answer without a register access.
    RegisterSpaceHal hal;
    int a = 0, b = 0;
    EXPECT_EQ(hal.GetGpsSyncState(a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.ResetGpsErrors(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.GetGpsErrors(a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.Get1ppsPresent(a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.GetGpsMode(a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.SetGpsMode(0), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.GetGpsTime(a, b), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(hal.GetGpsTimeSec(a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(hal.Log().empty());
}

// --- loop-back -------------------------------------------------------------------------------------

TEST(KvHalLoopbackTest, ReadsWordsOrBytesFromTheDataRegister)
{
    using Read = KVAPI_RESULT (IKvHalInt::*)(char*, int);
    // The transmit and receive paths behave alike except for the block they read, so one body
    // tests both. Bit 8 of register 28 enables loop-back and register 32 delivers the data.
    const std::pair<RegBlock, Read> paths[] = {{RegBlock::Tx, &IKvHalInt::ReadLoopbackData},
                                               {RegBlock::Rx, &IKvHalInt::ReadRxLoopbackData}};
    for (const auto& [block, read] : paths) {
        RegisterSpaceHal hal;
        IKvHalInt& i = hal;
        hal.Reg(block, 28) = Bit(8);
        hal.Reg(block, 32) = 0x44332211u;
        hal.SetLoopbackWidths(1, 1);
        char buffer[8] = {};
        ASSERT_EQ((i.*read)(buffer, 8), KVAPI_OK);
        // The lowest byte of the register comes first in the buffer. With width 1 a register read
        // yields four bytes, so eight bytes take two reads.
        EXPECT_EQ(std::memcmp(buffer, "\x11\x22\x33\x44\x11\x22\x33\x44", 8), 0);
        EXPECT_EQ(hal.Reads(block, 32), 2);

        // Width 0 means that a register read yields one byte, its lowest. The count need not be a
        // multiple of four then, and 0x11 is repeated as the register does not change.
        hal.SetLoopbackWidths(0, 0);
        char bytes[3] = {};
        ASSERT_EQ((i.*read)(bytes, 3), KVAPI_OK);
        EXPECT_EQ(std::memcmp(bytes, "\x11\x11\x11", 3), 0);

        // Loop-back is still enabled in the register at this point, so the refusal comes from the
        // missing width. The next step reverses this: the width is valid but the enable bit is
        // clear, which gives a different error.
        hal.SetLoopbackWidths(-1, -1);
        EXPECT_EQ((i.*read)(bytes, 3), KVAPI_E_NOT_SUPPORTED);
        hal.Reg(block, 28) = 0;
        hal.SetLoopbackWidths(1, 1);
        EXPECT_EQ((i.*read)(buffer, 4), KVAPI_E_NO_LOOPBACK);
    }
}

TEST(KvHalLoopbackTest, CountsThatWouldOverrunTheBufferAreRefusedBeforeAnyAccess)
{
    using Read = KVAPI_RESULT (IKvHalInt::*)(char*, int);
    for (Read read : {&IKvHalInt::ReadLoopbackData, &IKvHalInt::ReadRxLoopbackData}) {
        // Width and enable bits are set up as for a working read, so that the count or the buffer
        // is the sole reason left for a refusal.
        RegisterSpaceHal hal;
        IKvHalInt& i = hal;
        hal.SetLoopbackWidths(1, 1);
        hal.Reg(RegBlock::Tx, 28) = Bit(8);
        hal.Reg(RegBlock::Rx, 28) = Bit(8);
        char buffer[8];
        // In word mode the count must be a multiple of four and not negative. -4 is included
        // because it passes a test for the multiple alone.
        for (int count : {1, 2, 3, 5, 7, -4, -1})
            EXPECT_EQ((i.*read)(buffer, count), KVAPI_E_INVALID_SIZE) << count;
        EXPECT_EQ((i.*read)(nullptr, 4), KVAPI_E_INVALID_BUF);
        EXPECT_TRUE(hal.Log().empty());
        // A count of 0 is valid and reads nothing into the buffer. It stands after the log check,
        // which therefore says nothing about accesses made by this call.
        EXPECT_EQ((i.*read)(buffer, 0), KVAPI_OK);
    }
}

// --- reference clock -------------------------------------------------------------------------------

class OwnCounterHal : public RegisterSpaceHal {
public:
    // Overrides the counter with a fixed value whose two halves differ, so taking the wrong half
    // would be noticed.
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override
    {
        ticks = 0x123456789ABCDEF0;
        return KVAPI_OK;
    }
};

TEST(KvHalClockTest, ThirtyTwoBitCounterIsTheLowWordOfTheFamilysCounter)
{
    OwnCounterHal hal;
    int ticks = 0;
    ASSERT_EQ(hal.GetRefClkCnt32(ticks), KVAPI_OK);
    // Compared as unsigned because the low word has its top bit set and is negative as an int.
    EXPECT_EQ(static_cast<uint32_t>(ticks), 0x9ABCDEF0u);
    int64_t host = 0;
    SteppedTime time;
    // One second of simulated time must give exactly kRefClkHz ticks, although the overridden
    // counter would return something else.
    time.m_NowNs = 1000000000;
    hal.SetTimeSource(&SteppedTime::Clock, &SteppedTime::Sleep, &time);
    ASSERT_EQ(hal.GetHostTime(host), KVAPI_OK);
    EXPECT_EQ(host, kRefClkHz) << "the host clock does not depend on the family's counter";
}

TEST(KvHalClockTest, HostClockCounts54MegaTicksPerSecondAndNeverGoesBack)
{
    RegisterSpaceHal hal;
    SteppedTime time;
    hal.SetTimeSource(&SteppedTime::Clock, &SteppedTime::Sleep, &time);
    int64_t previous = -1;
    // 54 ticks per 1000 ns is ns * 27 / 500, rounded down. 18 ns gives 486 / 500 = 0 and 19 ns
    // gives 513 / 500 = 1, the first full tick; 499 ns still gives 26 and 500 ns exactly 27.
    for (int64_t ns : {int64_t{0}, int64_t{1}, int64_t{18}, int64_t{19}, int64_t{499}, int64_t{500},
                       int64_t{1000000000}, int64_t{2000000000}, int64_t{86400} * 1000000000}) {
        time.m_NowNs = ns;
        int64_t ticks = 0;
        ASSERT_EQ(hal.GetRefClkCnt(ticks), KVAPI_OK);
        EXPECT_GE(ticks, previous);
        // The expected value is worked out in 128 bits, so the product with 27 cannot overflow on
        // the test's side.
        EXPECT_EQ(ticks, static_cast<int64_t>((static_cast<__int128>(ns) * 27) / 500)) << ns;
        previous = ticks;
    }
    time.m_NowNs = 5000000000;
    int64_t before = 0, after = 0;
    ASSERT_EQ(hal.GetRefClkCnt(before), KVAPI_OK);
    time.m_NowNs += 1000000000;
    ASSERT_EQ(hal.GetRefClkCnt(after), KVAPI_OK);
    EXPECT_EQ(after - before, 54000000);

    // Exact where a plain ns * 27 would overflow.
    EXPECT_EQ(NsToRefClkTicks(INT64_MAX), static_cast<int64_t>((static_cast<__int128>(INT64_MAX) * 27) / 500));

    // No time source is set here, so the HAL uses its default clock. Its readings cannot be
    // predicted; what can be checked is that they do not go backwards.
    RegisterSpaceHal real;
    int64_t a = 0, b = 0;
    ASSERT_EQ(real.GetRefClkCnt(a), KVAPI_OK);
    ASSERT_EQ(real.GetRefClkCnt(b), KVAPI_OK);
    EXPECT_GE(b, a);
}

// --- the rest of the contract ----------------------------------------------------------------------

TEST(KvHalContractTest, UnsupportedAndReservedOperationsAnswerNotSupported)
{
    RegisterSpaceHal hal;
    IKvHal& i = hal;
    IKvHalInt& n = hal;
    // Starts at 0, so the -1 checked after the version read must have been written by that call.
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(i.Reserved34(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(n.Reserved51(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(n.Reserved52(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(n.Reserved53(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.GetFanSpeed(0, a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.GetTemperature(0, a), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.ModReserved173(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.ModReserved201(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.BlindScanLegacy(0, a, nullptr, 0, 0, 0), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(n.ReadSubDvcRegister(0, *reinterpret_cast<uint32_t*>(&a), 0), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i.GetDriverVersion(a, b, c, d), KVAPI_E_NOT_SUPPORTED);
    // The AND of four values is -1 only if every bit is set in each of them, so this single
    // comparison checks all four.
    EXPECT_EQ(a & b & c & d, -1) << "a failed version read leaves -1 in all four";
    // The exception in this list: starting a stream reports success, yet like the rest it makes no
    // register access.
    EXPECT_EQ(i.StartStream(0, true), KVAPI_OK);
    EXPECT_TRUE(hal.Log().empty());
}

// length works in both directions: it holds the buffer size on entry and the length of the item
// after success. The three ways a call can end without copying are tested before the copy, so the
// '#' fill is still intact for each check.
TEST(KvHalContractTest, VpdReadNeverWritesPastTheCallersLengthAndLeavesBothOnFailure)
{
    RegisterSpaceHal hal;
    hal.m_Vpd["PN"] = "ABCDEFGH";
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);

    int length = 0;
    ASSERT_EQ(hal.VpdRead(6, "PN", buffer, length, -1), KVAPI_OK);
    EXPECT_EQ(length, 8) << "0 only reports the length";
    EXPECT_EQ(buffer[0], '#');

    length = 4;
    // The item needs 8 bytes and the caller offers 4. The test requires an error without fixing
    // which one, and nothing may be copied, not even the part that would fit.
    EXPECT_NE(hal.VpdRead(6, "PN", buffer, length, -1), KVAPI_OK);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[0], '#');

    length = 3;
    EXPECT_EQ(hal.VpdRead(6, "XX", buffer, length, -1), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], '#');

    length = 12;
    ASSERT_EQ(hal.VpdRead(6, "PN", buffer, length, -1), KVAPI_OK);
    EXPECT_EQ(length, 8);
    // The ninth character is still '#': exactly 8 bytes are copied and no terminating zero is
    // added, so callers must rely on length.
    EXPECT_EQ(std::string(buffer, 9), "ABCDEFGH#");
}

} // namespace
