// KvaHal's register-field accessors against a register page in test memory, and its requests of
// functions 3116, 3117 and 3149 against a scripted driver handle. Command registers that must answer
// successive reads with successive values are driven through the HAL's read hook.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/Fn3149Record.h"
#include "device/KvHalTestSupport.h"
#include "device/KvaHal.h"
#include "device/KvaHalTestSupport.h"

namespace {

// Byte offsets into the test page. Open hands them to the driver as the REGISTERS_ properties, so
// the HAL and Reg address the same words. Blocks must not overlap and must end below 0x10000, the
// page's size in bytes.
constexpr int kRx = 0x1000;
constexpr int kTx = 0x2000;
constexpr int kAdc = 0x5000;
constexpr int kIqd = 0x5100;
constexpr int kRpm = 0x5200;
constexpr int kSrc = 0x5300;
constexpr int kRxLed = 0x5400;
constexpr int kMod = 0x6000;
constexpr int kRf = 0x7000;
// Set and clear bits are mixed in every nibble, so a setter that sets or clears a neighbouring bit
// changes the pattern and is caught.
constexpr uint32_t kPattern = 0xA5A5A5A5u;

class KvaHalFields : public ::testing::Test {
protected:
    void SetUp() override { Open(); }

    // Builds a fresh driver and HAL over a zeroed page. Tests call it again for another type
    // number or other properties. The previous HAL is destroyed on the way and its hooks go with
    // it, so ScriptReads and RecordWrites have to be called again afterwards.
    void Open(int typeNumber = 2100, std::map<std::string, int64_t> extra = {})
    {
        // Cleared before the HAL opens, so register values from an earlier Open in the same test
        // cannot leak into this one.
        std::fill(m_Page.begin(), m_Page.end(), 0u);
        auto driver = std::make_unique<ScriptedDriver>(m_Page.data());
        // The raw pointer is kept because ownership moves into the HAL below. It lets tests
        // replace m_OnRequest later, and is valid only until the next Open.
        m_Driver = driver.get();
        m_Driver->m_Sent = &m_Sent;
        m_Driver->m_TypeNumber = typeNumber;
        m_Driver->m_Props = {{"REGISTERS_RX", kRx},   {"REGISTERS_TX", kTx},     {"REGISTERS_ADC", kAdc},
                             {"REGISTERS_IQD", kIqd}, {"REGISTERS_RPM", kRpm},   {"REGISTERS_SRC", kSrc},
                             {"REGISTERS_RXLED", kRxLed}, {"REGISTERS_MOD", kMod}, {"REGISTERS_RF", kRf},
                             {"DMA_READ_UP_TO_LAST_BYTE", 0}, {"CAP_IFADC", 1}, {"CAP_MATRIX", 0},
                             {"CAP_DVBRAW10B", 0}, {"CAP_TIMESTAMP64", 0}, {"CAP_SDITIME", 0},
                             {"CAP_TXONTIME", 0}, {"PORT_COUNT", 2}};
        // Applied after the defaults, so an entry with the same key overrides them: CAP_IFADC 0
        // replaces the 1 above, while a new key such as TESTING_LOOP_BACK_32B_TX is added.
        for (auto& [k, v] : extra)
            m_Driver->m_Props[k] = v;
        m_Hal = std::make_unique<KvaHal>(std::move(driver));
        // Installed before Open so that any wait from then on runs on stepped time.
        m_Hal->SetTimeSource(SteppedTime::Clock, SteppedTime::Sleep, &m_Time);
        ASSERT_EQ(m_Hal->Open(0, 1, 0), KVAPI_OK);
        // Requests sent while opening are dropped, so m_Sent starts empty for the test's own
        // calls.
        m_Sent.clear();
    }

    // Maps a byte offset to its word: kAdc + 12 is 0x500C, index 0x1403. Offsets must be multiples
    // of 4 below 0x10000. The reference serves both to preset a register and to check it, and
    // bypasses the HAL's hooks.
    uint32_t& Reg(int byteOffset) { return m_Page[static_cast<size_t>(byteOffset) / 4]; }

    // Successive reads of one register answer the listed values, then the last one again.
    void ScriptReads(int byteOffset, std::vector<uint32_t> values)
    {
        // Keyed by the register's address. A second call for the same register replaces its list
        // and starts from the first value, while scripts for other registers stay in force.
        m_Script[reinterpret_cast<const volatile uint8_t*>(&Reg(byteOffset))] = {std::move(values), 0};
        // The hook captures nothing and reaches the scripts through ctx. For a register without a
        // script it returns early and leaves the value as it was.
        m_Hal->SetRegReadHook(
            [](void* ctx, const volatile uint8_t* reg, uint32_t& value) {
                auto& script = *static_cast<std::map<const volatile uint8_t*, Reads>*>(ctx);
                auto it = script.find(reg);
                if (it == script.end() || it->second.m_Values.empty())
                    return;
                Reads& r = it->second;
                // The index is clamped to the last element. With {0x100, 0x100, 0x100, 0} the
                // first three reads give 0x100 and the fourth and later ones give 0. The empty
                // check above keeps size() - 1 from wrapping.
                value = r.m_Values[std::min(r.m_Next, r.m_Values.size() - 1)];
                ++r.m_Next;
            },
            &m_Script);
    }

    // The values written to one register, in order.
    std::vector<uint32_t>& RecordWrites(int byteOffset)
    {
        // Only one register is watched at a time. Every call returns the same m_Writes vector
        // after emptying it, so a reference from an earlier call then shows the newly watched
        // register.
        m_Watched = reinterpret_cast<const volatile uint8_t*>(&Reg(byteOffset));
        m_Writes.clear();
        m_Hal->SetRegWriteHook(
            [](void* ctx, const volatile uint8_t* reg, uint32_t value) {
                auto* self = static_cast<KvaHalFields*>(ctx);
                // Counts writes to any register, watched or not, so a test can prove that a
                // refused call touched no hardware. RecordWrites does not reset it.
                ++self->m_AllWrites;
                if (reg == self->m_Watched)
                    self->m_Writes.push_back(value);
            },
            this);
        return m_Writes;
    }

    // One register's script: the values to answer and the index of the next. The index keeps
    // growing past the end, and the clamp in the hook makes the last value repeat.
    struct Reads {
        std::vector<uint32_t> m_Values;
        size_t m_Next;
    };
    // The register page, 0x4000 words, to which the driver holds a bare pointer. The page, m_Sent
    // and m_Time are declared before m_Hal and so are destroyed after it, which keeps them valid
    // for as long as the HAL lives.
    alignas(64) std::vector<uint32_t> m_Page = std::vector<uint32_t>(0x10000 / 4);
    ScriptedDriver* m_Driver = nullptr;
    std::vector<Sent> m_Sent;
    SteppedTime m_Time;
    std::unique_ptr<KvaHal> m_Hal;
    std::map<const volatile uint8_t*, Reads> m_Script;
    const volatile uint8_t* m_Watched = nullptr;
    std::vector<uint32_t> m_Writes;
    int m_AllWrites = 0;
};

// A setter writes its field and nothing beside it.
struct SetterRow {
    const char* m_Name;
    std::function<KVAPI_RESULT(KvaHal&)> m_Call;
    int m_Offset;
    // The bits that belong to the field; ~0u when the setter owns the whole register.
    uint32_t m_Mask;
    uint32_t m_Field;  // the field's bits after the call, already in place
};

// Presets each row's register to the pattern, runs the setter and compares the bits inside and
// outside the mask separately. The preset makes rows independent of each other. A failed call ends
// the run, because ASSERT returns from this function. The register accessor is passed in since Reg
// is protected in the fixture.
void RunSetters(KvaHalFields& t, KvaHal& hal, const std::vector<SetterRow>& rows,
                const std::function<uint32_t&(int)>& reg)
{
    for (const SetterRow& row : rows) {
        SCOPED_TRACE(row.m_Name);
        reg(row.m_Offset) = kPattern;
        ASSERT_EQ(row.m_Call(hal), KVAPI_OK);
        // For SetIfAdcField12(0x3C) the pattern 0xA5A5A5A5 must become 0xA53CA5A5: 0xA500A5A5
        // outside the mask 0xFF0000, and 0x3C0000 inside it.
        EXPECT_EQ(reg(row.m_Offset) & ~row.m_Mask, kPattern & ~row.m_Mask);
        EXPECT_EQ(reg(row.m_Offset) & row.m_Mask, row.m_Field);
    }
    (void)t;
}

TEST_F(KvaHalFields, OffsetBlockSetters)
{
    // Each one-bit row asks for the opposite of what the pattern holds: bits 0 and 8 start set and
    // are cleared, bits 4 and 12 start clear and are set. A setter that did nothing would
    // therefore fail. The LED field starts as binary 10, which none of its three rows expects.
    // SetIqdReg8 also sets bit 16 beside its value, so 0x1234 is stored as 0x11234.
    const std::vector<SetterRow> rows = {
        {"SetIfAdcEnable", [](KvaHal& h) { return h.SetIfAdcEnable(false); }, kAdc, 0x1, 0},
        {"SetIfAdcBit4", [](KvaHal& h) { return h.SetIfAdcBit4(true); }, kAdc, 0x10, 0x10},
        {"SetIfAdcField12", [](KvaHal& h) { return h.SetIfAdcField12(0x3C); }, kAdc + 12, 0xFF0000, 0x3C0000},
        {"SetIfAdcReg32", [](KvaHal& h) { return h.SetIfAdcReg32(0x1234); }, kAdc + 32, ~0u, 0x1234},
        {"SetIfAdcBit12", [](KvaHal& h) { return h.SetIfAdcBit12(true); }, kAdc, 0x1000, 0x1000},
        {"SetIfAdcReg40", [](KvaHal& h) { return h.SetIfAdcReg40(7); }, kAdc + 40, ~0u, 7},
        {"SetIfAdcReg20", [](KvaHal& h) { return h.SetIfAdcReg20(8); }, kAdc + 20, ~0u, 8},
        {"SetIfAdcBit8", [](KvaHal& h) { return h.SetIfAdcBit8(0); }, kAdc, 0x100, 0},
        {"SetIfAdcReg16", [](KvaHal& h) { return h.SetIfAdcReg16(9); }, kAdc + 16, ~0u, 9},
        {"SetIfAdcReg12Low", [](KvaHal& h) { return h.SetIfAdcReg12Low(0x42); }, kAdc + 12, 0xFF, 0x42},
        {"SetIfAdcReg24", [](KvaHal& h) { return h.SetIfAdcReg24(10); }, kAdc + 24, ~0u, 10},
        {"SetIqdEnable", [](KvaHal& h) { return h.SetIqdEnable(false); }, kIqd, 0x1, 0},
        {"SetIqdReg4", [](KvaHal& h) { return h.SetIqdReg4(11); }, kIqd + 4, ~0u, 11},
        {"SetIqdReg8", [](KvaHal& h) { return h.SetIqdReg8(0x1234); }, kIqd + 8, ~0u, 0x11234},
        {"SetRpmField24", [](KvaHal& h) { return h.SetRpmField24(0x5A); }, kRpm, 0xFF000000u, 0x5A000000u},
        {"SetRpmField16", [](KvaHal& h) { return h.SetRpmField16(0x3); }, kRpm, 0xF0000, 0x30000},
        {"SetRpmEnable", [](KvaHal& h) { return h.SetRpmEnable(false); }, kRpm, 0x1, 0},
        {"SetRpmField20", [](KvaHal& h) { return h.SetRpmField20(0xC); }, kRpm, 0xF00000, 0xC00000},
        {"SetSrcEnable", [](KvaHal& h) { return h.SetSrcEnable(false); }, kSrc, 0x1, 0},
        {"SetSrcReg16", [](KvaHal& h) { return h.SetSrcReg16(12); }, kSrc + 16, ~0u, 12},
        {"RxLedControl 3", [](KvaHal& h) { return h.RxLedControl(3); }, kRxLed, 0x300000, 0x300000},
        {"RxLedControl 5", [](KvaHal& h) { return h.RxLedControl(5); }, kRxLed, 0x300000, 0},
        {"RxLedControl 1", [](KvaHal& h) { return h.RxLedControl(1); }, kRxLed, 0x300000, 0x100000},
    };
    RunSetters(*this, *m_Hal, rows, [this](int o) -> uint32_t& { return Reg(o); });
    EXPECT_EQ(m_Hal->RxLedControl(4), KVAPI_E_INVALID_ARG);

    int v = -1;
    // Every bit but bit 0 is set, and the state must still read 0: only bit 0 counts. Starting v
    // at -1 shows that the call wrote the result.
    Reg(kAdc + 64) = 0xFFFFFFFEu;
    ASSERT_EQ(m_Hal->GetIfAdcState(v), KVAPI_OK);
    EXPECT_EQ(v, 0);
    Reg(kAdc + 64) = 1;
    ASSERT_EQ(m_Hal->GetIfAdcState(v), KVAPI_OK);
    EXPECT_EQ(v, 1);
    // The two getters pick separate bytes of one word: bits 0-7 give 0x78 and bits 16-23 give
    // 0x34.
    Reg(kRpm + 4) = 0x12345678u;
    ASSERT_EQ(m_Hal->GetRpmField0(v), KVAPI_OK);
    EXPECT_EQ(v, 0x78);
    ASSERT_EQ(m_Hal->GetRpmField16(v), KVAPI_OK);
    EXPECT_EQ(v, 0x34);
}

TEST_F(KvaHalFields, BlocksTheCardLacksAreNotSupported)
{
    // Without the offset properties the blocks are absent.
    auto driver = std::make_unique<ScriptedDriver>(m_Page.data());
    // No REGISTERS_ entries at all, and CAP_IFADC is 0. This driver serves a second HAL of its
    // own, and the fixture's m_Hal is not used here.
    driver->m_Props = {{"DMA_READ_UP_TO_LAST_BYTE", 0}, {"CAP_IFADC", 0}, {"CAP_MATRIX", 0}, {"CAP_DVBRAW10B", 0},
                       {"CAP_TIMESTAMP64", 0}, {"CAP_SDITIME", 0}, {"CAP_TXONTIME", 0}, {"PORT_COUNT", 1}};
    KvaHal bare(std::move(driver));
    ASSERT_EQ(bare.Open(0, 0, 0), KVAPI_OK);
    int v = 0;
    EXPECT_EQ(bare.SetIfAdcEnable(true), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(bare.GetRpmField0(v), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(bare.IfAdcI2cWrite(1, 2), KVAPI_E_NOT_SUPPORTED);
    // The reference clock needs the IF ADC.
    EXPECT_EQ(bare.SetRefClkFreq(27000000), KVAPI_E_INVALID_MODE);
}

TEST_F(KvaHalFields, ModulatorFieldsWriteAndReadBack)
{
    // Several masks have holes or split values. SetRfR60Hi owns bits 12-17 and 19-22, so bit 18
    // must survive. SetRfR56Low splits its second argument: 0x2F1 puts its low nine bits, 0xF1, at
    // bit 5 and its bit 9 at bit 18. SetRfR56B25Inv(true) clears bit 25. SetModR84F26 puts 0xB in
    // bits 26-29 and leaves bit 30 clear for false.
    const std::vector<SetterRow> rows = {
        {"SetRfR60Hi", [](KvaHal& h) { return h.SetRfR60Hi(0x9, 0x2A); }, kRf + 60, 0x7BF000, (0x9u << 19) | (0x2Au << 12)},
        {"SetModR40Low", [](KvaHal& h) { return h.SetModR40Low(0x6); }, kMod + 40, 0xF, 0x6},
        {"SetRfR108R112 (108)", [](KvaHal& h) { return h.SetRfR108R112(true, 0x1234, 0x2345, 0x0123, 0x3456); },
         kRf + 108, 0xFFFFFFF, 0x1234u | (0x2345u << 14)},
        {"SetModR36B31 1", [](KvaHal& h) { return h.SetModR36B31(1); }, kMod + 36, 0x80000000u, 0x80000000u},
        {"SetModR36B31 2", [](KvaHal& h) { return h.SetModR36B31(2); }, kMod + 36, 0x80000000u, 0},
        {"SetModR44F4F12", [](KvaHal& h) { return h.SetModR44F4F12(0x5, 0xC3); }, kMod + 44, 0x7FF0, (0x5u << 12) | (0xC3u << 4)},
        {"SetRfR64B4", [](KvaHal& h) { return h.SetRfR64B4(false); }, kRf + 64, 0x10, 0},
        {"SetRfR64B1 2400", [](KvaHal& h) { return h.SetRfR64B1(2400); }, kRf + 64, 0x2, 0x2},
        {"SetRfR64F2", [](KvaHal& h) { return h.SetRfR64F2(2); }, kRf + 64, 0xC, 0x8},
        {"SetRfR56Low", [](KvaHal& h) { return h.SetRfR56Low(0x13, 0x2F1); }, kRf + 56, 0x43FFF, 0x13u | (0xF1u << 5) | (1u << 18)},
        {"SetRfR56All", [](KvaHal& h) { return h.SetRfR56All(0x1, 0x3, 0x1ABC); }, kRf + 56, 0xFFFC3FFFu, 0x1u | (0x3u << 5) | (0x1ABCu << 19)},
        {"SetRfR56Fields3", [](KvaHal& h) { return h.SetRfR56Fields3(0x12, 0x345, 0x678); }, kRf + 56, ~0u, 0x12345678u},
        {"SetRfR56B25Inv", [](KvaHal& h) { return h.SetRfR56B25Inv(true); }, kRf + 56, 0x2000000, 0},
        {"ClearModR92", [](KvaHal& h) { return h.ClearModR92(); }, kMod + 92, ~0u, 0},
        {"SetModR104R116 (104)", [](KvaHal& h) { return h.SetModR104R116(0x7, 1, 2, 3); }, kMod + 104, 0xF, 0x7},
        {"SetModR84F26", [](KvaHal& h) { return h.SetModR84F26(false, 0xB); }, kMod + 84, 0x7C000000, 0xB << 26},
        {"SetRfR60Low", [](KvaHal& h) { return h.SetRfR60Low(0x11, 0x22, 0x33); }, kRf + 60, 0x3FFFF, 0x11u | (0x22u << 6) | (0x33u << 12)},
        {"SetModR40B24", [](KvaHal& h) { return h.SetModR40B24(false); }, kMod + 40, 0x1000000, 0},
        {"SetModR88R92 (88)", [](KvaHal& h) { return h.SetModR88R92(0x88, 0x92); }, kMod + 88, ~0u, 0x88},
    };
    // Row order matters for the read-back below, which relies on the last write to some registers.
    // SetRfR60Low must come after SetRfR60Hi, and SetModR88R92 after ClearModR92.
    RunSetters(*this, *m_Hal, rows, [this](int o) -> uint32_t& { return Reg(o); });

    // Read back what the setters wrote.
    int a = 0, b = 0, c = 0, d = 0;
    bool f = false;
    // The table checked register 108 only. This round trip also covers the flag and the last two
    // values, which 108 has no room for: its 28 field bits are filled by the first two 14-bit
    // values.
    ASSERT_EQ(m_Hal->SetRfR108R112(true, 0x1234, 0x2345, 0x0123, 0x3456), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRfR108R112(f, a, b, c, d), KVAPI_OK);
    EXPECT_TRUE(f);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{0x1234, 0x2345, 0x0123, 0x3456}));
    ASSERT_EQ(m_Hal->GetRfR60Low(a, b, c), KVAPI_OK);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0x11, 0x22, 0x33}));
    ASSERT_EQ(m_Hal->GetRfR60Hi(a, b), KVAPI_OK);
    // Bits 12-17 belong both to SetRfR60Low's third field and to this getter's second, so the 0x33
    // from the table comes back. The first output holds leftover pattern bits and is not checked.
    EXPECT_EQ(b, 0x33);
    ASSERT_EQ(m_Hal->SetRfR56Low(0x13, 0x2F1), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRfR56Low(a, b), KVAPI_OK);
    EXPECT_EQ(a, 0x13);
    // The getter has to rejoin bits 5-13 and bit 18: 0xF1 plus 0x200 gives 0x2F1 again.
    EXPECT_EQ(b, 0x2F1);
    ASSERT_EQ(m_Hal->SetRfR56Fields3(0x12, 0x345, 0x678), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRfR56Fields3(a, b, c), KVAPI_OK);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0x12, 0x345, 0x678}));
    ASSERT_EQ(m_Hal->GetRfR56All(a, b, c), KVAPI_OK);
    // SetRfR56Fields3 packs 8, 12 and 12 bits into 0x12345678. GetRfR56All cuts the same register
    // differently, its third value being the top 13 bits, 0x246.
    EXPECT_EQ(c, 0x12345678 >> 19);
    ASSERT_EQ(m_Hal->SetModR104R116(0x7, 1, 2, 3), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetModR104R116(a, b, c, d), KVAPI_OK);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{7, 1, 2, 3}));
    ASSERT_EQ(m_Hal->SetModR84F26(true, 0x9), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetModR84F26(f, a), KVAPI_OK);
    EXPECT_TRUE(f);
    EXPECT_EQ(a, 9);
    int pair[2] = {};
    // Still the values of the table's SetModR88R92 row, as nothing has written these registers
    // since.
    ASSERT_EQ(m_Hal->GetModR88R92(pair), KVAPI_OK);
    EXPECT_EQ(pair[1], 0x92);
    ASSERT_EQ(m_Hal->GetModR92(a), KVAPI_OK);
    EXPECT_EQ(a, 0x92);
    ASSERT_EQ(m_Hal->GetModR44F4F12(a, b), KVAPI_OK);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0xC3);
    // In the table 1 sets bit 31 and 2 clears it. Here 7 sets it too, and the getter returns the
    // bit, 1, not the argument.
    ASSERT_EQ(m_Hal->SetModR36B31(7), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetModR36B31(a), KVAPI_OK);
    EXPECT_EQ(a, 1);
    // The top nibble is 5, binary 0101, so the four-bit getter gives 5 and the two single-bit
    // getters give bit 28, which is 1.
    Reg(kRf + 60) = 0x50000000u;
    ASSERT_EQ(m_Hal->GetRfR60F28(a), KVAPI_OK);
    EXPECT_EQ(a, 5);
    ASSERT_EQ(m_Hal->GetRfR60B28(a), KVAPI_OK);
    EXPECT_EQ(a, 1);
    ASSERT_EQ(m_Hal->GetRfR60B28b(a), KVAPI_OK);
    EXPECT_EQ(a, 1);
    Reg(kRf + 56) = 1u << 17;
    ASSERT_EQ(m_Hal->GetRfR56B17(f), KVAPI_OK);
    EXPECT_TRUE(f);
    ASSERT_EQ(m_Hal->GetRfR56B17b(f), KVAPI_OK);
    EXPECT_TRUE(f);
    Reg(kMod + 40) = 0xB;
    ASSERT_EQ(m_Hal->GetModR40Low(a), KVAPI_OK);
    EXPECT_EQ(a, 0xB);
}

TEST_F(KvaHalFields, TheEdgeCases)
{
    // RF 64 bit 1 takes only its two frequencies.
    Reg(kRf + 64) = kPattern;
    EXPECT_EQ(m_Hal->SetRfR64B1(2000), KVAPI_E_INVALID_ARG);
    // The refused frequency must leave the register untouched, so the check has to come before the
    // write.
    EXPECT_EQ(Reg(kRf + 64), kPattern);
    int mhz = 0;
    ASSERT_EQ(m_Hal->SetRfR64B1(2400), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRfR64B1(mhz), KVAPI_OK);
    EXPECT_EQ(mhz, 2400);
    ASSERT_EQ(m_Hal->SetRfR64B1(1600), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRfR64B1(mhz), KVAPI_OK);
    EXPECT_EQ(mhz, 1600);
    int v = -1;
    // Both bits of the field are set, giving code 3. The getter refuses it just as the setter
    // does.
    Reg(kRf + 64) = 0xC;
    EXPECT_EQ(m_Hal->GetRfR64F2(v), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Hal->SetRfR64F2(3), KVAPI_E_INVALID_ARG);

    // The reference clock frequency codes, with the IF ADC.
    for (auto [hz, code] : {std::pair{0, 0u}, {27000000, 1u}, {20647059, 2u}, {13500000, 3u}}) {
        ASSERT_EQ(m_Hal->SetRefClkFreq(hz), KVAPI_OK);
        // The code sits in the low two bits of the register at RX + 4. Zero is a valid frequency
        // here, with code 0.
        EXPECT_EQ(Reg(kRx + 4) & 3, code);
    }
    EXPECT_EQ(m_Hal->SetRefClkFreq(1), KVAPI_E_INVALID_MODE);

    // A data block of function 3149's sub-command 14: present unless the mode is -1.
    EXPECT_EQ(m_Hal->Fn3149Sub14(1, nullptr, 0), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Hal->Fn3149Sub14(1, nullptr, 2), KVAPI_E_INVALID_ARG);
    // Both refusals above must come before anything is sent to the driver.
    EXPECT_TRUE(m_Sent.empty());
    ASSERT_EQ(m_Hal->Fn3149Sub14(1, nullptr, -1), KVAPI_OK);
    ASSERT_EQ(m_Sent.size(), 1u);
    // A 16-byte header, with the mode at byte 12, plus a 128-byte data block. The block is sent
    // even when there is no data, and must then be all zeros.
    ASSERT_EQ(m_Sent[0].m_In.size(), 144u);
    EXPECT_EQ(Word(m_Sent[0].m_In, 12), -1);
    EXPECT_EQ(std::vector<uint8_t>(m_Sent[0].m_In.begin() + 16, m_Sent[0].m_In.end()), std::vector<uint8_t>(128, 0));

    // The lock reply carries its flags in the other order.
    m_Driver->m_OnRequest = [](const Sent&, void* out, int* size) {
        const int32_t words[2] = {1, 0};
        std::memcpy(out, words, 8);
        *size = 8;
        return KVAPI_OK;
    };
    // Each flag starts as the opposite of what is expected, so the test passes only if both are
    // written. The reply {1, 0} gives a its second word and b its first.
    bool a = true, b = false;
    ASSERT_EQ(m_Hal->GetRxLock(0, a, b), KVAPI_OK);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
}

TEST_F(KvaHalFields, ModTablesSignExtendByType)
{
    // The same four raw words are decoded under both type numbers, and only the width of the
    // signed value differs.
    for (int type : {2938, 2100}) {
        SCOPED_TRACE(type);
        // Reopened before the scripts are set, since the read hook is installed on the HAL that
        // Open replaces.
        Open(type);
        // The command register reads ready whatever was written to it.
        ScriptReads(kMod + 76, {1});
        ScriptReads(kMod + 80, {0x3FFFF, 0x1FFFF, 0xFFFF, 0x8000});
        int values[4] = {};
        ASSERT_EQ(m_Hal->ReadModR80Table(9, values, 4), KVAPI_OK);
        // Filled from the last element to the first.
        if (type == 2938) {
            // Here entries are 18-bit signed with the sign in bit 17: 0x3FFFF is -1, 0x1FFFF is
            // 131071, and 0xFFFF and 0x8000 stay positive. The first word read lands in values[3].
            EXPECT_EQ((std::vector<int>(values, values + 4)), (std::vector<int>{0x8000, 0xFFFF, 131071, -1}));
        } else {
            // Here only the low 16 bits count and bit 15 is the sign, so the first three words all
            // become -1 and 0x8000 becomes -32768.
            EXPECT_EQ((std::vector<int>(values, values + 4)), (std::vector<int>{-32768, -1, -1, -1}));
        }
    }
    // The commands of a read and of a write, with the selection in bits 4-6.
    std::vector<uint32_t>& cmds = RecordWrites(kMod + 76);
    int values[2] = {};
    // The ready script from the loop's last pass still answers, because no Open has happened
    // since.
    ASSERT_EQ(m_Hal->ReadModR80Table(9, values, 2), KVAPI_OK);
    // Selection 9 does not fit in three bits and is cut to 1, giving 0x10. The low nibble is 4 in
    // the first command and 0xA in the second.
    EXPECT_EQ(cmds, (std::vector<uint32_t>{0x14, 0x1A}));
    cmds.clear();
    const int out[3] = {1, 2, 3};
    std::vector<uint32_t> data;
    ASSERT_EQ(m_Hal->WriteModR80Table(2, out, 3), KVAPI_OK);
    // Selection 2 gives 0x20. A write starts with the same low nibble 4 but follows with 2. Three
    // elements still take only two commands, so commands are not issued per element.
    EXPECT_EQ(cmds, (std::vector<uint32_t>{0x24, 0x22}));
}

TEST_F(KvaHalFields, ModPairsAndIndirectAccess)
{
    ScriptReads(kMod + 68, {1});
    ScriptReads(kMod + 72, {0xFFFE0003u, 0x7FFF8000u});
    ModPair pairs[2];
    ASSERT_EQ(m_Hal->ReadModR72Pairs(pairs, 2), KVAPI_OK);
    // The low half of each word is m_First and the high half m_Second, both signed 16-bit:
    // 0xFFFE0003 gives 3 and -2. Unlike the R80 table, pairs are filled from the first to the
    // last.
    EXPECT_EQ(pairs[0].m_First, 3);
    EXPECT_EQ(pairs[0].m_Second, -2);
    EXPECT_EQ(pairs[1].m_First, -32768);
    EXPECT_EQ(pairs[1].m_Second, 32767);

    std::vector<uint32_t>& data = RecordWrites(kMod + 72);
    const ModPair out[2] = {{-1, 2}, {5, -6}};
    ASSERT_EQ(m_Hal->WriteModR72Pairs(out, 2), KVAPI_OK);
    // The first member has to be cut to 16 bits before the halves are joined. Otherwise the sign
    // bits of -1 would overwrite the 2 above it.
    EXPECT_EQ(data, (std::vector<uint32_t>{0x0002FFFFu, 0xFFFA0005u}));
    // Reg reads the page directly and so shows the last command written, 0x12, not the scripted 1
    // that the HAL sees.
    EXPECT_EQ(Reg(kMod + 68), (1u << 4) | 2);

    // The indirect access through MOD 84 and 88, once the transmit block is ready.
    Reg(kTx + 84) = 1;
    Reg(kMod + 88) = 0x77;
    int v = 0;
    ASSERT_EQ(m_Hal->ModIndirectRead(v), KVAPI_OK);
    EXPECT_EQ(v, 0x77);
    // The read command is 0x4001E and the write command below 0x4002E; they differ only in bits 4
    // and 5.
    EXPECT_EQ(Reg(kMod + 84), 0x4001Eu);
    ASSERT_EQ(m_Hal->ModIndirectWrite(0x99), KVAPI_OK);
    EXPECT_EQ(Reg(kMod + 88), 0x99u);
    EXPECT_EQ(Reg(kMod + 84), 0x4002Eu);
}

TEST_F(KvaHalFields, CommandWaitsEndAfterTheirBound)
{
    int values[1] = {};
    Reg(kMod + 76) = 0;
    EXPECT_EQ(m_Hal->ReadModR80Table(0, values, 1), KVAPI_E_TIMEOUT);
    // The sleeps must add up to exactly the bound. They advance the stepped clock only, so the
    // test does not really wait.
    EXPECT_EQ(m_Time.m_SleptMs, KvaHal::kCmdWaitBoundMs);
    ModPair pair;
    EXPECT_EQ(m_Hal->ReadModR72Pairs(&pair, 1), KVAPI_E_TIMEOUT);
    // Bit 8 of this register is the busy flag. Nothing ever clears it here, so the write has to
    // give up.
    Reg(kAdc + 48) = 0x100;
    EXPECT_EQ(m_Hal->IfAdcI2cWrite(1, 2), KVAPI_E_TIMEOUT);

    // A busy bit that clears after a few polls: the write goes out once it has.
    m_Time = {};
    ScriptReads(kAdc + 48, {0x100, 0x100, 0x100, 0x0});
    // The upper byte shows that the data goes into the low byte only: 0xFF00 becomes 0xFF56.
    Reg(kAdc + 52) = 0xFF00;
    ASSERT_EQ(m_Hal->IfAdcI2cWrite(0x34, 0x56), KVAPI_OK);
    EXPECT_EQ(Reg(kAdc + 52), 0xFF56u);
    EXPECT_EQ(Reg(kAdc + 48) & 0xFF, 0x34u);
    EXPECT_EQ(m_Time.m_Sleeps, 0);  // spun, not slept
}

TEST_F(KvaHalFields, CallerBuffersAreCheckedFirst)
{
    // Installed for its count of all writes; which register it watches does not matter in this
    // first part.
    RecordWrites(kIqd + 20);
    ModPair* nopairs = nullptr;
    struct Row {
        const char* m_Name;
        std::function<KVAPI_RESULT()> m_Null;
        // Left empty for a call that takes no count, which the loop checks before calling it.
        std::function<KVAPI_RESULT()> m_Negative;
    };
    const std::vector<Row> rows = {
        {"LoadIqdCoefficients", [&] { return m_Hal->LoadIqdCoefficients(nullptr, 2); },
         [&] { const int v[1] = {0}; return m_Hal->LoadIqdCoefficients(v, -1); }},
        {"ReadModR80Table", [&] { return m_Hal->ReadModR80Table(0, nullptr, 1); },
         [&] { int v[1]; return m_Hal->ReadModR80Table(0, v, -1); }},
        {"WriteModR80Table", [&] { return m_Hal->WriteModR80Table(0, nullptr, 1); },
         [&] { const int v[1] = {0}; return m_Hal->WriteModR80Table(0, v, -2); }},
        {"ReadModR72Pairs", [&] { return m_Hal->ReadModR72Pairs(nopairs, 1); },
         [&] { ModPair p; return m_Hal->ReadModR72Pairs(&p, -1); }},
        {"WriteModR72Pairs", [&] { return m_Hal->WriteModR72Pairs(nopairs, 3); },
         [&] { const ModPair p; return m_Hal->WriteModR72Pairs(&p, -1); }},
        {"WriteLoopbackData", [&] { return m_Hal->WriteLoopbackData(nullptr, 4); },
         [&] { return m_Hal->WriteLoopbackData("ab", -1); }},
        {"Fn3149Sub13", [&] { return m_Hal->Fn3149Sub13(0, nullptr); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        // A null buffer with a positive count and a valid buffer with a negative count give
        // different errors, so callers can tell them apart.
        EXPECT_EQ(row.m_Null(), KVAPI_E_INVALID_BUF);
        if (row.m_Negative) {
            EXPECT_EQ(row.m_Negative(), KVAPI_E_INVALID_SIZE);
        }
    }
    // Every refusal above must happen before the first register write and before any request to
    // the driver.
    EXPECT_EQ(m_AllWrites, 0);
    EXPECT_TRUE(m_Sent.empty());
    // Empty arrays move nothing but are not an error.
    EXPECT_EQ(m_Hal->LoadIqdCoefficients(nullptr, 0), KVAPI_OK);

    // The coefficients go in order after the two clears, then the load bit.
    const int coeff[3] = {10, -20, 30};
    std::vector<uint32_t>& data = RecordWrites(kIqd + 20);
    Reg(kIqd + 16) = 0x7F;
    ASSERT_EQ(m_Hal->LoadIqdCoefficients(coeff, 3), KVAPI_OK);
    EXPECT_EQ(data, (std::vector<uint32_t>{10, static_cast<uint32_t>(-20), 30}));
    // Bits 3-6 must end clear and the low three bits must be kept, so 0x7F becomes 0x07.
    EXPECT_EQ(Reg(kIqd + 16), 0x7Fu & ~0x78u);
}

TEST_F(KvaHalFields, LoopbackDataFollowsTheLoopbackWidth)
{
    std::vector<uint32_t>& data = RecordWrites(kTx + 32);
    // The loop-back mode is checked before the port's support for it: this call fails for the
    // mode, and the same call fails for support once the mode is on.
    EXPECT_EQ(m_Hal->WriteLoopbackData("abcd", 4), KVAPI_E_NO_LOOPBACK);
    ASSERT_EQ(m_Hal->SetTxLoopback(1), KVAPI_OK);
    EXPECT_EQ(Reg(kTx + 28), 0x100u);
    // Without the loop-back property the port has none.
    EXPECT_EQ(m_Hal->WriteLoopbackData("abcd", 4), KVAPI_E_NOT_SUPPORTED);

    // The unit per register write is four bytes at width 1, two bytes at width 0 with the IF ADC,
    // and one byte otherwise. The first byte goes lowest, so "abcd" is written as 0x64636261, or
    // as 0x6261 then 0x6463, or byte by byte.
    for (auto [width, ifadc, length, expected] :
         {std::tuple{1, 0, 4, std::vector<uint32_t>{0x64636261u}}, std::tuple{0, 1, 4, std::vector<uint32_t>{0x6261, 0x6463}},
          std::tuple{0, 0, 2, std::vector<uint32_t>{0x61, 0x62}}}) {
        SCOPED_TRACE(width * 10 + ifadc);
        // The property's presence is what makes the call supported; a value of 0 only selects a
        // narrower unit. Opening replaces the HAL, so the write hook and the loop-back mode are
        // set again below.
        Open(2100, {{"TESTING_LOOP_BACK_32B_TX", width}, {"CAP_IFADC", ifadc}});
        std::vector<uint32_t>& writes = RecordWrites(kTx + 32);
        ASSERT_EQ(m_Hal->SetTxLoopback(1), KVAPI_OK);
        ASSERT_EQ(m_Hal->WriteLoopbackData("abcd", length), KVAPI_OK);
        EXPECT_EQ(writes, expected);
        // Three bytes are no whole number of four-byte or two-byte units. With one-byte units any
        // length fits, so that case is left out.
        if (width == 1 || ifadc == 1) {
            EXPECT_EQ(m_Hal->WriteLoopbackData("abc", 3), KVAPI_E_INVALID_SIZE);
        }
    }
    (void)data;
}

// A reply for function 3149 sub-command 1 with every field distinct, and the pairs sub-command 2 gives.
TEST_F(KvaHalFields, ModulatorStatusDecodesEveryField)
{
    std::vector<int> asked;
    // Plays the driver for both sub-commands: 1 returns the whole status, and 2 is asked once for
    // each index set in the status mask. The indexes are recorded in asked.
    m_Driver->m_OnRequest = [&asked](const Sent& s, void* out, int* size) {
        const int sub = Word(s.m_In, 0);
        auto* o = static_cast<uint8_t*>(out);
        if (sub == 1) {
            int32_t w[34];
            // Each word gets its own index plus 100, so a field read from the wrong offset shows
            // up as a wrong number.
            for (int i = 0; i < 34; ++i)
                w[i] = i + 100;
            w[3] = 0;   // a clear flag
            w[15] = 3;  // driver video standards
            w[17] = 5;
            w[16] = 2;
            w[18] = 7;  // not a link standard: 0
            w[19] = 1;
            w[20] = 9;  // not a code: -1
            // Sign-extending this word while joining the mask would also set indexes 32 to 63 and
            // cause extra requests.
            w[30] = static_cast<int32_t>(0x80000000u);  // index 31 only
            // Must be cleared: the default 131 has bits 0, 1 and 7 set and would ask for three
            // more indexes.
            w[31] = 0;
            std::memcpy(o, w, sizeof(w));
            // Bytes 96 and 97 are the low bytes of word 24, so they are set after the copy, which
            // would overwrite them.
            o[96] = 0xF1;
            o[97] = 0x02;
            *size = 136;
            return KVAPI_OK;
        }
        if (sub == 2) {
            asked.push_back(Word(s.m_In, 8));
            const int32_t w[2] = {3, 1};
            std::memcpy(o, w, 8);
            *size = 8;
            return KVAPI_OK;
        }
        return KVAPI_E_NOT_SUPPORTED;
    };
    Fn3149Record rec;
    // A leftover entry that must be replaced, not added to; the size check at the end expects a
    // single pair.
    rec.m_Standards = {{9, 9}};
    ASSERT_EQ(m_Hal->Fn3149Sub1(rec), KVAPI_OK);
    // Word 0 holds 100, so a flag is reduced to 0 or 1 and not copied.
    EXPECT_EQ(rec.m_Flags[0], 1);
    EXPECT_EQ(rec.m_Flags[3], 0);
    EXPECT_EQ(rec.m_LinkStd, 2);
    EXPECT_EQ(rec.m_LinkStd2, 0);
    // The expected value comes from the HAL's own conversion, so this checks which word is used,
    // not the conversion table.
    EXPECT_EQ(rec.m_VidStd, m_Hal->DrvVidStdToVidStd(3));
    EXPECT_EQ(rec.m_VidStd2, m_Hal->DrvVidStdToVidStd(5));
    EXPECT_EQ(rec.m_Code1, 1);
    EXPECT_EQ(rec.m_Code2, -1);
    EXPECT_EQ(rec.m_Word22, 122);
    EXPECT_EQ(rec.m_Word23, 123);
    EXPECT_EQ(rec.m_Byte96, 0xF1);
    EXPECT_EQ(rec.m_Byte97, 0x02);
    EXPECT_EQ(rec.m_Flag52, 1);
    EXPECT_EQ((std::vector<int>(rec.m_Words25, rec.m_Words25 + 5)), (std::vector<int>{125, 126, 127, 128, 129}));
    // The mask's two words compose unsigned: bit 31 asks index 31 alone.
    EXPECT_EQ(asked, (std::vector<int>{31}));
    ASSERT_EQ(rec.m_Standards.size(), 1u);
    EXPECT_EQ(rec.m_Standards[0].second, 1);

    // Failed requests with outputs give zeros, never what the reply buffer held before.
    m_Driver->m_OnRequest = [](const Sent&, void* out, int* size) {
        std::memset(out, 0xEE, static_cast<size_t>(*size));
        *size = 0;
        return KVAPI_E_DEV_DRIVER;
    };
    int a = 5, b = 5, c = 5;
    EXPECT_EQ(m_Hal->Fn3149Sub9(a, b), KVAPI_E_DEV_DRIVER);
    // This driver leaves the reply buffer untouched and reports no data, so zeros in the outputs
    // must come from the HAL.
    m_Driver->m_OnRequest = [](const Sent&, void*, int* size) {
        *size = 0;
        return KVAPI_E_TIMEOUT;
    };
    EXPECT_EQ(m_Hal->Fn3149Sub9(a, b), KVAPI_E_TIMEOUT);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(m_Hal->Fn3149Sub11(a, b, c), KVAPI_E_TIMEOUT);
    // c still held its starting 5 before this call, so the zero shows that Sub11 clears its
    // outputs on failure.
    EXPECT_EQ(c, 0);
}

TEST_F(KvaHalFields, PortRequestsDecodeTheirReplies)
{
    m_Driver->m_OnRequest = [](const Sent& s, void* out, int* size) {
        const int sub = Word(s.m_In, 0);
        const int32_t words[3] = {0xFF, 0x7F, 1};
        // Requests without a reply buffer simply succeed.
        if (out == nullptr || size == nullptr)
            return KVAPI_OK;
        // Copies no more than the caller's buffer holds, then reports 12 bytes for sub-command 5
        // and 8 for the others.
        std::memcpy(out, words, std::min<size_t>(12, static_cast<size_t>(*size)));
        *size = sub == 5 ? 12 : 8;
        return KVAPI_OK;
    };
    int status = 0, latched = 0;
    ASSERT_EQ(m_Hal->GetTxFlags(status, latched), KVAPI_OK);
    // Only bits 1, 2, 3 and 5 pass for transmit, so both replies come down to 0x2E. The receive
    // side below keeps bits 1-3 only, giving 0xE.
    EXPECT_EQ(status, 0xFF & 0x2E);
    EXPECT_EQ(latched, 0x7F & 0x2E);
    ASSERT_EQ(m_Hal->GetRxFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(status, 0xE);
    EXPECT_EQ(latched, 0xE);
    bool enable = false, alive = false;
    int timeout = 0;
    ASSERT_EQ(m_Hal->GetFailsafeInfo(0, enable, timeout, alive), KVAPI_OK);
    // The outputs follow the reply's word order: the nonzero 0xFF becomes true, 0x7F is the
    // timeout and the third word is alive.
    EXPECT_TRUE(enable);
    EXPECT_EQ(timeout, 0x7F);
    EXPECT_TRUE(alive);
    // Own-port forms send the HAL's port.
    m_Sent.clear();
    ASSERT_EQ(m_Hal->SetFailsafeConfigOwn(true, 40), KVAPI_OK);
    ASSERT_EQ(m_Sent.size(), 1u);
    EXPECT_EQ(m_Sent[0].m_Code, KvaIoCode(3116));
    // Port 1 is the one the fixture opened, and it is sent at byte 4 although the caller gave no
    // port. The timeout goes at byte 12.
    EXPECT_EQ(Word(m_Sent[0].m_In, 4), 1);
    EXPECT_EQ(Word(m_Sent[0].m_In, 12), 40);
}

}  // namespace
