// KvaHal's register, transfer and frame operations against a scripted driver handle and a register
// page in test memory.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/KvHalTestSupport.h"
#include "device/KvaHalTestSupport.h"
#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"
#include "os/IXpDriver.h"

namespace {

constexpr int kRx = 0x1000;
constexpr int kTx = 0x2000;
constexpr int kDma = 0x3000;
constexpr int kSpi = 0x3800;
// Request code shared by the frame operations; FrameRequestLayouts checks that each of its rows is
// sent under it, so only the words inside the request tell the commands apart.
constexpr uint32_t kFrameCode = KvaIoCode(3127);

// Every test starts with an open KvaHal whose driver is a ScriptedDriver. The registers are plain
// memory that a test seeds or inspects through Reg, the requests reaching the driver collect in
// m_Sent, and m_OnRequest scripts the replies.
class KvaHalOps : public ::testing::Test {
protected:
    void SetUp() override { Open(); }

    // SetUp has already called this once with the defaults. A test that needs other properties
    // calls it again, which replaces both driver and HAL, so an m_OnRequest handler must be
    // installed after the last call.
    void Open(bool matrix = true, int typeNumber = 2100, std::map<std::string, int64_t> extra = {})
    {
        // A second Open reuses the same page, so values left by the first HAL have to go before
        // the new one reads its registers.
        std::fill(m_Page.begin(), m_Page.end(), 0u);
        auto driver = std::make_unique<ScriptedDriver>(m_Page.data());
        // Ownership moves into the HAL below. The raw pointer is taken first so that tests can
        // still script the driver, and it is good only while that HAL lives.
        m_Driver = driver.get();
        m_Driver->m_Sent = &m_Sent;
        m_Driver->m_TypeNumber = typeNumber;
        m_Driver->m_Props = {{"REGISTERS_RX", kRx}, {"REGISTERS_TX", kTx},     {"REGISTERS_DMA", kDma},
                             {"REGISTERS_SPI", kSpi}, {"DMA_MEM_ALIGNMENT", 256}, {"DMA_READ_UP_TO_LAST_BYTE", 0},
                             {"CAP_IFADC", 0},        {"CAP_MATRIX", matrix},    {"CAP_DVBRAW10B", 0},
                             {"CAP_TIMESTAMP64", 0},  {"CAP_SDITIME", 0},        {"CAP_TXONTIME", 0},
                             {"PORT_COUNT", 5}};
        // Applied after the defaults, so an entry in extra overrides a default with the same name
        // as well as adding new ones.
        for (auto& [k, v] : extra)
            m_Driver->m_Props[k] = v;
        m_Hal = std::make_unique<KvaHal>(std::move(driver));
        // The stepped clock must be in place before Open, so that waits run on test time and a
        // timeout case costs no real delay.
        m_Hal->SetTimeSource(SteppedTime::Clock, SteppedTime::Sleep, &m_Time);
        ASSERT_EQ(m_Hal->Open(0, 0, 0), KVAPI_OK);
        // Forgets whatever Open itself sent, so that request counts and indexes in the tests start
        // at zero.
        m_Sent.clear();
    }

    // Takes a byte offset, as the register map is written, and returns the 32-bit word there: kRx
    // + 8 is 0x1008, which is index 0x402. Offsets must be multiples of 4, or the division
    // silently picks the word below.
    uint32_t& Reg(int byteOffset) { return m_Page[static_cast<size_t>(byteOffset) / 4]; }

    // The length is in words: 0x4000 of them, or 64 KiB, which covers the highest block used here,
    // kSpi at 0x3800.
    alignas(64) std::vector<uint32_t> m_Page = std::vector<uint32_t>(0x4000 / 4 * 4);
    ScriptedDriver* m_Driver = nullptr;
    std::vector<Sent> m_Sent;
    SteppedTime m_Time;
    // Declared last so that it is destroyed first. The HAL and its driver hold pointers to m_Page,
    // m_Sent and m_Time, which must outlive them.
    std::unique_ptr<KvaHal> m_Hal;
};

TEST_F(KvaHalOps, FieldRuleLetsAWideValueSpillIntoItsNeighbours)
{
    Reg(kRx + 8) = 0xF000000F;
    // The mask decides which old bits are cleared, but the value is not cut to it. 0x1A << 4 is
    // 0x1A0, so clearing 0xF0 and merging gives 0xF00001AF, with bit 8 set outside the field.
    ASSERT_EQ(m_Hal->WriteRxRegisterField(8, 0xF0, 4, 0x1A), KVAPI_OK);
    EXPECT_EQ(Reg(kRx + 8), 0xF00001AFu);
    uint32_t v = 0;
    // Reads the neighbouring field that received the spill: (0xF00001AF & 0xF00) >> 8 is 1.
    ASSERT_EQ(m_Hal->ReadRxRegisterField(8, 0xF00, 8, v), KVAPI_OK);
    EXPECT_EQ(v, 1u);
}

TEST_F(KvaHalOps, SpiWriteSendsTheAddressThenTheBytesMostSignificantFirst)
{
    struct Log {
        const volatile uint8_t* reg;
        std::vector<uint32_t> bytes;
    } log{reinterpret_cast<volatile uint8_t*>(&Reg(kSpi + 8)), {}};
    // The page keeps just the last value of a register, so the order of the bytes can be seen only
    // by logging each write as it happens. Writes to registers other than kSpi + 8 are filtered
    // out.
    m_Hal->SetRegWriteHook(
        [](void* ctx, const volatile uint8_t* reg, uint32_t value) {
            auto* l = static_cast<Log*>(ctx);
            if (reg == l->reg)
                l->bytes.push_back(value & 0xFF);
        },
        &log);
    // Seeds the bits above the data byte. They must survive all five writes, which is why the
    // register ends as 0xAB44 and the log masks each value with 0xFF.
    Reg(kSpi + 8) = 0xAB00;
    ASSERT_EQ(m_Hal->SpiWrite(0, 0x11223344, 4), KVAPI_OK);
    EXPECT_EQ(log.bytes, (std::vector<uint32_t>{0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Reg(kSpi + 8), 0xAB44u);
    // The value is a 32-bit word, so a count of 5 bytes is refused.
    EXPECT_EQ(m_Hal->SpiWrite(0, 1, 5), KVAPI_E_INVALID_ARG);
    // A busy bit that never clears ends the wait after the stated bound.
    Reg(kSpi + 4) = 1;
    EXPECT_EQ(m_Hal->SpiWrite(1, 1, 1), KVAPI_E_TIMEOUT);
    EXPECT_EQ(m_Time.m_SleptMs, KvaHal::kPollBoundMs);
}

TEST_F(KvaHalOps, RegisterFieldOperationsAsTableRows)
{
    int hz = 0;
    Reg(kRx + 124) = 0x80000000u;
    ASSERT_EQ(m_Hal->GetRxClockHz(hz), KVAPI_OK);
    EXPECT_EQ(hz, 108000000);

    ASSERT_EQ(m_Hal->SetRxVidStdFlags(25), KVAPI_OK);
    EXPECT_EQ((Reg(kRx) >> 21) & 7, 7u);
    EXPECT_EQ(m_Hal->SetRxVidStdFlags(21), KVAPI_E_INVALID_MODE);
    int flags = 0;
    // The 0x2000000 flag travels with the standard number in one argument, and both must come back
    // from the register unchanged.
    ASSERT_EQ(m_Hal->SetRxVidStdFlags(18 | 0x2000000), KVAPI_OK);
    ASSERT_EQ(m_Hal->GetRxVidStdFlags(flags), KVAPI_OK);
    EXPECT_EQ(flags, 18 | 0x2000000);

    // Both low bits are set beforehand, so the result 2 shows that bit 0 is cleared and bit 1 is
    // left alone.
    Reg(kRx + 4) = 3;
    ASSERT_EQ(m_Hal->ClearRxReg4Bit0(), KVAPI_OK);
    EXPECT_EQ(Reg(kRx + 4), 2u);

    EXPECT_EQ(m_Hal->SetRxField18(1), KVAPI_E_INVALID_MODE);
    ASSERT_EQ(m_Hal->SetRxField18(3), KVAPI_OK);
    EXPECT_EQ(Reg(kRx) & 0xC0000, 0xC0000u);

    Reg(kRx + 8) = 1u << 25;
    int v = 7;
    // On failure the output argument keeps its former value, here 7.
    EXPECT_EQ(m_Hal->GetRxField25(v), KVAPI_E_INTERNAL);
    EXPECT_EQ(v, 7);

    // The third argument lands from bit 16 upwards: 0x7 << 16 joined with the low half 0x2345
    // gives 0x72345.
    ASSERT_EQ(m_Hal->SetRxReg80(1, 0x12345, 0x7), KVAPI_OK);
    EXPECT_EQ(Reg(kRx + 96), 0x72345u);
    EXPECT_EQ(m_Hal->SetRxReg80(2, 0, 0), KVAPI_E_INTERNAL);

    // The indirect access waits for bit 31, which a card without one never sets.
    EXPECT_EQ(m_Hal->WriteIndirect(0x123, 0x4567), KVAPI_E_TIMEOUT);
    // The address 0x123 goes out in the upper half with 0x5000 added, the data in the lower half.
    // The word is still there after the timeout, since nothing restores the register.
    EXPECT_EQ(Reg(kRx + 128), (0x5123u << 16) | 0x4567);
    EXPECT_EQ(m_Time.m_Sleeps, 10);
}

TEST_F(KvaHalOps, ReferenceCounterJoinsItsTwoRegisters)
{
    // The low word has its top bit set, so joining it through a signed 32-bit value would smear
    // ones over the high word. The right answer is 0x12FFFFFFF0.
    Reg(12) = 0xFFFFFFF0u;
    Reg(24) = 0x12;
    int64_t t = 0;
    ASSERT_EQ(m_Hal->GetRefClkCnt(t), KVAPI_OK);
    EXPECT_EQ(t, (int64_t{0x12} << 32) | 0xFFFFFFF0);
    const volatile uint32_t* address = nullptr;
    ASSERT_EQ(m_Hal->GetRefClkCntAddress(address), KVAPI_OK);
    EXPECT_EQ(address, &Reg(12));
}

TEST_F(KvaHalOps, TransferKindsConvertToTheDriverForm)
{
    FrameBufDmaPars p;
    // A frame number wider than 32 bits, to show the split: the low word 3 goes to byte 0 and the
    // high word 1 to byte 4.
    p.SetFrame(0x100000003);
    p.m_StartLine = 21;
    p.m_NumLines = 540;
    p.m_Region = 2;
    p.m_DataFormat = 64;
    p.m_Sel1 = 4;
    p.m_Sel2 = 3;
    p.m_Sel3 = 3;
    p.m_Sel4 = 4800;
    KvaDmaForm f;
    ASSERT_EQ(KvaHal::ConvertDmaPars(p, f), KVAPI_OK);
    const std::vector<uint8_t> b(f.m_Bytes, f.m_Bytes + 44);
    EXPECT_EQ(Word(b, 0), 3);
    EXPECT_EQ(Word(b, 4), 1);
    const std::vector<int32_t> words = {Word(b, 8),  Word(b, 12), Word(b, 16), Word(b, 20), Word(b, 24),
                                        Word(b, 28), Word(b, 32), Word(b, 36), Word(b, 40)};
    // Start line, line count and m_Sel4 pass through as they are. The third word, at byte 16, is
    // the driver's transfer kind, which the table below varies.
    EXPECT_EQ(words, (std::vector<int32_t>{21, 540, 2, 1, 1, 0, 2, 6, 4800}));
    struct Row {
        int region, format, kind;
        KVAPI_RESULT result;
    };
    // The kind comes from a mapping, not a copy of the region: region 4 becomes 7 and region 5
    // becomes 3. An unmapped region (7) fails, and so does a known region with an unsupported
    // format (2 with 48).
    for (const Row& row : {Row{1, 128, 1, KVAPI_OK}, Row{4, 64, 7, KVAPI_OK}, Row{5, 64, 3, KVAPI_OK},
                           Row{3, 32, 4, KVAPI_OK}, Row{7, 64, 0, KVAPI_E_INTERNAL}, Row{2, 48, 0, KVAPI_E_INTERNAL}}) {
        p.m_Region = row.region;
        p.m_DataFormat = row.format;
        KvaDmaForm g;
        EXPECT_EQ(KvaHal::ConvertDmaPars(p, g), row.result) << row.region;
        if (row.result == KVAPI_OK) {
            EXPECT_EQ(Word(std::vector<uint8_t>(g.m_Bytes, g.m_Bytes + 44), 16), row.kind) << row.region;
        }
    }
}

TEST_F(KvaHalOps, FrameDmaChecksAlignmentAndCompletesTheRawKind)
{
    alignas(32) static uint8_t buffer[4096 + 32];
    FrameBufDmaPars p;
    p.m_Region = 5;
    p.m_DataFormat = 64;
    int size = 4096;
    // The misaligned buffer is refused before the driver is asked, as the empty m_Sent confirms.
    EXPECT_EQ(m_Hal->DmaReadFrame(buffer + 2, size, p), KVAPI_E_INVALID_BUF);
    EXPECT_TRUE(m_Sent.empty());

    // One answer per expected request. The handler removes the front entry each time, so a third
    // request would read from an empty vector.
    std::vector<int> answers = {1000, 3096};
    m_Driver->m_OnRequest = [&](const Sent&, void*, int* outSize) {
        *outSize = answers.front();
        answers.erase(answers.begin());
        return KVAPI_OK;
    };
    ASSERT_EQ(m_Hal->DmaReadFrame(buffer, size, p), KVAPI_OK);
    EXPECT_EQ(size, 4096);
    ASSERT_EQ(m_Sent.size(), 2u);
    EXPECT_EQ(m_Sent[0].m_In.size(), 64u);
    EXPECT_EQ(Word(m_Sent[0].m_In, 0), 28);
    EXPECT_EQ(m_Sent[0].m_Out, buffer);
    // The raw kind goes on after a partial answer: 1000 bytes, then the remaining 3096 from buffer
    // + 1000. That address is not a multiple of 32, so the alignment rule binds the caller's
    // buffer and not the continuation.
    EXPECT_EQ(m_Sent[1].m_Out, buffer + 1000);
    EXPECT_EQ(m_Sent[1].m_OutSize, 3096);

    // A video read reporting more than asked, and a write of the raw kind doing so, are driver faults.
    p.m_Region = 2;
    m_Driver->m_OnRequest = [](const Sent& s, void*, int* outSize) {
        *outSize = s.m_OutSize + 32;
        return KVAPI_OK;
    };
    size = 4096;
    EXPECT_EQ(m_Hal->DmaReadFrame(buffer, size, p), KVAPI_E_DEV_DRIVER);
    p.m_Region = 6;
    EXPECT_EQ(m_Hal->DmaWriteFrame(buffer, size, p), KVAPI_E_DEV_DRIVER);

    // A short read of another kind is reported as short.
    p.m_Region = 4;
    m_Driver->m_OnRequest = [](const Sent&, void*, int* outSize) {
        *outSize = 1024;
        return KVAPI_OK;
    };
    ASSERT_EQ(m_Hal->DmaReadFrame(buffer, size, p), KVAPI_OK);
    // Had the HAL asked again, as it does for the raw kind, the total would have grown beyond
    // 1024.
    EXPECT_EQ(size, 1024);
}

TEST_F(KvaHalOps, FrameRequestLayouts)
{
    struct Row {
        const char* name;
        std::function<KVAPI_RESULT(KvaHal&)> call;
        // The complete request as 32-bit words, so a row fixes the length as well as the contents.
        // Word 0 is the command number. Arguments need not keep their order: the fifth argument of
        // FrameCmd24, 2, is sent last.
        std::vector<int32_t> words;
    };
    FrameBufDmaPars p;
    p.m_Region = 1;
    p.m_DataFormat = 128;
    p.m_Sel3 = 1;
    int64_t a = 0, b = 0, c = 0, v = -1;
    int d = 0, size = 0;
    const std::vector<Row> rows = {
        {"FrameCmd24", [](KvaHal& h) { return h.FrameCmd24(15, 0, false, true, 2, 0x1234, 0x5678, true); },
         {24, 0, 15, 0, 7, 0x1234, 0x5678, 2}},
        {"FrameCmd4", [](KvaHal& h) { return h.FrameCmd4(); }, {4, 0}},
        {"FrameCmd20", [](KvaHal& h) { return h.FrameCmd20(3, 1); }, {20, 0, 3, 1}},
        {"SetFrameMode", [](KvaHal& h) { return h.SetFrameMode(2); }, {8, 0, 2}},
        {"WaitFrameInterrupt", [&](KvaHal& h) { return h.WaitFrameInterrupt(0, a, 100, b, c, v, d); },
         {25, 0, -1, -1, 100, 0}},
        {"GetTransferSize", [&](KvaHal& h) { return h.GetTransferSize(p, size); },
         {16, 0, 0, 0, -1, -1, 1, 2, 0, 0, 0, 2, -1, 0}},
    };
    m_Driver->m_OnRequest = [](const Sent& s, void* out, int* outSize) {
        // Requests that expect no reply pass a null outSize, so it must be tested before use.
        // Other replies are zeroed, which gives the HAL defined values to parse.
        if (outSize != nullptr) {
            std::memset(out, 0, static_cast<size_t>(s.m_OutSize));
            *outSize = s.m_OutSize;
        }
        return KVAPI_OK;
    };
    for (const Row& row : rows) {
        m_Sent.clear();
        ASSERT_EQ(row.call(*m_Hal), KVAPI_OK) << row.name;
        ASSERT_EQ(m_Sent.size(), 1u) << row.name;
        EXPECT_EQ(m_Sent[0].m_Code, kFrameCode) << row.name;
        std::vector<int32_t> words;
        for (size_t i = 0; i + 4 <= m_Sent[0].m_In.size(); i += 4)
            words.push_back(Word(m_Sent[0].m_In, i));
        EXPECT_EQ(words, row.words) << row.name;
    }
}

TEST_F(KvaHalOps, ChunkedReadLearnsTheChunkTheDriverTakes)
{
    // Reopens with CAP_MATRIX off; the fixture's default is on.
    Open(false);
    constexpr int kMiB = 1 << 20;
    std::vector<uint8_t> big(8 * kMiB + 32);
    // Rounds up to the next 32-byte boundary, for which the vector has 32 spare bytes. An address
    // ending in 0x10 moves by 16; the outer remainder turns a shift of 32 into 0 when the address
    // is already aligned.
    uint8_t* dst = big.data() + (32 - reinterpret_cast<uintptr_t>(big.data()) % 32) % 32;
    m_Driver->m_OnRequest = [](const Sent& s, void*, int* outSize) {
        if (s.m_OutSize > 4 * kMiB)
            return KVAPI_E_OUT_OF_RESOURCES;
        *outSize = s.m_OutSize;
        return KVAPI_OK;
    };
    int moved = 0;
    ASSERT_EQ(m_Hal->ReadDma(dst, 8 * kMiB, &moved), KVAPI_OK);
    EXPECT_EQ(moved, 8 * kMiB);
    EXPECT_EQ(m_Hal->GetLearnedDmaChunk(), 4 * kMiB);
    // The refused request is recorded too: 8 MiB is turned down, then two of 4 MiB succeed, the
    // second starting at dst + 4 MiB.
    ASSERT_EQ(m_Sent.size(), 3u);
    EXPECT_EQ(m_Sent[0].m_Code, KvaIoCode(3110, 1));
    EXPECT_EQ(m_Sent[2].m_Out, dst + 4 * kMiB);

    // With every size refused, shrinking the chunk has to end and hand the driver's error to the
    // caller.
    m_Driver->m_OnRequest = [](const Sent&, void*, int*) { return KVAPI_E_OUT_OF_RESOURCES; };
    EXPECT_EQ(m_Hal->ReadDma(dst, 8 * kMiB, &moved), KVAPI_E_OUT_OF_RESOURCES);

    // A request that moves nothing makes no progress: a driver fault, not an endless loop.
    m_Driver->m_OnRequest = [](const Sent&, void*, int* outSize) {
        *outSize = 0;
        return KVAPI_OK;
    };
    EXPECT_EQ(m_Hal->Write(dst, 1024, &moved), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(moved, 0);
}

TEST_F(KvaHalOps, ReadTakesTheTailFromTheFifoByPio)
{
    Open(false);
    alignas(32) static uint8_t dst[1024 + 8];
    // RX register 24 supplies the FIFO fill level and register 64 its data. Plain memory does not
    // drain, so each PIO read sees the same level and the same word.
    Reg(kRx + 24) = 1000;
    Reg(kRx + 64) = 0x44332211;
    m_Driver->m_OnRequest = [](const Sent& s, void*, int* outSize) {
        *outSize = s.m_OutSize;
        return KVAPI_OK;
    };
    int moved = 0;
    ASSERT_EQ(m_Hal->Read(dst, 1000, &moved), KVAPI_OK);
    EXPECT_EQ(moved, 1000);
    ASSERT_EQ(m_Sent.size(), 1u);
    // Of the 1000 bytes, 960 go by DMA and the last 40 by PIO. The scripted driver writes nothing
    // into dst, so the 0x11 at dst[960] can only come from the data register, lowest byte first.
    EXPECT_EQ(m_Sent[0].m_OutSize, 960);
    EXPECT_EQ(dst[960], 0x11);
    // Below the tail size all of it comes by PIO, and a partial last word stays inside the count.
    std::memset(dst, 0xEE, sizeof dst);
    Reg(kRx + 24) = 8;
    m_Sent.clear();
    ASSERT_EQ(m_Hal->Read(dst, 6, &moved), KVAPI_OK);
    EXPECT_TRUE(m_Sent.empty());
    EXPECT_EQ(moved, 6);
    // Six bytes need two words, giving 11 22 33 44 11 22. The other two bytes of the second word
    // are dropped, so dst[6] keeps its 0xEE filler.
    EXPECT_EQ(dst[5], 0x22);
    EXPECT_EQ(dst[6], 0xEE);
    // A FIFO that never fills ends the wait.
    Reg(kRx + 24) = 0;
    EXPECT_EQ(m_Hal->ReadRxFifoPio(dst, 8), KVAPI_E_TIMEOUT);
}

TEST_F(KvaHalOps, ReplyLengthsAndArgumentLimits)
{
    std::vector<int32_t> reply;
    // Captures reply by reference, so each later assign changes the answer without a new handler.
    // A script shorter than the output buffer leaves the rest zero.
    m_Driver->m_OnRequest = [&](const Sent& s, void* out, int* outSize) {
        if (outSize != nullptr) {
            std::memset(out, 0, static_cast<size_t>(s.m_OutSize));
            std::memcpy(out, reply.data(), std::min<size_t>(reply.size() * 4, static_cast<size_t>(s.m_OutSize)));
            *outSize = s.m_OutSize;
        }
        return KVAPI_OK;
    };
    uint8_t data[300] = {};
    // 256 bytes is the most one write may carry. A length of zero succeeds without any request.
    EXPECT_EQ(m_Hal->Fn3136Write(data, 257, 0), KVAPI_E_BUF_TOO_LARGE);
    EXPECT_EQ(m_Hal->Fn3136Write(data, 0, 0), KVAPI_OK);
    EXPECT_TRUE(m_Sent.empty());
    ASSERT_EQ(m_Hal->Fn3136Write(data, 3, 0x1FF), KVAPI_OK);
    // The request has a fixed size whatever the data length: 3 bytes still make 272. The last
    // argument sits in the final word, at byte 268, cut to eight bits.
    EXPECT_EQ(m_Sent.back().m_In.size(), 272u);
    EXPECT_EQ(Word(m_Sent.back().m_In, 268), 0xFF);

    EXPECT_EQ(m_Hal->SetPortModes(0, std::vector<int>(9, 1)), KVAPI_E_INVALID_ARG);
    ASSERT_EQ(m_Hal->SetPortModes(0, std::vector<int>(8, 2)), KVAPI_OK);
    EXPECT_EQ(m_Sent.back().m_In.size(), 76u);

    reply.assign(65, 0);
    reply[64] = 257;  // Fn3136Read's length word at byte 256
    int length = -5;
    // A length reported by the driver is checked before it is used: 257 exceeds the 256 data bytes
    // in front of it, so the call fails and length stays at -5.
    EXPECT_EQ(m_Hal->Fn3136Read(data, 0, 0, length), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(length, -5);
    // The same rule for replies that carry their count in the first word: 4097 is more than the
    // 4096-byte buffer holds, and 33 list entries are refused with the caller's list left as it
    // was.
    reply.assign(1, 4097);
    std::vector<uint8_t> big(4096);
    EXPECT_EQ(m_Hal->Fn3139Read(0, big.data(), 4096, length), KVAPI_E_DEV_DRIVER);
    reply.assign(1, 33);
    std::vector<KvaPortListEntry> list(2);
    EXPECT_EQ(m_Hal->GetPortList(0, list), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(list.size(), 2u);
}

TEST(KvaHalFan, SpeedByFanTypeAsTableRows)
{
    struct Row {
        int type;
        // reg4 holds n in its low bits and d from bit 10 up; reg12 holds f. The first row gives
        // 500 / 1000 x 60 = 30, rounded down to 20, so the division must not be done first in
        // integers. The second has d = 0 and fails. The third shows that the top byte of reg12 is
        // ignored: 300 / 100 x 100 = 300.
        uint32_t reg4, reg12;
        KVAPI_RESULT result;
        int speed;
    };
    // Register block at 0x400: speed = (n / d) x f, rounded down to a multiple of 20.
    for (const Row& row : {Row{1, (1000u << 10) | 500u, 60, KVAPI_OK, 20 * (30 / 20)},
                           Row{1, 500u, 60, KVAPI_E_DEVICE, -1},
                           Row{2, (100u << 10) | 300u, 0xFF000064u, KVAPI_OK, 300},
                           Row{7, 0, 0, KVAPI_E_NOT_SUPPORTED, -1}}) {
        alignas(64) static uint32_t page[0x1000];
        // The page is static and keeps its contents between rows, so it is cleared each time.
        std::memset(page, 0, sizeof page);
        auto driver = std::make_unique<ScriptedDriver>(page);
        driver->m_Props = {{"DMA_READ_UP_TO_LAST_BYTE", 0}, {"CAP_IFADC", 0},  {"CAP_MATRIX", 1},
                           {"CAP_DVBRAW10B", 0},           {"CAP_TIMESTAMP64", 0}, {"CAP_SDITIME", 0},
                           {"CAP_TXONTIME", 0},            {"PORT_COUNT", 1},  {"FAN_COUNT", 1},
                           {"FAN_TYPE", row.type},         {"FAN_ADDR", 0x400}};
        KvaHal hal(std::move(driver));
        ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
        page[0x400 / 4 + 1] = row.reg4;
        page[0x400 / 4 + 3] = row.reg12;
        int speed = -1;
        EXPECT_EQ(hal.GetFanSpeed(0, speed), row.result) << row.type;
        EXPECT_EQ(speed, row.speed) << row.type;
        // FAN_COUNT is 1, so index 1 is out of range. This holds on the unsupported type 7 row as
        // well, so the index is checked before the type.
        EXPECT_EQ(hal.GetFanSpeed(1, speed), KVAPI_E_INVALID_PORT);
    }
}

TEST(KvaHalTypes, ResetRxAndResetTxFollowTheTypeNumber)
{
    struct Row {
        int type;
        bool rx;
        int mode;
        int block;  // 0 general register 0, 1 RX/TX register 4
        uint32_t bit;
    };
    // Type 2100 uses bit 22 for mode 0 and bit 23 for mode 1 of its own block, while type 198 uses
    // bit 23 already for mode 0. Types 191, 163 and 166 go through bit 2 of general register 0
    // instead.
    for (const Row& row : {Row{2100, true, 0, 1, 22}, Row{2100, true, 1, 1, 23}, Row{198, true, 0, 1, 23},
                           Row{191, true, 0, 0, 2}, Row{2100, false, 0, 1, 22}, Row{163, false, 1, 0, 2},
                           Row{166, false, 0, 0, 2}}) {
        alignas(64) static uint32_t page[0x1000];
        std::memset(page, 0, sizeof page);
        auto driver = std::make_unique<ScriptedDriver>(page);
        // Type number and properties must be set before the driver is moved into the HAL, since no
        // pointer to it is kept here.
        driver->m_TypeNumber = row.type;
        driver->m_Props = {{"REGISTERS_RX", kRx},         {"REGISTERS_TX", kTx}, {"DMA_READ_UP_TO_LAST_BYTE", 0},
                           {"CAP_IFADC", 0},              {"CAP_MATRIX", 1},     {"CAP_DVBRAW10B", 0},
                           {"CAP_TIMESTAMP64", 0},        {"CAP_SDITIME", 0},    {"CAP_TXONTIME", 0},
                           {"PORT_COUNT", 1}};
        KvaHal hal(std::move(driver));
        ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
        ASSERT_EQ(row.rx ? hal.ResetRx(row.mode) : hal.ResetTx(row.mode), KVAPI_OK);
        const uint32_t reg = row.block == 0 ? page[0] : page[(row.rx ? kRx : kTx) / 4 + 1];
        // The page started at zero, so equality demands that this bit alone is set in the register
        // and that it is still set when the call returns.
        EXPECT_EQ(reg, 1u << row.bit) << row.type << " rx " << row.rx << " mode " << row.mode;
    }
}

}  // namespace
