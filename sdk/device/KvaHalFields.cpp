// KvaHal's register-field accessors: the IF-ADC, IQ demodulator, RPM and SRC blocks (which lie at an
// offset of the general block), the modulator's MOD and RF blocks with their command registers, the
// port blocks, and the driver requests of functions 3116 (output port), 3117 (input port) and 3149
// (modulator status).

#include <cstring>
#include <iterator>
#include <vector>

#include "device/Fn3149Record.h"
#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"

namespace {

constexpr int kFnTxPort = 3116;
constexpr int kFnRxPort = 3117;
constexpr int kFnModStatus = 3149;
// 34 words of four bytes; Fn3149Sub1 decodes them up to word 31.
constexpr int kFn3149Sub1Reply = 136;
// Size of the raw data block that Fn3149Sub13 returns and Fn3149Sub14 sends; both callers' buffers
// must hold this many bytes.
constexpr int kFn3149Data = 128;

constexpr uint32_t Bit(int n) { return 1u << n; }
// Both ends are inclusive: Bits(7, 4) is 0xFF & ~0xF = 0xF0. A high end of 31 is handled apart
// because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t Bits(int high, int low) { return (high == 31 ? ~0u : (1u << (high + 1)) - 1u) & ~((1u << low) - 1u); }

// Collapses every success code to KVAPI_OK, so callers of the accessors see either KVAPI_OK or the
// original failure code.
KVAPI_RESULT Fold(KVAPI_RESULT r) { return KvapiSucceeded(r) ? KVAPI_OK : r; }

// The buffer rule of the accessors that take a caller's array: a negative count is a size error, a
// null array with something to move a buffer error; both before any register access or request.
KVAPI_RESULT CheckBuffer(const void* buffer, int count)
{
    if (count < 0)
        return KVAPI_E_INVALID_SIZE;
    if (buffer == nullptr && count > 0)
        return KVAPI_E_INVALID_BUF;
    return KVAPI_OK;
}

// Assembles the word byte by byte, so neither the alignment of p nor the byte order of the host
// matters. The bytes are widened to unsigned first because shifting a set bit into the sign of an
// int is not portable.
int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Builds a request buffer: each word in little-endian order, then extra zero bytes that the caller
// may fill. The words {1, 2} become 01 00 00 00 02 00 00 00.
std::vector<uint8_t> LeWords(std::initializer_list<int32_t> words, size_t extra = 0)
{
    std::vector<uint8_t> bytes(words.size() * 4 + extra, 0);
    size_t at = 0;
    for (int32_t w : words) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
        at += 4;
    }
    return bytes;
}

// Flips the sign bit and subtracts it again, which spreads it upwards: with 16 bits, 0xFFFE ^
// 0x8000 is 0x7FFE, and minus 0x8000 that gives -2. Bits above the field are masked off first. The
// width must be from 1 to 31, as the shifts are undefined beyond that.
int SignExtend(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    const uint32_t v = value & ((1u << bits) - 1u);
    return static_cast<int>((v ^ sign) - sign);
}

}  // namespace

// --- offset blocks ----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::OffsetRead(int block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    // A negative block offset marks a block that this card does not have. Testing it here keeps
    // the sum block + offset from addressing an unrelated register of the general block.
    if (block < 0)
        return KVAPI_E_NOT_SUPPORTED;
    return ReadBlockField(m_Base, block + offset, mask, shift, value);
}

KVAPI_RESULT KvaHal::OffsetWrite(int block, int offset, uint32_t mask, int shift, uint32_t value)
{
    if (block < 0)
        return KVAPI_E_NOT_SUPPORTED;
    // A full mask leaves no neighbouring bits to preserve, so the register is written whole and
    // the shift is not used.
    if (mask == ~0u)
        return Fold(WriteBlock(m_Base, block + offset, value));
    return Fold(WriteBlockField(m_Base, block + offset, mask, shift, value));
}

// The command registers set their ready bit (or clear their busy bit) within microseconds. The wait
// spins for the first polls, then sleeps through the injectable sleep, and ends with KVAPI_E_TIMEOUT
// after kCmdWaitBoundMs instead of hanging its caller on a card that never answers.
KVAPI_RESULT KvaHal::WaitBit(volatile uint8_t* block, int offset, uint32_t bit, bool set)
{
    // Polls 0 to 63 repeat without a pause; from the next one on, each unsuccessful poll costs a
    // sleep of one millisecond.
    constexpr int kSpinPolls = 64;
    int sleptMs = 0;
    for (int poll = 0;; ++poll) {
        uint32_t v = 0;
        const KVAPI_RESULT r = ReadBlock(block, offset, v);
        if (KvapiFailed(r))
            return r;
        // With set true this waits for the bit to rise, with set false for it to fall, so the same
        // loop serves ready bits and busy bits.
        if (((v & bit) != 0) == set)
            return KVAPI_OK;
        if (poll < kSpinPolls)
            continue;
        // The bound is tested after the read, so the register is looked at once more after the
        // last sleep before the wait gives up. The count adds up requested sleeps, not measured
        // time.
        if (sleptMs >= kCmdWaitBoundMs)
            return KVAPI_E_TIMEOUT;
        SleepMs(1);
        ++sleptMs;
    }
}

// On failure value keeps what the caller had in it. A full 32-bit field with its top bit set comes
// out as a negative int.
KVAPI_RESULT KvaHal::GetIntField(volatile uint8_t* block, int offset, uint32_t mask, int shift, int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(block, offset, mask, shift, v);
    if (KvapiSucceeded(r))
        value = static_cast<int>(v);
    return Fold(r);
}

// Register 0 of the IF-ADC block packs several switches, bits 0, 4, 8 and 12, each with its own
// setter; the state is read back from register 64.
KVAPI_RESULT KvaHal::SetIfAdcEnable(bool enable) { return OffsetWrite(m_AdcOffset, 0, Bit(0), 0, enable ? 1 : 0); }
KVAPI_RESULT KvaHal::SetIfAdcBit4(bool flag) { return OffsetWrite(m_AdcOffset, 0, Bit(4), 4, flag ? 1 : 0); }

KVAPI_RESULT KvaHal::GetIfAdcState(int& state)
{
    // Cleared up front, so unlike the getters built on GetIntField a failed read reports state 0
    // and not the caller's old value.
    state = 0;
    uint32_t v = 0;
    const KVAPI_RESULT r = OffsetRead(m_AdcOffset, 64, Bit(0), 0, v);
    if (KvapiSucceeded(r))
        state = v != 0 ? 1 : 0;
    return Fold(r);
}

// Register 12 holds two fields: bits 23 to 16 are set here, bits 7 to 0 by SetIfAdcReg12Low.
KVAPI_RESULT KvaHal::SetIfAdcField12(int value)
{
    return OffsetWrite(m_AdcOffset, 12, Bits(23, 16), 16, static_cast<uint32_t>(value));
}
KVAPI_RESULT KvaHal::SetIfAdcReg32(int value) { return OffsetWrite(m_AdcOffset, 32, ~0u, 0, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetIfAdcBit12(bool flag) { return OffsetWrite(m_AdcOffset, 0, Bit(12), 12, flag ? 1 : 0); }
KVAPI_RESULT KvaHal::SetIfAdcReg40(int value) { return OffsetWrite(m_AdcOffset, 40, ~0u, 0, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetIfAdcReg20(int value) { return OffsetWrite(m_AdcOffset, 20, ~0u, 0, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetIfAdcBit8(int value) { return OffsetWrite(m_AdcOffset, 0, Bit(8), 8, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetIfAdcReg16(int value) { return OffsetWrite(m_AdcOffset, 16, ~0u, 0, static_cast<uint32_t>(value)); }

KVAPI_RESULT KvaHal::IfAdcI2cWrite(int a, int b)
{
    // WaitBit takes a plain offset and knows nothing of absent blocks, so the check that
    // OffsetWrite makes has to come before the wait as well.
    if (m_AdcOffset < 0)
        return KVAPI_E_NOT_SUPPORTED;
    // Bit 8 of register 48 must be clear before a new transfer is set up; the wait ends in a
    // timeout if it stays set.
    KVAPI_RESULT r = WaitBit(m_Base, m_AdcOffset + 48, Bit(8), false);
    if (KvapiFailed(r) || KvapiFailed(r = OffsetWrite(m_AdcOffset, 52, Bits(7, 0), 0, static_cast<uint32_t>(b))))
        return r;
    // Register 48 comes last so that b is already in register 52 when a is written. Completion is
    // not awaited here; the next call does that with its own wait.
    return OffsetWrite(m_AdcOffset, 48, Bits(7, 0), 0, static_cast<uint32_t>(a));
}

KVAPI_RESULT KvaHal::SetIfAdcReg12Low(int value)
{
    return OffsetWrite(m_AdcOffset, 12, Bits(7, 0), 0, static_cast<uint32_t>(value));
}
KVAPI_RESULT KvaHal::SetIfAdcReg24(int value) { return OffsetWrite(m_AdcOffset, 24, ~0u, 0, static_cast<uint32_t>(value)); }

KVAPI_RESULT KvaHal::SetIqdEnable(bool enable) { return OffsetWrite(m_IqdOffset, 0, Bit(0), 0, enable ? 1 : 0); }
KVAPI_RESULT KvaHal::SetIqdReg4(int value) { return OffsetWrite(m_IqdOffset, 4, ~0u, 0, static_cast<uint32_t>(value)); }

KVAPI_RESULT KvaHal::LoadIqdCoefficients(const int* values, int count)
{
    KVAPI_RESULT r = CheckBuffer(values, count);
    if (KvapiFailed(r))
        return r;
    // Both control fields of register 16 are cleared before the first coefficient goes out.
    if (KvapiFailed(r = OffsetWrite(m_IqdOffset, 16, Bits(6, 4), 4, 0)) ||
        KvapiFailed(r = OffsetWrite(m_IqdOffset, 16, Bit(3), 3, 0)))
        return r;
    // All coefficients go to the same register 20, in array order, so the order of the writes is
    // the only thing that places them. An error stops the load with the earlier values already
    // sent.
    for (int i = 0; i < count; ++i) {
        if (KvapiFailed(r = OffsetWrite(m_IqdOffset, 20, ~0u, 0, static_cast<uint32_t>(values[i]))))
            return r;
    }
    // Bit 1 is set only after the whole list has been written; a load that failed part way never
    // reaches this step. A count of 0 comes here directly after the clearing writes.
    return OffsetWrite(m_IqdOffset, 16, Bit(1), 1, 1);
}

// The first write takes all 32 bits from value, the second repeats the low 16, and the last sets
// bit 16 whatever value held there. Each step runs only if the one before it succeeded.
KVAPI_RESULT KvaHal::SetIqdReg8(int value)
{
    KVAPI_RESULT r = OffsetWrite(m_IqdOffset, 8, ~0u, 0, static_cast<uint32_t>(value));
    if (KvapiFailed(r) || KvapiFailed(r = OffsetWrite(m_IqdOffset, 8, Bits(15, 0), 0, static_cast<uint32_t>(value))))
        return r;
    return OffsetWrite(m_IqdOffset, 8, Bit(16), 16, 1);
}

// Register 0 of the RPM block is shared by four setters: the enable in bit 0 and the fields at
// bits 19 to 16, 23 to 20 and 31 to 24. The getters read register 4 instead.
KVAPI_RESULT KvaHal::SetRpmField24(int value) { return OffsetWrite(m_RpmOffset, 0, Bits(31, 24), 24, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetRpmField16(int value) { return OffsetWrite(m_RpmOffset, 0, Bits(19, 16), 16, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetRpmEnable(bool enable) { return OffsetWrite(m_RpmOffset, 0, Bit(0), 0, enable ? 1 : 0); }

KVAPI_RESULT KvaHal::GetRpmField0(int& value)
{
    // GetIntField does not check for an absent block, so a negative offset has to be caught here;
    // -1 + 4 would otherwise read at offset 3 of the general block.
    return m_RpmOffset < 0 ? KVAPI_E_NOT_SUPPORTED : GetIntField(m_Base, m_RpmOffset + 4, Bits(7, 0), 0, value);
}

KVAPI_RESULT KvaHal::GetRpmField16(int& value)
{
    return m_RpmOffset < 0 ? KVAPI_E_NOT_SUPPORTED : GetIntField(m_Base, m_RpmOffset + 4, Bits(23, 16), 16, value);
}

KVAPI_RESULT KvaHal::SetRpmField20(int value) { return OffsetWrite(m_RpmOffset, 0, Bits(23, 20), 20, static_cast<uint32_t>(value)); }
KVAPI_RESULT KvaHal::SetSrcEnable(bool enable) { return OffsetWrite(m_SrcOffset, 0, Bit(0), 0, enable ? 1 : 0); }
KVAPI_RESULT KvaHal::SetSrcReg16(int value) { return OffsetWrite(m_SrcOffset, 16, ~0u, 0, static_cast<uint32_t>(value)); }

// --- function 3149 ----------------------------------------------------------------------------------------

// The reply is zeroed before the request: whatever a failed request leaves reads as zeros, never as
// memory the driver did not write.
KVAPI_RESULT KvaHal::Fn3149(std::initializer_list<int32_t> words, void* out, int outSize)
{
    // By the convention of the callers, the first word is the sub-function number and the second
    // the port, followed by any arguments.
    const std::vector<uint8_t> in = LeWords(words);
    if (out != nullptr)
        std::memset(out, 0, static_cast<size_t>(outSize));
    // Goes in as the capacity of out and comes back as the number of bytes the driver delivered. A
    // null out means a request without reply, and then no size is passed either.
    int size = outSize;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnModStatus), in.data(), static_cast<int>(in.size()), out,
                                   out != nullptr ? &size : nullptr);
    // A successful request with too short a reply is turned into a driver error, so callers that
    // check the result can decode every word of their buffer without looking at the size.
    if (KvapiSucceeded(r) && out != nullptr && size < outSize)
        return KVAPI_E_DEV_DRIVER;
    return r;
}

// Fetches the status block in one request and spreads it over the record, then asks for each
// listed standard separately. The record is left untouched if the first request fails.
KVAPI_RESULT KvaHal::Fn3149Sub1(Fn3149Record& record)
{
    uint8_t reply[kFn3149Sub1Reply];
    const KVAPI_RESULT r = Fn3149({1, m_Port}, reply, sizeof(reply));
    if (KvapiFailed(r))
        return r;
    auto w = [&](int i) { return Le32(reply + 4 * i); };
    // Flag i is word i up to index 6. Word 7 goes to m_Flag52 instead, so from index 7 on flag i
    // is word i + 1: m_Flags[9] comes from word 10.
    for (int i = 0; i <= 6; ++i)
        record.m_Flags[i] = w(i) != 0 ? 1 : 0;
    record.m_Flags[7] = w(8) != 0 ? 1 : 0;
    record.m_Flags[8] = w(9) != 0 ? 1 : 0;
    for (int i = 9; i <= 13; ++i)
        record.m_Flags[i] = w(i + 1) != 0 ? 1 : 0;
    record.m_VidStd = DrvVidStdToVidStd(w(15));
    record.m_LinkStd = LinkStdFromDrv(w(16));
    record.m_VidStd2 = DrvVidStdToVidStd(w(17));
    record.m_LinkStd2 = LinkStdFromDrv(w(18));
    record.m_Code1 = CodeMap0to2(w(19));
    record.m_Code2 = CodeMap0to2(w(20));
    record.m_Word22 = w(22);
    // Bytes 96 and 97 are the two low bytes of word 24, which is read bytewise here and not as a
    // number.
    record.m_Byte96 = reply[96];
    record.m_Byte97 = reply[97];
    record.m_Flag52 = w(7) != 0 ? 1 : 0;
    // Words 25 to 29, that is bytes 100 to 119 of the reply; the mask words follow directly.
    for (int i = 0; i < 5; ++i)
        record.m_Words25[i] = w(25 + i);
    record.m_Word23 = w(23);
    // The two mask words compose unsigned: a sign-extended low word would also ask indices 32-63.
    const uint64_t mask = static_cast<uint64_t>(static_cast<uint32_t>(w(30))) |
                          static_cast<uint64_t>(static_cast<uint32_t>(w(31))) << 32;
    // A record may be reused, so entries from an earlier call have to go before new ones are
    // appended.
    record.m_Standards.clear();
    // Each set bit of the mask costs one more driver request: a mask of 0x5 asks for indices 0 and
    // 2. An index whose request fails is left out of the list, and the method still returns the
    // result of the first request.
    for (int i = 0; i < 64; ++i) {
        if ((mask & (uint64_t{1} << i)) == 0)
            continue;
        int pair[2] = {};
        if (KvapiSucceeded(Fn3149Sub2(i, pair)))
            record.m_Standards.emplace_back(pair[0], pair[1]);
    }
    return r;
}

// Looks up one entry of the mask that Fn3149Sub1 reads. The pair holds the mapped video standard
// first and the mapped link standard second, and is written only on success.
KVAPI_RESULT KvaHal::Fn3149Sub2(int index, int (&pair)[2])
{
    uint8_t reply[8];
    const KVAPI_RESULT r = Fn3149({2, m_Port, index}, reply, sizeof(reply));
    if (KvapiSucceeded(r)) {
        pair[0] = DrvVidStdToVidStd(Le32(reply));
        pair[1] = LinkStdFromDrv(Le32(reply + 4));
    }
    return r;
}

KVAPI_RESULT KvaHal::Fn3149Sub3(int a) { return Fn3149({3, m_Port, a}); }
KVAPI_RESULT KvaHal::Fn3149Sub8(int a, int b) { return Fn3149({8, m_Port, a, b}); }

// The outputs are assigned even when the request fails. That is well defined because Fn3149 zeroes
// reply before asking, so a failure without data yields zeros; callers must go by the result, not
// by the values.
KVAPI_RESULT KvaHal::Fn3149Sub9(int& a, int& b)
{
    uint8_t reply[8];
    const KVAPI_RESULT r = Fn3149({9, m_Port}, reply, sizeof(reply));
    a = Le32(reply);
    b = Le32(reply + 4);
    return r;
}

KVAPI_RESULT KvaHal::Fn3149Sub4(bool flag) { return Fn3149({4, m_Port, flag ? 1 : 0}); }
KVAPI_RESULT KvaHal::Fn3149Sub5(bool flag) { return Fn3149({5, m_Port, flag ? 1 : 0}); }
KVAPI_RESULT KvaHal::Fn3149Sub12() { return Fn3149({12, m_Port, 0, 0, 0, 0}); }
KVAPI_RESULT KvaHal::Fn3149Sub10(int a, int b, int c) { return Fn3149({10, m_Port, a, b, c}); }

// Like Fn3149Sub9, this assigns its outputs on failure too, relying on Fn3149 to have zeroed the
// reply.
KVAPI_RESULT KvaHal::Fn3149Sub11(int& a, int& b, int& c)
{
    uint8_t reply[12];
    const KVAPI_RESULT r = Fn3149({11, m_Port}, reply, sizeof(reply));
    a = Le32(reply);
    b = Le32(reply + 4);
    c = Le32(reply + 8);
    return r;
}

KVAPI_RESULT KvaHal::Fn3149Sub6(bool flag) { return Fn3149({6, m_Port, flag ? 1 : 0}); }
KVAPI_RESULT KvaHal::Fn3149Sub7(bool flag) { return Fn3149({7, m_Port, flag ? 1 : 0}); }

KVAPI_RESULT KvaHal::Fn3149Sub13(int a, uint8_t* buffer128)
{
    if (buffer128 == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The data lands in a local buffer first, so a failed or short reply leaves the caller's 128
    // bytes as they were.
    uint8_t reply[kFn3149Data];
    const KVAPI_RESULT r = Fn3149({13, m_Port, a}, reply, sizeof(reply));
    if (KvapiSucceeded(r))
        std::memcpy(buffer128, reply, sizeof(reply));
    return r;
}

KVAPI_RESULT KvaHal::Fn3149Sub14(int a, const uint8_t* data128, int b)
{
    // Only -1, 0 and 1 are accepted for b, and data may be missing only with -1; the 128 data
    // bytes are then sent as zeros.
    if ((b != 0 && b != 1 && b != -1) || (data128 == nullptr && b != -1))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in = LeWords({14, m_Port, a, b}, kFn3149Data);
    // The data starts at byte 16, behind the four header words, which makes a request of 144
    // bytes.
    if (data128 != nullptr)
        std::memcpy(in.data() + 16, data128, kFn3149Data);
    // Fn3149 accepts only a list of words, so this request with its data block goes to the driver
    // directly.
    return Request(KvaIoCode(kFnModStatus), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

// --- MOD and RF blocks ------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::ModIndirectRead(int& value)
{
    KVAPI_RESULT r = WaitTxReady();
    if (KvapiFailed(r) || KvapiFailed(r = WriteBlock(m_Mod, 84, 0x4001E)) || KvapiFailed(r = WaitTxReady()))
        return r;
    uint32_t v = 0;
    if (KvapiFailed(r = ReadBlock(m_Mod, 88, v)))
        return r;
    value = static_cast<int>(v);
    return KVAPI_OK;
}

// Here the data comes first: register 88 is filled before the command in register 84 refers to it.
// The method returns without waiting for completion, which the wait at the start of the next
// indirect access covers.
KVAPI_RESULT KvaHal::ModIndirectWrite(int value)
{
    KVAPI_RESULT r = WaitTxReady();
    if (KvapiFailed(r) || KvapiFailed(r = WriteBlock(m_Mod, 88, static_cast<uint32_t>(value))))
        return r;
    return Fold(WriteBlock(m_Mod, 84, 0x4002E));
}

namespace {

// Reads several fields of one block; the outputs are written only when every read succeeded.
struct FieldSpec {
    int m_Offset;
    uint32_t m_Mask;
    // Must be the position of the lowest bit in the mask: Bits(17, 12) goes with 12.
    int m_Shift;
};

}  // namespace

// Returns from the enclosing function on every path, so nothing placed after it runs; methods that
// convert a value afterwards wrap it in a lambda. The outputs must be listed in the order of the
// specs. Fields are read one at a time, so two fields of one register come from separate accesses.
#define KVA_READ_FIELDS(block, specs, outs)                                                     \
    do {                                                                                        \
        constexpr size_t kN = std::size(specs);                                                 \
        uint32_t vals[kN] = {};                                                                 \
        for (size_t i = 0; i < kN; ++i) {                                                       \
            const KVAPI_RESULT rr = ReadBlockField(block, specs[i].m_Offset, specs[i].m_Mask,   \
                                                   specs[i].m_Shift, vals[i]);                  \
            if (KvapiFailed(rr))                                                                \
                return rr;                                                                      \
        }                                                                                       \
        int* o[] = outs;                                                                        \
        for (size_t i = 0; i < kN; ++i)                                                         \
            *o[i] = static_cast<int>(vals[i]);                                                  \
        return KVAPI_OK;                                                                        \
    } while (false)

// Also returns on every path. The values must match the specs in number and order, since the loop
// indexes them by the size of the spec table. Fields are written one after the other, and an error
// leaves the earlier ones changed.
#define KVA_WRITE_FIELDS(block, specs, ...)                                                      \
    do {                                                                                         \
        const int in[] = {__VA_ARGS__};                                                          \
        for (size_t i = 0; i < std::size(specs); ++i) {                                          \
            const KVAPI_RESULT rr = WriteBlockField(block, specs[i].m_Offset, specs[i].m_Mask,   \
                                                    specs[i].m_Shift, static_cast<uint32_t>(in[i])); \
            if (KvapiFailed(rr))                                                                 \
                return rr;                                                                       \
        }                                                                                        \
        return KVAPI_OK;                                                                         \
    } while (false)

// The parentheses of this macro shield the commas between the outputs, which would otherwise split
// the list into several macro arguments.
#define KVA_ARGS(...) {__VA_ARGS__}

namespace {
// The second field, bits 17 to 12, is also the third field of kRf60Low, so SetRfR60Hi and
// SetRfR60Low both change it.
constexpr FieldSpec kRf60Hi[] = {{60, Bits(22, 19), 19}, {60, Bits(17, 12), 12}};
constexpr FieldSpec kMod40Low[] = {{40, Bits(3, 0), 0}};
// Register 88 is also the data register of the indirect MOD access, so ModIndirectWrite replaces a
// value set through this table.
constexpr FieldSpec kMod88R92[] = {{88, ~0u, 0}, {92, ~0u, 0}};
// The flag in bit 28 is last in the table although it is the first parameter of the methods, so
// the argument lists there are reordered to match.
constexpr FieldSpec kRf108R112[] = {{108, Bits(13, 0), 0}, {108, Bits(27, 14), 14}, {112, Bits(13, 0), 0},
                                    {112, Bits(27, 14), 14}, {112, Bit(28), 28}};
// The first value is bits 14 to 12 and the second bits 11 to 4, the reverse of the order in the
// method names.
constexpr FieldSpec kMod44[] = {{44, Bits(14, 12), 12}, {44, Bits(11, 4), 4}};
// Divides register 56 into 8, 12 and 12 bits. GetRfR56All and SetRfR56All divide the same register
// differently, so a write in one layout changes what the other reads.
constexpr FieldSpec kRf56Fields3[] = {{56, Bits(31, 24), 24}, {56, Bits(23, 12), 12}, {56, Bits(11, 0), 0}};
constexpr FieldSpec kMod104R116[] = {{104, Bits(3, 0), 0}, {108, ~0u, 0}, {112, ~0u, 0}, {116, ~0u, 0}};
// Both fields lie in the command register of the indirect MOD access, which writes that register
// whole.
constexpr FieldSpec kMod84F26[] = {{84, Bit(30), 30}, {84, Bits(29, 26), 26}};
constexpr FieldSpec kRf60Low[] = {{60, Bits(5, 0), 0}, {60, Bits(11, 6), 6}, {60, Bits(17, 12), 12}};
}  // namespace

KVAPI_RESULT KvaHal::GetRfR60Hi(int& a, int& b) { KVA_READ_FIELDS(m_Rf, kRf60Hi, KVA_ARGS(&a, &b)); }
KVAPI_RESULT KvaHal::SetRfR60Hi(int a, int b) { KVA_WRITE_FIELDS(m_Rf, kRf60Hi, a, b); }
KVAPI_RESULT KvaHal::GetModR40Low(int& value) { KVA_READ_FIELDS(m_Mod, kMod40Low, KVA_ARGS(&value)); }
KVAPI_RESULT KvaHal::SetModR40Low(int value) { KVA_WRITE_FIELDS(m_Mod, kMod40Low, value); }
KVAPI_RESULT KvaHal::GetModR88R92(int (&values)[2]) { KVA_READ_FIELDS(m_Mod, kMod88R92, KVA_ARGS(&values[0], &values[1])); }
KVAPI_RESULT KvaHal::SetModR88R92(int a, int b) { KVA_WRITE_FIELDS(m_Mod, kMod88R92, a, b); }

KVAPI_RESULT KvaHal::GetRfR108R112(bool& flag, int& a, int& b, int& c, int& d)
{
    int f = 0;
    int va = 0, vb = 0, vc = 0, vd = 0;
    // The macro returns from the function it stands in; inside the lambda that return only yields
    // r, which leaves room to turn the flag into a bool. The caller's variables are set only if
    // all five reads succeeded.
    const KVAPI_RESULT r = [&]() -> KVAPI_RESULT { KVA_READ_FIELDS(m_Rf, kRf108R112, KVA_ARGS(&va, &vb, &vc, &vd, &f)); }();
    if (KvapiSucceeded(r)) {
        flag = f != 0;
        a = va;
        b = vb;
        c = vc;
        d = vd;
    }
    return r;
}

KVAPI_RESULT KvaHal::SetRfR108R112(bool flag, int a, int b, int c, int d)
{
    KVA_WRITE_FIELDS(m_Rf, kRf108R112, a, b, c, d, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::GetModR36B31(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Mod, 36, Bit(31), 31, v);
    // The bit maps to 1 when set and to 2 when clear, so 0 is never reported.
    if (KvapiSucceeded(r))
        value = v != 0 ? 1 : 2;
    return Fold(r);
}

// Only 2 clears the bit; every other value, 0 included, sets it.
KVAPI_RESULT KvaHal::SetModR36B31(int value) { return Fold(WriteBlockField(m_Mod, 36, Bit(31), 31, value != 2 ? 1 : 0)); }
KVAPI_RESULT KvaHal::GetModR44F4F12(int& a, int& b) { KVA_READ_FIELDS(m_Mod, kMod44, KVA_ARGS(&a, &b)); }
KVAPI_RESULT KvaHal::SetModR44F4F12(int a, int b) { KVA_WRITE_FIELDS(m_Mod, kMod44, a, b); }

KVAPI_RESULT KvaHal::GetRfR64B4(bool& flag)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rf, 64, Bit(4), 4, v);
    if (KvapiSucceeded(r))
        flag = v != 0;
    return Fold(r);
}

KVAPI_RESULT KvaHal::SetRfR64B4(bool flag) { return Fold(WriteBlockField(m_Rf, 64, Bit(4), 4, flag ? 1 : 0)); }

KVAPI_RESULT KvaHal::GetRfR64B1(int& mhz)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rf, 64, Bit(1), 1, v);
    // A single bit selects between two rates: clear is 1600, set is 2400.
    if (KvapiSucceeded(r))
        mhz = v != 0 ? 2400 : 1600;
    return Fold(r);
}

KVAPI_RESULT KvaHal::SetRfR64B1(int mhz)
{
    // One bit can express just these two rates, so others are refused before the register is
    // touched.
    if (mhz != 1600 && mhz != 2400)
        return KVAPI_E_INVALID_ARG;
    return Fold(WriteBlockField(m_Rf, 64, Bit(1), 1, mhz != 1600 ? 1 : 0));
}

KVAPI_RESULT KvaHal::GetRfR64F2(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rf, 64, Bits(3, 2), 2, v);
    if (KvapiFailed(r))
        return r;
    // The two-bit field can hold 3, but only 0 to 2 are accepted, as in SetRfR64F2. The read then
    // counts as failed and value is not changed.
    if (v == 3)
        return KVAPI_E_INVALID_ARG;
    value = static_cast<int>(v);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::SetRfR64F2(int value)
{
    if (value < 0 || value > 2)
        return KVAPI_E_INVALID_ARG;
    return Fold(WriteBlockField(m_Rf, 64, Bits(3, 2), 2, static_cast<uint32_t>(value)));
}

// Bit 17 lies in the gap, bits 17 to 14, that the layout of GetRfR56All skips.
KVAPI_RESULT KvaHal::GetRfR56B17(bool& flag)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rf, 56, Bit(17), 17, v);
    if (KvapiSucceeded(r))
        flag = v != 0;
    return Fold(r);
}

KVAPI_RESULT KvaHal::GetRfR56B17b(bool& flag) { return GetRfR56B17(flag); }

// Reads three bits, of which GetRfR60B28 reports only the lowest: a field of 6 gives 6 here and 0
// there.
KVAPI_RESULT KvaHal::GetRfR60F28(int& value) { return GetIntField(m_Rf, 60, Bits(30, 28), 28, value); }

KVAPI_RESULT KvaHal::GetRfR60B28(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rf, 60, Bit(28), 28, v);
    if (KvapiSucceeded(r))
        value = v != 0 ? 1 : 0;
    return Fold(r);
}

KVAPI_RESULT KvaHal::GetRfR60B28b(int& value) { return GetRfR60B28(value); }

KVAPI_RESULT KvaHal::GetRfR56Low(int& a, int& b)
{
    int c = 0;
    return GetRfR56All(a, b, c);
}

// The ten-bit b is split in the register: its low nine bits go to bits 13 to 5 and its top bit to
// bit 18. For b = 0x2A5 that is 0xA5 in the lower part and 1 in bit 18. Bits of b above the tenth
// are dropped. The parts go out in separate writes, so an error can leave the register half
// updated.
KVAPI_RESULT KvaHal::SetRfR56Low(int a, int b)
{
    KVAPI_RESULT r = WriteBlockField(m_Rf, 56, Bits(4, 0), 0, static_cast<uint32_t>(a));
    if (KvapiFailed(r) ||
        KvapiFailed(r = WriteBlockField(m_Rf, 56, Bits(13, 5), 5, static_cast<uint32_t>(b) & 0x1FF)))
        return r;
    return Fold(WriteBlockField(m_Rf, 56, Bit(18), 18, (static_cast<uint32_t>(b) >> 9) & 1));
}

// Takes all fields from one read, so the two parts of b belong together. A register of 0xC14A3
// gives a = 3, b = 0xA5 | 1 << 9 = 0x2A5 and c = 1. Bits 17 to 14 are ignored.
KVAPI_RESULT KvaHal::GetRfR56All(int& a, int& b, int& c)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Rf, 56, v);
    if (KvapiFailed(r))
        return r;
    a = static_cast<int>(v & 0x1F);
    b = static_cast<int>(((v >> 5) & 0x1FF) | (((v >> 18) & 1) << 9));
    c = static_cast<int>(v >> 19);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::SetRfR56All(int a, int b, int c)
{
    const KVAPI_RESULT r = SetRfR56Low(a, b);
    // The upper 13 bits are written only after both parts of SetRfR56Low have succeeded.
    return KvapiFailed(r) ? r : Fold(WriteBlockField(m_Rf, 56, Bits(31, 19), 19, static_cast<uint32_t>(c)));
}

KVAPI_RESULT KvaHal::SetRfR56Fields3(int a, int b, int c) { KVA_WRITE_FIELDS(m_Rf, kRf56Fields3, a, b, c); }
KVAPI_RESULT KvaHal::GetRfR56Fields3(int& a, int& b, int& c) { KVA_READ_FIELDS(m_Rf, kRf56Fields3, KVA_ARGS(&a, &b, &c)); }
// The sense is inverted: true clears bit 25, false sets it. The bit also belongs to the top field
// of kRf56Fields3 and to c in SetRfR56All.
KVAPI_RESULT KvaHal::SetRfR56B25Inv(bool flag) { return Fold(WriteBlockField(m_Rf, 56, Bit(25), 25, flag ? 0 : 1)); }
KVAPI_RESULT KvaHal::ClearModR92() { return Fold(WriteBlock(m_Mod, 92, 0)); }

KVAPI_RESULT KvaHal::GetModR92(int& value) { return GetIntField(m_Mod, 92, ~0u, 0, value); }

KVAPI_RESULT KvaHal::GetModR104R116(int& a, int& b, int& c, int& d)
{
    KVA_READ_FIELDS(m_Mod, kMod104R116, KVA_ARGS(&a, &b, &c, &d));
}
KVAPI_RESULT KvaHal::SetModR104R116(int a, int b, int c, int d) { KVA_WRITE_FIELDS(m_Mod, kMod104R116, a, b, c, d); }

KVAPI_RESULT KvaHal::GetModR84F26(bool& flag, int& value)
{
    int f = 0, v = 0;
    const KVAPI_RESULT r = [&]() -> KVAPI_RESULT { KVA_READ_FIELDS(m_Mod, kMod84F26, KVA_ARGS(&f, &v)); }();
    if (KvapiSucceeded(r)) {
        flag = f != 0;
        value = v;
    }
    return r;
}

KVAPI_RESULT KvaHal::SetModR84F26(bool flag, int value) { KVA_WRITE_FIELDS(m_Mod, kMod84F26, flag ? 1 : 0, value); }
KVAPI_RESULT KvaHal::GetRfR60Low(int& a, int& b, int& c) { KVA_READ_FIELDS(m_Rf, kRf60Low, KVA_ARGS(&a, &b, &c)); }
KVAPI_RESULT KvaHal::SetRfR60Low(int a, int b, int c) { KVA_WRITE_FIELDS(m_Rf, kRf60Low, a, b, c); }
KVAPI_RESULT KvaHal::SetModR40B24(bool flag) { return Fold(WriteBlockField(m_Mod, 40, Bit(24), 24, flag ? 1 : 0)); }

#undef KVA_READ_FIELDS
#undef KVA_WRITE_FIELDS
#undef KVA_ARGS

// The tables behind the MOD command registers 76 (with data in 80) and 68 (with data in 72).
KVAPI_RESULT KvaHal::ReadModR80Table(int select, int* values, int count)
{
    KVAPI_RESULT r = CheckBuffer(values, count);
    if (KvapiFailed(r))
        return r;
    // The selector occupies bits 6 to 4 of the command, beside the operation in the low four bits:
    // select 5 gives the commands 0x54 and 0x5A. Only its low three bits count, so 9 selects the
    // same table as 1.
    const uint32_t sel = (static_cast<uint32_t>(select) & 7) << 4;
    // Each command needs the ready bit before it, and the final wait makes sure the second command
    // is finished before the first data word is read.
    if (KvapiFailed(r = WaitBit(m_Mod, 76, Bit(0), true)) || KvapiFailed(r = WriteBlock(m_Mod, 76, sel | 4)) ||
        KvapiFailed(r = WaitBit(m_Mod, 76, Bit(0), true)) || KvapiFailed(r = WriteBlock(m_Mod, 76, sel | 10)) ||
        KvapiFailed(r = WaitBit(m_Mod, 76, Bit(0), true)))
        return r;
    // The width decides where the sign bit sits: type 2938 delivers 18-bit entries, the others
    // 16-bit ones.
    const int bits = m_TypeNumber == 2938 ? 18 : 16;
    // Every read of register 80 fetches the next entry, and the last entry of the table comes
    // first, so the array is filled from its end. An error leaves the entries read so far in the
    // caller's array.
    for (int i = count - 1; i >= 0; --i) {
        uint32_t v = 0;
        if (KvapiFailed(r = ReadBlock(m_Mod, 80, v)))
            return r;
        values[i] = SignExtend(v, bits);
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::WriteModR80Table(int select, const int* values, int count)
{
    KVAPI_RESULT r = CheckBuffer(values, count);
    if (KvapiFailed(r))
        return r;
    const uint32_t sel = (static_cast<uint32_t>(select) & 7) << 4;
    if (KvapiFailed(r = WaitBit(m_Mod, 76, Bit(0), true)) || KvapiFailed(r = WriteBlock(m_Mod, 76, sel | 4)) ||
        KvapiFailed(r = WaitBit(m_Mod, 76, Bit(0), true)))
        return r;
    // The entries go out last to first, the same order in which ReadModR80Table gets them back;
    // changing one loop alone would reverse the table.
    for (int i = count - 1; i >= 0; --i) {
        if (KvapiFailed(r = WriteBlock(m_Mod, 80, static_cast<uint32_t>(values[i]))))
            return r;
    }
    // The closing command follows the data. Its completion is not awaited here, but the next table
    // access begins by waiting for the ready bit.
    return Fold(WriteBlock(m_Mod, 76, sel | 2));
}

KVAPI_RESULT KvaHal::ReadModR72Pairs(ModPair* pairs, int count)
{
    KVAPI_RESULT r = CheckBuffer(pairs, count);
    if (KvapiFailed(r) || KvapiFailed(r = WaitBit(m_Mod, 68, Bit(0), true)))
        return r;
    for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        // The pair index sits above the four operation bits, so index 3 gives the command 0x3A.
        // The data register is read only once the ready bit is back, as each pair needs its own
        // command.
        if (KvapiFailed(r = WriteBlock(m_Mod, 68, static_cast<uint32_t>(i) << 4 | 10)) ||
            KvapiFailed(r = WaitBit(m_Mod, 68, Bit(0), true)) || KvapiFailed(r = ReadBlock(m_Mod, 72, v)))
            return r;
        // The low half is the first value and the high half the second, both signed: 0xFFFF0002
        // becomes 2 and -1.
        pairs[i].m_First = SignExtend(v & 0xFFFF, 16);
        pairs[i].m_Second = SignExtend(v >> 16, 16);
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::WriteModR72Pairs(const ModPair* pairs, int count)
{
    KVAPI_RESULT r = CheckBuffer(pairs, count);
    if (KvapiFailed(r) || KvapiFailed(r = WaitBit(m_Mod, 68, Bit(0), true)))
        return r;
    for (int i = 0; i < count; ++i) {
        // The first value is masked because a negative one would otherwise fill the upper half
        // with ones: first -1 and second 2 must give 0x0002FFFF.
        const uint32_t word = static_cast<uint32_t>(pairs[i].m_Second) << 16 |
                              (static_cast<uint32_t>(pairs[i].m_First) & 0xFFFF);
        // The data word has to be in register 72 before the command that carries its index is
        // written to register 68.
        if (KvapiFailed(r = WriteBlock(m_Mod, 72, word)) ||
            KvapiFailed(r = WriteBlock(m_Mod, 68, static_cast<uint32_t>(i) << 4 | 2)))
            return r;
    }
    return KVAPI_OK;
}

// --- receive, transmit and clock --------------------------------------------------------------------------

KVAPI_RESULT KvaHal::SetRefClkFreq(int hertz)
{
    if (!m_HasIfAdc)
        return KVAPI_E_INVALID_MODE;
    uint32_t code = 0;
    // Only these exact values have a code; a near miss such as 27000001 is refused and leaves the
    // register alone.
    switch (hertz) {
    case 0: code = 0; break;
    case 27000000: code = 1; break;
    case 20647059: code = 2; break;
    case 13500000: code = 3; break;
    default: return KVAPI_E_INVALID_MODE;
    }
    return Fold(WriteBlockField(m_Rx, 4, Bits(1, 0), 0, code));
}

// Sub-function 1 has the same form for input and output ports; the caller's mask keeps just the
// bits that have a meaning for its direction. Both outputs stay unchanged on failure.
KVAPI_RESULT KvaHal::PortFlags(int function, int& status, int& latched, int mask)
{
    int32_t a = 0, b = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(function), {1, m_Port}, a, b);
    if (KvapiSucceeded(r)) {
        status = a & mask;
        latched = b & mask;
    }
    return r;
}

KVAPI_RESULT KvaHal::ClearRxFlags(int mask)
{
    const std::vector<uint8_t> in = LeWords({2, m_Port, RxFlagsMask(mask)});
    return Request(KvaIoCode(kFnRxPort), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::RxReg20Value(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Rx, 20, v);
    if (KvapiSucceeded(r)) {
        const int n = static_cast<int>(v);
        // Zero and negative readings pass unchanged, while a positive one is raised by 3: 100
        // becomes 103.
        value = n <= 0 ? n : n + 3;
    }
    return Fold(r);
}

// Only the value 1 sets the bit; every other number clears it.
KVAPI_RESULT KvaHal::SetRxB4(int value) { return Fold(WriteBlockField(m_Rx, 4, Bit(4), 4, value == 1 ? 1 : 0)); }
// The mask 0xE keeps bits 1 to 3.
KVAPI_RESULT KvaHal::GetRxFlags(int& status, int& latched) { return PortFlags(kFnRxPort, status, latched, 0xE); }

KVAPI_RESULT KvaHal::GetRxLock(int port, bool& a, bool& b)
{
    int32_t w0 = 0, w1 = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(kFnRxPort), {4, port}, w0, w1);
    if (KvapiSucceeded(r)) {
        // The reply carries the two flags in the other order.
        b = w0 != 0;
        a = w1 != 0;
    }
    return r;
}

KVAPI_RESULT KvaHal::RxLedControl(int state)
{
    // Cards without their own receive LED register leave the request to the base class.
    if (!m_HasRxLed)
        return KvHal::RxLedControl(state);
    uint32_t code = 0;
    switch (state) {
    // States 0 and 5 share code 0; any state that is not listed is refused before the register is
    // written.
    case 0: case 5: code = 0; break;
    case 1: code = 1; break;
    case 2: code = 2; break;
    case 3: code = 3; break;
    default: return KVAPI_E_INVALID_ARG;
    }
    return OffsetWrite(m_RxLedOffset, 0, Bits(21, 20), 20, code);
}

KVAPI_RESULT KvaHal::GetStatus(int& a, int& b, int& c)
{
    uint32_t r8 = 0, r4 = 0;
    // Both registers are read before any output is assigned, so a failure leaves all three as they
    // were.
    KVAPI_RESULT r = ReadBlock(m_Rx, 8, r8);
    if (KvapiFailed(r) || KvapiFailed(r = ReadBlock(m_Rx, 4, r4)))
        return r;
    const bool wide = (r4 & Bit(24)) != 0;
    a = MapPacketSizeCode(3, static_cast<int>(r8 & 3), wide);
    c = static_cast<int>((r8 >> 14) & 1);
    // Only type 193 uses the second size field, in bits 3 to 2; on other types b is -1.
    b = m_TypeNumber == 193 ? MapPacketSizeCode(12, static_cast<int>((r8 >> 2) & 3), wide) : -1;
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::GetTsRateBps(int& bitsPerSecond)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnRxPort), {3, m_Port}, v);
    if (KvapiSucceeded(r))
        bitsPerSecond = v;
    return r;
}

KVAPI_RESULT KvaHal::GetRxReg52(int& value)
{
    if (m_TypeNumber == 193)
        return KVAPI_E_NOT_SUPPORTED;
    return GetIntField(m_Rx, 52, ~0u, 0, value);
}

KVAPI_RESULT KvaHal::ClearTxFlags(int mask)
{
    const std::vector<uint8_t> in = LeWords({2, m_Port, TxFlagsMask(mask)});
    return Request(KvaIoCode(kFnTxPort), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

// Without the external clock input the result is the value of GetTsRateBps. Otherwise register 100
// of the general block is used, where 0 stays 0 and any other count is raised by 3, so 26999997
// reads as 27000000.
KVAPI_RESULT KvaHal::GetExtClkFreq(int& hertz)
{
    if (!m_HasExtClk)
        return GetTsRateBps(hertz);
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Base, 100, v);
    if (KvapiSucceeded(r))
        hertz = v == 0 ? 0 : static_cast<int>(v) + 3;
    return Fold(r);
}

KVAPI_RESULT KvaHal::SetFailsafeAlive(int port)
{
    const std::vector<uint8_t> in = LeWords({4, port});
    return Request(KvaIoCode(kFnTxPort), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::SetFailsafeAliveOwn() { return SetFailsafeAlive(m_Port); }

// The port is an argument, so one object can configure another port's failsafe;
// SetFailsafeConfigOwn supplies its own. The timeout is passed on without conversion or range
// check.
KVAPI_RESULT KvaHal::SetFailsafeConfig(int port, bool enable, int timeout)
{
    const std::vector<uint8_t> in = LeWords({3, port, enable ? 1 : 0, timeout});
    return Request(KvaIoCode(kFnTxPort), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::SetFailsafeConfigOwn(bool enable, int timeout) { return SetFailsafeConfig(m_Port, enable, timeout); }

KVAPI_RESULT KvaHal::GetFailsafeInfo(int port, bool& enable, int& timeout, bool& alive)
{
    uint8_t reply[12] = {};
    int size = sizeof(reply);
    const std::vector<uint8_t> in = LeWords({5, port});
    const KVAPI_RESULT r = Request(KvaIoCode(kFnTxPort), in.data(), static_cast<int>(in.size()), reply, &size);
    if (KvapiFailed(r))
        return r;
    // The reply must hold all three words. The outputs are assigned only after this test, so a
    // short reply changes none of them.
    if (size < 12)
        return KVAPI_E_DEV_DRIVER;
    enable = Le32(reply) != 0;
    timeout = Le32(reply + 4);
    alive = Le32(reply + 8) != 0;
    return r;
}

KVAPI_RESULT KvaHal::GetFailsafeInfoOwn(bool& enable, int& timeout, bool& alive)
{
    return GetFailsafeInfo(m_Port, enable, timeout, alive);
}

// The mask 0x2E keeps bits 1, 2, 3 and 5.
KVAPI_RESULT KvaHal::GetTxFlags(int& status, int& latched) { return PortFlags(kFnTxPort, status, latched, 0x2E); }

KVAPI_RESULT KvaHal::GetTxReg44(int& value) { return GetIntField(m_Tx, 44, ~0u, 0, value); }

KVAPI_RESULT KvaHal::SetTxReg44(int value) { return Fold(WriteBlock(m_Tx, 44, static_cast<uint32_t>(value))); }
KVAPI_RESULT KvaHal::SetTxR4B17(int value) { return Fold(WriteBlockField(m_Tx, 4, Bit(17), 17, value == 1 ? 1 : 0)); }

KVAPI_RESULT KvaHal::GetTxPortSelect(bool& flag, int& value)
{
    uint32_t f = 0, v = 0;
    KVAPI_RESULT r = ReadBlockField(m_Tx, 4, Bit(29), 29, f);
    if (KvapiFailed(r) || KvapiFailed(r = ReadBlockField(m_Tx, 16, Bits(7, 4), 4, v)))
        return r;
    flag = f != 0;
    value = static_cast<int>(v);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::SetTxPortSelect(bool flag, int value)
{
    const KVAPI_RESULT r = WriteBlockField(m_Tx, 4, Bit(29), 29, flag ? 1 : 0);
    if (KvapiFailed(r))
        return r;
    // With the flag off, value is ignored and the field is set to the object's own port. The flag
    // is written first, so an error here leaves it changed with the old selection.
    return Fold(WriteBlockField(m_Tx, 16, Bits(7, 4), 4, static_cast<uint32_t>(flag ? value : m_Port)));
}

KVAPI_RESULT KvaHal::SetTxLoopback(int on) { return Fold(WriteBlockField(m_Tx, 28, Bit(8), 8, on == 1 ? 1 : 0)); }

// Loop-back data goes to TX register 32 in the width the port's loop-back has: 32-bit words where the
// capability step found them, 16-bit values on a card with an IF ADC, bytes otherwise.
KVAPI_RESULT KvaHal::WriteLoopbackData(const char* data, int length)
{
    KVAPI_RESULT r = CheckBuffer(data, length);
    if (KvapiFailed(r))
        return r;
    uint32_t on = 0;
    // The state is read from the card itself: bit 8, which SetTxLoopback sets, must be on before
    // any data is accepted.
    if (KvapiFailed(r = ReadBlockField(m_Tx, 28, Bit(8), 8, on)))
        return r;
    if (on == 0)
        return KVAPI_E_NO_LOOPBACK;
    if (m_LoopbackWidthTx == -1)
        return KVAPI_E_NOT_SUPPORTED;
    // A loop-back width of 1 takes precedence over the IF ADC: four bytes per write there, else
    // two with an IF ADC and one without.
    const int width = m_LoopbackWidthTx == 1 ? 4 : m_HasIfAdc ? 2 : 1;
    // An incomplete last word is refused before anything is sent: 6 bytes fail at width 4 but make
    // three writes at width 2.
    if (length % width != 0)
        return KVAPI_E_INVALID_SIZE;
    // Reading through unsigned bytes keeps characters from 0x80 up from being sign-extended into
    // the rest of the word.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (int at = 0; at < length; at += width) {
        uint32_t word = 0;
        // The first byte becomes the lowest: 11 22 33 44 in hex is sent as 0x44332211 at width 4.
        for (int i = 0; i < width; ++i)
            word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        if (KvapiFailed(r = WriteBlock(m_Tx, 32, word)))
            return r;
    }
    return KVAPI_OK;
}
