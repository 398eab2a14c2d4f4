/*
 * Translates device operations into register accesses and demodulator client calls. Register
 * operations pass through a small set of block-indexed helpers that pick the accessor for the
 * General, GPS, modulator, RF, RX or TX block, and the field helpers above them add range checks,
 * type conversion and result folding. Tuning, scanning, LNB and statistics calls go instead to the
 * client object created in the constructor. InitPortCaps fills the capability flags and loop-back
 * widths that the SDI, mode, transmit-control and loop-back methods consult later, so it has to
 * run before them. The long tail answers KVAPI_E_NOT_SUPPORTED for operations that have no
 * implementation at this level.
 */
#include "device/KvHal.h"

#include <ctime>
#include <cstring>

#include "os/XpTime.h"

namespace {

// n must lie in 0..31, because shifting a 32-bit value by 32 or more is undefined. The unsigned
// one keeps Bit(31) well defined as 0x80000000.
constexpr uint32_t Bit(int n)
{
    return uint32_t{1} << n;
}

// A contiguous field of bits lo..hi.
constexpr uint32_t FieldMask(int lo, int hi)
{
    // hi = 31 is handled apart because Bit(32) would be an undefined shift. Otherwise the bits up
    // to hi are kept and those under lo removed: FieldMask(4, 7) is 0xFF & ~0x0F = 0xF0. With lo =
    // 0 nothing is removed.
    return (hi >= 31 ? ~uint32_t{0} : (Bit(hi + 1) - 1)) & ~(Bit(lo) - 1);
}

// Register writes that end a setter report any success as plain OK.
KVAPI_RESULT Folded(KVAPI_RESULT result)
{
    // Failure codes pass through unchanged, so callers can still tell a bad argument from a failed
    // access. Setters that return WriteReg or WriteField directly hand back the accessor's own
    // success code instead.
    return KvapiSucceeded(result) ? KVAPI_OK : result;
}

// Works on the caller's copy of the register only. Nothing reaches the hardware until that copy is
// written back, so several calls can be combined into one register write.
void SetBit(uint32_t& reg, int bit, bool on)
{
    reg = on ? (reg | Bit(bit)) : (reg & ~Bit(bit));
}

// The built-in clock, used when SetTimeSource has given none. The unused argument makes the
// signature fit the replaceable clock function. A monotonic clock does not jump when the
// wall-clock time is changed.
int64_t MonotonicNs(void*)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication so that the product is computed in 64 bits whatever
    // the width of tv_sec.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The built-in sleep. ms must not be negative, since the conversion to unsigned would turn -1 into
// a wait of about 49 days.
void SleepMsSystem(void*, int ms)
{
    XpSleepMs(static_cast<uint32_t>(ms));
}

// A code table entry: register value <-> value of the operation.
struct CodePair {
    // The field's number after shifting down to bit 0, not its pattern in place within the
    // register.
    int m_Reg;
    int m_Value;
};

// Linear search in which the first matching row wins. On a miss value is left untouched and false
// comes back, which the getters turn into an error code, so a register code without a row is never
// reported as a real value.
template <size_t N>
bool RegToValue(const CodePair (&table)[N], int reg, int& value)
{
    for (const CodePair& p : table)
        if (p.m_Reg == reg) {
            value = p.m_Value;
            return true;
        }
    return false;
}

// The reverse lookup. Several values may lead to one register code: in kModTypeSet2938 the values
// 14, 15, 16 and 17 all give 13. Setters call it before touching the register, so an unknown value
// has no effect on the hardware.
template <size_t N>
bool ValueToReg(const CodePair (&table)[N], int value, int& reg)
{
    for (const CodePair& p : table)
        if (p.m_Value == value) {
            reg = p.m_Reg;
            return true;
        }
    return false;
}

// MOD register 40 bits 0-3.
constexpr CodePair kModR40Sel[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 7}, {5, 8}};
// MOD register 40 bits 12-15.
constexpr CodePair kModR40F12[] = {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 2}};

// Modulation types per card model. The get and set tables differ on purpose: several types share a
// register value, which reads back as one of them.
constexpr CodePair kModTypeGet174[] = {{0, 0}, {8, 10}, {9, 11}, {10, 12}, {14, 13}, {15, 14}};
// Register code 13 stands for four settable types and reads back as 14.
constexpr CodePair kModTypeGet2938[] = {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
                                        {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}};
// The extra rows compared with the get table are 15, 16 and 17. SetModType(16) on this card
// therefore writes 13, and GetModType then answers 14.
constexpr CodePair kModTypeSet2938[] = {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
                                        {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {13, 15},
                                        {13, 16}, {13, 17}};
// Read table for cards other than 2938, 174 and 2916. A register code without a row here makes
// GetModType fail with KVAPI_E_INTERNAL.
constexpr CodePair kModTypeGetOther[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                                         {8, 8}, {9, 9}, {14, 13}, {15, 14}};
// Serves each card except 2938, so 174 and 2916 write through it as well although they read
// through kModTypeGet174. Type 10 is written as 8, which reads back as 10 on those two cards and
// as 8 on the rest.
constexpr CodePair kModTypeSetOther[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                                         {8, 8}, {8, 10}, {9, 9}, {9, 11}, {10, 12}, {14, 13},
                                         {15, 14}, {15, 16}};

// RX register 4: (bit 4 ? 4 : 0) | bits 0-1.
constexpr CodePair kRxModeCodes[] = {{0, 17}, {1, 18}, {2, 19}, {3, 20}, {4, 21}, {5, 24}, {7, 25}};
// TX register 4: (bit 3 ? 4 : 0) | bits 0-1.
constexpr CodePair kTxModeCodes[] = {{0, 17}, {1, 19}, {2, 20}, {3, 23}, {4, 18}, {5, 24}, {6, 21}};

// Packs three separated bits into an index 0..7 for kRxModeCodes. A register with bit 4 and bit 0
// set gives 4 | 1 = 5, which is mode 24. Bits 2-3 are left out because PolarityControl owns them.
int RxModeIndex(uint32_t reg)
{
    return ((reg & Bit(4)) ? 4 : 0) | static_cast<int>(reg & 3);
}

// Same packing as on the receive side, but the weight-4 bit is bit 3 here. Bit 4 of the TX
// register is a separate flag, so the two index functions cannot be swapped.
int TxModeIndex(uint32_t reg)
{
    return ((reg & Bit(3)) ? 4 : 0) | static_cast<int>(reg & 3);
}

// Index 0 and 1 are the two codes the SDI setters can write. Any other index gives 0, so the
// getters then report just their extra flags.
int SdiModeFlags(int m)
{
    return m == 0 ? 0x1100 : (m == 1 ? 0x1200 : 0);
}

// Register offsets.
constexpr int kGenLed = 0;
// Offsets count from the start of the block they are used with, so kGenLed and kGpsMode are both 0
// yet address different registers.
constexpr int kGpsMode = 0;
constexpr int kGpsStatus = 4;
constexpr int kGpsSubSecond = 8;
constexpr int kGpsSeconds = 12;
constexpr int kPortControl = 4;   // RX and TX register 4
constexpr int kPortStatus = 8;    // RX and TX register 8
// Used with both the RX and the TX block, as are the two loop-back offsets below.
constexpr int kPortFifoLoad = 24;
constexpr int kTxFifoSizeReg = 20;
constexpr int kTxRateReg = 12;
constexpr int kLoopbackControl = 28;
constexpr int kLoopbackData = 32;
// One register carries the command, the idle flag in bit 18 and the byte read back in bits 0-7.
constexpr int kRfSerial = 52;
// Multi-byte writes use their own register pair: this one holds the command and the ready flag in
// bit 0, the next one the data.
constexpr int kRfSerialN = 80;
constexpr int kRfSerialNData = 84;

} // namespace

// The demodulator methods dereference this client without testing it, so the factory has to
// deliver an object.
KvHal::KvHal() : m_pDemodClient(CreateDemodSvcClient())
{
}

KvHal::~KvHal() = default;

// Replaces clock and sleep together. A null function selects the built-in one for that role, and
// ctx is handed to whichever function runs, so it has to stay valid for as long as the functions
// are installed.
void KvHal::SetTimeSource(KvHalClockFn clock, KvHalSleepFn sleep, void* ctx)
{
    m_Clock = clock;
    m_Sleep = sleep;
    m_TimeCtx = ctx;
}

void KvHal::SleepMs(int ms)
{
    (m_Sleep != nullptr ? m_Sleep : SleepMsSystem)(m_TimeCtx, ms);
}

// --- register blocks -----------------------------------------------------------------------------

KVAPI_RESULT KvHal::ReadReg(Block block, int offset, uint32_t& value)
{
    // Picks the block's whole-register accessor and passes its result on unchanged. A new Block
    // value needs a case in this switch and in the three that follow.
    switch (block) {
    case Block::General: return ReadRegister(offset, value);
    case Block::Gps: return ReadGpsRegister(offset, value);
    case Block::Mod: return ReadModRegister(offset, value);
    case Block::Rf: return ReadRfRegister(offset, value);
    case Block::Rx: return ReadRxRegister(offset, value);
    case Block::Tx: return ReadTxRegister(offset, value);
    }
    // Reached only when block holds a value that no case covers.
    return KVAPI_E_INTERNAL;
}

KVAPI_RESULT KvHal::WriteReg(Block block, int offset, uint32_t value)
{
    // Replaces the whole register. Callers that mean to change only some bits must read it first
    // and put the other bits back.
    switch (block) {
    case Block::General: return WriteRegister(offset, value);
    case Block::Gps: return WriteGpsRegister(offset, value);
    case Block::Mod: return WriteModRegister(offset, value);
    case Block::Rf: return WriteRfRegister(offset, value);
    case Block::Rx: return WriteRxRegister(offset, value);
    case Block::Tx: return WriteTxRegister(offset, value);
    }
    return KVAPI_E_INTERNAL;
}

// mask is given in register position and shift is the number of its lowest bit, as in 0xF0 with 4.
// Callers count on the field arriving shifted down to bit 0.
KVAPI_RESULT KvHal::ReadField(Block block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    switch (block) {
    case Block::General: return ReadRegisterField(offset, mask, shift, value);
    case Block::Gps: return ReadGpsRegisterField(offset, mask, shift, value);
    case Block::Mod: return ReadModRegisterField(offset, mask, shift, value);
    case Block::Rf: return ReadRfRegisterField(offset, mask, shift, value);
    case Block::Rx: return ReadRxRegisterField(offset, mask, shift, value);
    case Block::Tx: return ReadTxRegisterField(offset, mask, shift, value);
    }
    return KVAPI_E_INTERNAL;
}

// value is the plain field number, not yet shifted, while mask stays in register position. Callers
// rely on the bits outside the mask being kept.
KVAPI_RESULT KvHal::WriteField(Block block, int offset, uint32_t mask, int shift, uint32_t value)
{
    switch (block) {
    case Block::General: return WriteRegisterField(offset, mask, shift, value);
    case Block::Gps: return WriteGpsRegisterField(offset, mask, shift, value);
    case Block::Mod: return WriteModRegisterField(offset, mask, shift, value);
    case Block::Rf: return WriteRfRegisterField(offset, mask, shift, value);
    case Block::Rx: return WriteRxRegisterField(offset, mask, shift, value);
    case Block::Tx: return WriteTxRegisterField(offset, mask, shift, value);
    }
    return KVAPI_E_INTERNAL;
}

// value is written only on success, so a caller's default survives a failed read. A full-width
// field with bit 31 set comes out negative after the cast.
KVAPI_RESULT KvHal::GetFieldInt(Block block, int offset, uint32_t mask, int shift, int& value)
{
    uint32_t field = 0;
    const KVAPI_RESULT result = ReadField(block, offset, mask, shift, field);
    if (KvapiSucceeded(result))
        value = static_cast<int>(field);
    return result;
}

// Any non-zero field counts as true, and a failed read leaves value alone.
KVAPI_RESULT KvHal::GetFieldBool(Block block, int offset, uint32_t mask, int shift, bool& value)
{
    uint32_t field = 0;
    const KVAPI_RESULT result = ReadField(block, offset, mask, shift, field);
    if (KvapiSucceeded(result))
        value = field != 0;
    return result;
}

// The usual last step of the modulator, RF and GPS setters. Port-control setters such as
// SetRxControl skip the folding and return the accessor's own code.
KVAPI_RESULT KvHal::SetFieldFolded(Block block, int offset, uint32_t mask, int shift, uint32_t value)
{
    return Folded(WriteField(block, offset, mask, shift, value));
}

// Guards against register codes the caller has no meaning for. The field lands in a local first,
// so value changes only once both the read and the range check have passed.
KVAPI_RESULT KvHal::GetFieldUpTo(Block block, int offset, uint32_t mask, int shift, int maxValue, int& value)
{
    int field = 0;
    const KVAPI_RESULT result = GetFieldInt(block, offset, mask, shift, field);
    if (!KvapiSucceeded(result))
        return result;
    // Only the upper end is tested, because the narrow fields read this way cannot come out
    // negative.
    if (field > maxValue)
        return KVAPI_E_INTERNAL;
    value = field;
    return result;
}

// The check runs before any register access: with a limit of 12, the value 13 returns
// KVAPI_E_INTERNAL and the register keeps its content. Testing for negative input first keeps the
// later unsigned cast meaningful.
KVAPI_RESULT KvHal::SetFieldUpTo(Block block, int offset, uint32_t mask, int shift, int maxValue, int value)
{
    if (value < 0 || value > maxValue)
        return KVAPI_E_INTERNAL;
    return SetFieldFolded(block, offset, mask, shift, static_cast<uint32_t>(value));
}

// --- capability step -------------------------------------------------------------------------------

KVAPI_RESULT KvHal::InitPortCaps(int port)
{
    // Placed ahead of the port test so that it is reset for the device as a whole too.
    m_TransferSizeLimit = 0;
    // The device as a whole has no port capabilities.
    if (port < 0)
        return KVAPI_OK;

    // Pairs a property name with the member it fills, so one loop can serve all the flags.
    struct CapFlag {
        const char* m_Name;
        bool KvHal::*m_Member;
    };
    // The order counts: the loop stops at the first query that fails, and flags further down are
    // then not updated. A new capability needs only a row here and a bool member.
    static constexpr CapFlag kFlags[] = {
        {"CAP_DVBRAW10B", &KvHal::m_Raw10b},
        {"CAP_TIMESTAMP64", &KvHal::m_TimeStamp64},
        {"CAP_SDITIME", &KvHal::m_SdiTime},
        {"CAP_TXONTIME", &KvHal::m_TxOnTime},
    };
    for (const CapFlag& flag : kFlags) {
        int64_t value = 0;
        const KVAPI_RESULT result = GetPropertyValue(flag.m_Name, port, -1, -1, 0, 0, -1, 0, value);
        if (!KvapiSucceeded(result)) {
            // The flag whose query failed is cleared before leaving, so it cannot keep a true from
            // an earlier call. The loop-back widths and m_TxNull are not reached in this case.
            this->*flag.m_Member = false;
            return result;
        }
        this->*flag.m_Member = value != 0;
    }

    // The two widths are optional, so a failed query is not an error. It is remembered as -1,
    // which LoopbackRead answers with KVAPI_E_NOT_SUPPORTED. A width of 1 selects whole 32-bit
    // words, and other values select single bytes.
    int64_t width = 0;
    m_LoopbackWidthTx = KvapiSucceeded(GetPropertyValue("TESTING_LOOP_BACK_32B_TX", port, -1, -1, 0, 0, -1, 0, width))
                            ? static_cast<int32_t>(static_cast<uint32_t>(width))
                            : -1;
    // Cleared again so that the TX answer cannot carry over into the RX query.
    width = 0;
    m_LoopbackWidthRx = KvapiSucceeded(GetPropertyValue("TESTING_LOOP_BACK_32B_RX", port, -1, -1, 0, 0, -1, 0, width))
                            ? static_cast<int32_t>(static_cast<uint32_t>(width))
                            : -1;

    int64_t txNull = 0;
    const KVAPI_RESULT result = GetPropertyValue("HARDWARE_SUPPORTS_TXNULL", port, -1, -1, 0, 0, -1, 0, txNull);
    // A property that does not exist just means no null-packet support, so set-up still succeeds.
    // Other failures are returned to the caller.
    if (result == KVAPI_E_NOT_FOUND) {
        m_TxNull = false;
        return KVAPI_OK;
    }
    // A failed query leaves the flag false, which makes SetTxControl use the plain idle code 0.
    m_TxNull = KvapiSucceeded(result) && txNull != 0;
    return result;
}

// --- lifecycle and device --------------------------------------------------------------------------

KVAPI_RESULT KvHal::GetDriverVersion(int& major, int& minor, int& micro, int& build)
{
    // The outputs get -1 although the call fails, so a caller that prints them has defined
    // numbers.
    major = minor = micro = build = -1;
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvHal::GetHostTime(int64_t& ticks)
{
    // Uses the installed clock if there is one, else the system's monotonic clock.
    const int64_t ns = (m_Clock != nullptr ? m_Clock : MonotonicNs)(m_TimeCtx);
    // A replaced clock may return a negative time. It is raised to 0 before the conversion, so the
    // tick count starts from zero at the lowest.
    ticks = NsToRefClkTicks(ns < 0 ? 0 : ns);
    return KVAPI_OK;
}

// With no hardware counter at this level, the reference clock is derived from host time. A device
// family that has a counter overrides this.
KVAPI_RESULT KvHal::GetRefClkCnt(int64_t& ticks)
{
    return GetHostTime(ticks);
}

KVAPI_RESULT KvHal::GetRefClkCnt32(int& ticks)
{
    int64_t full = 0;
    // Through the interface, so a family's own counter is the one that is cut down.
    const KVAPI_RESULT result = static_cast<IKvHal*>(this)->GetRefClkCnt(full);
    // Keeps the low 32 bits: a count of 0x100000005 gives 5. The result wraps and can be negative,
    // so compare two readings by their unsigned difference, not by size.
    if (KvapiSucceeded(result))
        ticks = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(full)));
    return result;
}

// Shared by the three LED methods, whose LEDs use the same layout of three neighbouring bits:
// override, green, red. State 1 is green, 2 red, 3 both and 5 gives control back. Any other state
// takes control with both colours off. With firstBit 24, state 3 sets bits 24, 25 and 26.
KVAPI_RESULT KvHal::LedRule(Block block, int offset, int firstBit, int state)
{
    const int overrideBit = firstBit;
    const int greenBit = firstBit + 1;
    const int redBit = firstBit + 2;
    uint32_t reg = 0;
    // The whole register is read and written back because it holds other settings as well. No
    // other writer of this register may run between the two accesses, or its change is lost.
    KVAPI_RESULT result = ReadReg(block, offset, reg);
    if (!KvapiSucceeded(result))
        return result;
    if (state == 5) {
        // Hand the LED back to the hardware; colours stay as they are.
        SetBit(reg, overrideBit, false);
    } else {
        SetBit(reg, overrideBit, true);
        SetBit(reg, greenBit, state == 1 || state == 3);
        SetBit(reg, redBit, state == 2 || state == 3);
    }
    return Folded(WriteReg(block, offset, reg));
}

KVAPI_RESULT KvHal::LedControl(int state)
{
    return LedRule(Block::General, kGenLed, 24, state);
}

// Uses bits 19-21 of the register that also holds the receive mode and the polarity.
KVAPI_RESULT KvHal::RxLedControl(int state)
{
    return LedRule(Block::Rx, kPortControl, 19, state);
}

// Same bit positions as for the receive LED, but in the TX block.
KVAPI_RESULT KvHal::TxLedControl(int state)
{
    return LedRule(Block::Tx, kPortControl, 19, state);
}

KVAPI_RESULT KvHal::Reserved34()
{
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvHal::Reserved51()
{
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvHal::Reserved52()
{
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvHal::Reserved53()
{
    return KVAPI_E_NOT_SUPPORTED;
}

// Ignores its arguments and reports success, unlike the unsupported operations at the end, so a
// caller can go on as if the step were done.
KVAPI_RESULT KvHal::StartStream(int, bool)
{
    return KVAPI_OK;
}

// --- demodulator -----------------------------------------------------------------------------------

KVAPI_RESULT KvHal::DemodSvcCmd34(int value)
{
    // Forwarded to the demodulator client with its result returned as it comes, like the other
    // client calls in this section.
    return m_pDemodClient->SetRxOption(value);
}

KVAPI_RESULT KvHal::SetAntPower(int on)
{
    // The one method of this section that writes a register itself instead of asking the client.
    // Only the exact value 1 switches the power on; 2 or -1 clears the bit.
    return WriteField(Block::Rx, kPortControl, Bit(6), 6, on == 1 ? 1 : 0);
}

KVAPI_RESULT KvHal::BlindScan(KvBlindScanCallback callback, void* user, const KvDemodPars* pars, int64_t stepHz,
                              int64_t startHz, int64_t endHz)
{
    // The client takes the parameters by reference, so null has to be turned away before the
    // dereference.
    if (pars == nullptr)
        return KVAPI_E_INVALID_ARG;
    return m_pDemodClient->BlindScan(callback, user, *pars, stepHz, startHz, endHz);
}

// Ends what BlindScan started.
KVAPI_RESULT KvHal::DemodSvcCmd51()
{
    return m_pDemodClient->CancelBlindScan();
}

KVAPI_RESULT KvHal::GetConstellationPoints(int count, KvConstPoint* points, int streamId)
{
    return m_pDemodClient->GetConstellationPoints(count, points, streamId);
}

// The pointer is passed on as given. SetDemodControl differs in that it must dereference and so
// tests for null itself.
KVAPI_RESULT KvHal::GetDemodControl(KvDemodPars* pars)
{
    return m_pDemodClient->GetDemodControl(pars);
}

// Reaches an overload of the same client call, with the modulation type and three numbers in place
// of the structure.
KVAPI_RESULT KvHal::GetDemodControlRaw(int& modType, int& x0, int& x1, int& x2)
{
    return m_pDemodClient->GetDemodControl(modType, x0, x1, x2);
}

KVAPI_RESULT KvHal::SetDemodControl(const KvDemodPars* pars)
{
    if (pars == nullptr)
        return KVAPI_E_INVALID_ARG;
    return m_pDemodClient->SetDemodControl(*pars);
}

KVAPI_RESULT KvHal::SetDemodControlRaw(int modType, int x0, int x1, int x2)
{
    return m_pDemodClient->SetDemodControl(modType, x0, x1, x2);
}

KVAPI_RESULT KvHal::SetEqualiser(int setting)
{
    return m_pDemodClient->SetEqualiser(setting);
}

KVAPI_RESULT KvHal::SetErrorStatMode(int a, int b)
{
    return m_pDemodClient->SetErrorStatMode(a, b);
}

KVAPI_RESULT KvHal::SetDemodCallback(IDemodEventSink* sink, int64_t context)
{
    return m_pDemodClient->RegisterEventSink(sink, context);
}

KVAPI_RESULT KvHal::GetStatistics(int count, KvStatistic* statistics)
{
    return m_pDemodClient->GetStatistics(count, statistics);
}

KVAPI_RESULT KvHal::GetSupportedStatistics(int& count, KvStatistic*& statistics)
{
    return m_pDemodClient->GetSupportedStatistics(count, statistics);
}

// Opens the session first, then asks the service for its version and lets the client judge whether
// it fits. Each step runs only if the one before succeeded, and the final verdict is the result of
// the call.
KVAPI_RESULT KvHal::OpenDemodSession(int64_t serial, int port, int typeNumber)
{
    KVAPI_RESULT result = m_pDemodClient->OpenSession(serial, port, typeNumber);
    if (!KvapiSucceeded(result))
        return result;
    int major = 0, minor = 0, third = 0, fourth = 0;
    result = m_pDemodClient->GetServiceVersion(major, minor, third, fourth);
    if (!KvapiSucceeded(result))
        return result;
    return m_pDemodClient->CheckServiceVersion(major, minor, third, fourth);
}

KVAPI_RESULT KvHal::LnbSendBurst(int burst)
{
    return m_pDemodClient->LnbSendBurst(burst);
}

KVAPI_RESULT KvHal::LnbSendDiseqcMsg(const uint8_t* message, int length, uint8_t* reply, int& replyLength)
{
    return m_pDemodClient->LnbSendDiseqcMsg(message, length, reply, replyLength);
}

// Any non-zero value enables, unlike SetAntPower and SetRxLoopback, where only 1 does.
KVAPI_RESULT KvHal::LnbEnable(int enable)
{
    return m_pDemodClient->LnbEnable(enable != 0);
}

KVAPI_RESULT KvHal::LnbEnableTone(int enable)
{
    return m_pDemodClient->LnbEnableTone(enable != 0);
}

KVAPI_RESULT KvHal::LnbSetVoltage(int voltage)
{
    return m_pDemodClient->LnbSetVoltage(voltage);
}

// Returns the same four version numbers that OpenDemodSession checks.
KVAPI_RESULT KvHal::DemodSvcGetInfo(int& major, int& minor, int& third, int& fourth)
{
    return m_pDemodClient->GetServiceVersion(major, minor, third, fourth);
}

KVAPI_RESULT KvHal::SpectrumScan(KvSpectrumScanCallback callback, void* user, int scanType, int64_t stepHz,
                                 int64_t startHz, int64_t endHz)
{
    return m_pDemodClient->SpectrumScan(callback, user, scanType, stepHz, startHz, endHz);
}

// Ends what SpectrumScan started.
KVAPI_RESULT KvHal::DemodSvcCmd53()
{
    return m_pDemodClient->CancelSpectrumScan();
}

// Reads the DVB-T2 stream selection; command 42 sets it. Commands 39 and 40 are the matching pair
// for DVB-C2.
KVAPI_RESULT KvHal::DemodSvcCmd41(DvbT2Sel& selection)
{
    return m_pDemodClient->GetStreamSelDvbT2(selection);
}

KVAPI_RESULT KvHal::DemodSvcCmd39(DvbC2Sel& selection)
{
    return m_pDemodClient->GetStreamSelDvbC2(selection);
}

KVAPI_RESULT KvHal::DemodSvcCmd42(const DvbT2Sel& selection)
{
    return m_pDemodClient->SetStreamSelDvbT2(selection);
}

KVAPI_RESULT KvHal::DemodSvcCmd40(const DvbC2Sel& selection)
{
    return m_pDemodClient->SetStreamSelDvbC2(selection);
}

KVAPI_RESULT KvHal::DemodSvcEnable(int enable)
{
    return m_pDemodClient->SetEnable(enable != 0);
}

KVAPI_RESULT KvHal::DemodSvcCmd11(DemodIqSettings& settings)
{
    return m_pDemodClient->GetIqSettings(settings);
}

// The settings go to the client through a non-const reference, so a caller should not count on the
// structure coming back unchanged.
KVAPI_RESULT KvHal::DemodSvcCmd12(DemodIqSettings& settings)
{
    return m_pDemodClient->SetIqSettings(settings);
}

KVAPI_RESULT KvHal::GetTunerFrequency(int64_t& frequencyHz, int tuner)
{
    return m_pDemodClient->GetTunerFrequency(frequencyHz, tuner);
}

KVAPI_RESULT KvHal::SetTunerFrequency(int64_t frequencyHz, int tuner)
{
    return m_pDemodClient->SetTunerFrequency(frequencyHz, tuner);
}

// Takes the parameters as a structure and needs the null check for that reason. The Tune method
// below takes them as plain numbers and has nothing to dereference.
KVAPI_RESULT KvHal::TuneFreq(int64_t frequencyHz, const KvDemodPars* pars)
{
    if (pars == nullptr)
        return KVAPI_E_INVALID_ARG;
    return m_pDemodClient->Tune(frequencyHz, *pars);
}

KVAPI_RESULT KvHal::Tune(int64_t frequencyHz, int modType, int x0, int x1, int x2)
{
    return m_pDemodClient->Tune(frequencyHz, modType, x0, x1, x2);
}

KVAPI_RESULT KvHal::DemodSvcCmd47(int value)
{
    return m_pDemodClient->SetRxSwitch(value);
}

// --- GPS block -------------------------------------------------------------------------------------

KVAPI_RESULT KvHal::GetGpsSyncState(int& state)
{
    // The GPS methods make this test before touching a register, so a device without the block
    // gets a clear answer instead of a failed access.
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    bool synced = false;
    const KVAPI_RESULT result = GetFieldBool(Block::Gps, kGpsStatus, Bit(1), 1, synced);
    // The single status bit maps to 2 for synchronised and 0 for not. The value 1 is not produced
    // here.
    if (KvapiSucceeded(result))
        state = synced ? 2 : 0;
    return result;
}

KVAPI_RESULT KvHal::ResetGpsErrors()
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    // The reset is a write of ones to all four bits that GetGpsErrors reads, not a write of zeros.
    return SetFieldFolded(Block::Gps, kGpsStatus, FieldMask(4, 7), 4, 15);
}

// Returns the four bits as one number 0..15, so a caller interested in a single bit has to mask it
// out.
KVAPI_RESULT KvHal::GetGpsErrors(int& errors)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    return GetFieldInt(Block::Gps, kGpsStatus, FieldMask(4, 7), 4, errors);
}

KVAPI_RESULT KvHal::Get1ppsPresent(int& present)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    return GetFieldInt(Block::Gps, kGpsStatus, Bit(0), 0, present);
}

KVAPI_RESULT KvHal::GetGpsMode(int& mode)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    return GetFieldInt(Block::Gps, kGpsMode, FieldMask(0, 1), 0, mode);
}

KVAPI_RESULT KvHal::SetGpsMode(int mode)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    // The field is two bits wide, so 0..3 is all it can hold. Anything else is refused before the
    // write.
    if (mode < 0 || mode > 3)
        return KVAPI_E_INTERNAL;
    return SetFieldFolded(Block::Gps, kGpsMode, FieldMask(0, 1), 0, static_cast<uint32_t>(mode));
}

KVAPI_RESULT KvHal::GetGpsTime(int& low, int& high)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    // Seconds and sub-second live in two registers: a pass whose two seconds reads agree did not
    // straddle a second boundary.
    constexpr int kPasses = 4;
    // Suppose the seconds read 99, then the sub-second part is read, then the seconds read 100.
    // The sub-second value could belong to either second, so the pass is repeated. A disagreement
    // in all four passes ends in KVAPI_E_DEVICE.
    for (int pass = 1; pass <= kPasses; ++pass) {
        uint32_t first = 0, subSecond = 0, second = 0;
        KVAPI_RESULT result = ReadReg(Block::Gps, kGpsSeconds, first);
        // Each read runs only if the one before it succeeded, and the order must stay seconds,
        // sub-second, seconds for the comparison to prove anything.
        if (KvapiSucceeded(result))
            result = ReadReg(Block::Gps, kGpsSubSecond, subSecond);
        if (KvapiSucceeded(result))
            result = ReadReg(Block::Gps, kGpsSeconds, second);
        if (!KvapiSucceeded(result))
            return result;
        // Both outputs are filled before the comparison, so after KVAPI_E_DEVICE they hold an
        // unmatched pair. Use them only when the call succeeds.
        low = static_cast<int>(subSecond);
        high = static_cast<int>(second);
        if (first == second)
            return KVAPI_OK;
    }
    return KVAPI_E_DEVICE;
}

KVAPI_RESULT KvHal::GetGpsTimeSec(int& value)
{
    if (!m_HasGpsBlock)
        return KVAPI_E_NOT_SUPPORTED;
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Gps, kGpsSubSecond, reg);
    if (KvapiSucceeded(result))
        value = static_cast<int>(reg);
    return result;
}

// --- chip serial interface on the RF block ---------------------------------------------------------

KVAPI_RESULT KvHal::WaitRfBit(int offset, uint32_t bit)
{
    // One read, 50 more without pausing, then 50 more with 1 ms before each.
    constexpr int kFastPolls = 50;
    constexpr int kSlowPolls = 50;
    // The bound is inclusive: polls 0 to 50 run back to back and polls 51 to 100 sleep first. That
    // makes 101 reads and at least 50 ms of requested sleep before the timeout.
    for (int poll = 0; poll <= kFastPolls + kSlowPolls; ++poll) {
        // Waiting goes through SleepMs, so a replaced sleep function also governs this loop.
        if (poll > kFastPolls)
            SleepMs(1);
        uint32_t reg = 0;
        // A failed read ends the wait at once and is reported as it is, not as a timeout.
        const KVAPI_RESULT result = ReadReg(Block::Rf, offset, reg);
        if (!KvapiSucceeded(result))
            return result;
        if (reg & bit)
            return KVAPI_OK;
    }
    return KVAPI_E_TIMEOUT;
}

// Bit 18 reads 1 when the interface can take a command or has finished one.
KVAPI_RESULT KvHal::SerialIfWaitIdle()
{
    return WaitRfBit(kRfSerial, Bit(18));
}

// Waits for idle, issues the read command, waits again until the answer is in, then fetches the
// low byte. value changes only if all four steps succeed.
KVAPI_RESULT KvHal::SerialRegRead(int address, uint8_t& value)
{
    KVAPI_RESULT result = SerialIfWaitIdle();
    if (!KvapiSucceeded(result))
        return result;
    // The address takes 7 bits from bit 8 on, and 0x180 puts bits 15 and 16 above it. Address 0x12
    // gives 0x192 << 8 = 0x19200. Bit 15 is what sets a read apart from the word SerialRegWrite
    // builds.
    result = WriteReg(Block::Rf, kRfSerial, ((static_cast<uint32_t>(address) & 0x7F) | 0x180) << 8);
    if (!KvapiSucceeded(result))
        return result;
    // Without this second wait the low byte could still hold the result of an earlier transfer.
    result = SerialIfWaitIdle();
    if (!KvapiSucceeded(result))
        return result;
    uint32_t field = 0;
    result = ReadField(Block::Rf, kRfSerial, FieldMask(0, 7), 0, field);
    if (KvapiSucceeded(result))
        value = static_cast<uint8_t>(field);
    return result;
}

// Writes bit 17 alone and does not wait for idle beforehand, so an interface that stays busy does
// not block its own reset. The wait comes afterwards and reports whether the interface recovered.
KVAPI_RESULT KvHal::SerialIfReset()
{
    const KVAPI_RESULT result = WriteReg(Block::Rf, kRfSerial, 0x20000);
    if (!KvapiSucceeded(result))
        return result;
    return SerialIfWaitIdle();
}

KVAPI_RESULT KvHal::SerialRegWrite(int address, int value)
{
    const KVAPI_RESULT result = SerialIfWaitIdle();
    if (!KvapiSucceeded(result))
        return result;
    // Address 0x12 and value 0x34 give 0x10000 | 0x1200 | 0x34 = 0x11234. The mask 0x7FFF keeps
    // bit 15 clear, so an address above 0x7F cannot turn the write into a read.
    const uint32_t word =
        0x10000 | ((static_cast<uint32_t>(address) << 8) & 0x7FFF) | (static_cast<uint32_t>(value) & 0xFF);
    // Returns once the command is issued. Completion is not awaited here; the next serial access
    // does that with its own idle wait.
    return WriteReg(Block::Rf, kRfSerial, word);
}

KVAPI_RESULT KvHal::SerialRegWriteN(int address, int length, const uint8_t* data)
{
    // One data register of 32 bits limits a transfer to four bytes. The address tested here is
    // that of the first byte.
    if (length < 1 || length > 4 || address < 0 || address > 83 || data == nullptr)
        return KVAPI_E_INVALID_PARS;
    // This path has its own ready flag, so SerialIfWaitIdle would not do.
    KVAPI_RESULT result = WaitRfBit(kRfSerialN, Bit(0));
    if (!KvapiSucceeded(result))
        return result;
    // The first byte goes into the lowest bits: 0x11 followed by 0x22 gives 0x2211. Unused upper
    // bytes stay zero.
    uint32_t word = 0;
    for (int i = 0; i < length; ++i)
        word |= static_cast<uint32_t>(data[i]) << (8 * i);
    // The data has to be in place before the command that refers to it is written.
    result = WriteReg(Block::Rf, kRfSerialNData, word);
    if (!KvapiSucceeded(result))
        return result;
    // The command names the last address, not the first, and the length less one. Address 10 with
    // 3 bytes gives 12 << 16 | 2 << 2 | 2 = 0xC000A.
    const uint32_t command = (static_cast<uint32_t>(address + length - 1) << 16) |
                             ((static_cast<uint32_t>(length - 1) & 3) << 2) | 2;
    return Folded(WriteReg(Block::Rf, kRfSerialN, command));
}

// --- modulator fields ------------------------------------------------------------------------------

KVAPI_RESULT KvHal::GetModReg48(int& value)
{
    // The mask covers the whole register, so contents from 0x80000000 up appear as negative
    // numbers. SetModReg48 takes the same form back.
    return GetFieldInt(Block::Mod, 48, ~uint32_t{0}, 0, value);
}

KVAPI_RESULT KvHal::SetModReg48(int value)
{
    return Folded(WriteReg(Block::Mod, 48, static_cast<uint32_t>(value)));
}

KVAPI_RESULT KvHal::GetModR40F8(int& value)
{
    // The field could hold up to 15, but only 0..12 is accepted. A register holding 13, 14 or 15
    // gives KVAPI_E_INTERNAL.
    return GetFieldUpTo(Block::Mod, 40, FieldMask(8, 11), 8, 12, value);
}

KVAPI_RESULT KvHal::SetModR40F8(int value)
{
    return SetFieldUpTo(Block::Mod, 40, FieldMask(8, 11), 8, 12, value);
}

KVAPI_RESULT KvHal::GetRfR48B0(int& value)
{
    // The field is two bits wide, yet only 0 and 1 are valid, so a stored 2 or 3 is reported as an
    // error.
    return GetFieldUpTo(Block::Rf, 48, FieldMask(0, 1), 0, 1, value);
}

KVAPI_RESULT KvHal::SetRfR48B0(int value)
{
    return SetFieldUpTo(Block::Rf, 48, FieldMask(0, 1), 0, 1, value);
}

KVAPI_RESULT KvHal::GetRfR48B2(int& value)
{
    return GetFieldInt(Block::Rf, 48, Bit(2), 2, value);
}

// A single bit, so other values are refused instead of being cut down to their lowest bit.
KVAPI_RESULT KvHal::SetRfR48B2(int value)
{
    return SetFieldUpTo(Block::Rf, 48, Bit(2), 2, 1, value);
}

// Can only set the bit; there is no argument for clearing it.
KVAPI_RESULT KvHal::SetRfR48B5()
{
    return SetFieldFolded(Block::Rf, 48, Bit(5), 5, 1);
}

KVAPI_RESULT KvHal::GetRfR48B5(bool& flag)
{
    return GetFieldBool(Block::Rf, 48, Bit(5), 5, flag);
}

KVAPI_RESULT KvHal::GetModR16B17(bool& flag)
{
    return GetFieldBool(Block::Mod, 16, Bit(17), 17, flag);
}

KVAPI_RESULT KvHal::SetModR16B17(bool flag)
{
    return SetFieldFolded(Block::Mod, 16, Bit(17), 17, flag ? 1 : 0);
}

// Covers bits 9-11, which lie inside the field of GetModR40F8, so the two views affect each other.
// If that field holds 12, this one sees 12 >> 1 = 6 and fails, being above 1.
KVAPI_RESULT KvHal::GetModR40B9(int& value)
{
    return GetFieldUpTo(Block::Mod, 40, FieldMask(9, 11), 9, 1, value);
}

// Leaves bit 8 as it was. After writing 1, GetModR40F8 therefore reads 2 or 3, depending on that
// bit.
KVAPI_RESULT KvHal::SetModR40B9(int value)
{
    return SetFieldUpTo(Block::Mod, 40, FieldMask(9, 11), 9, 1, value);
}

KVAPI_RESULT KvHal::GetModR40Sel(int& value)
{
    int field = 0;
    const KVAPI_RESULT result = GetFieldInt(Block::Mod, 40, FieldMask(0, 3), 0, field);
    if (!KvapiSucceeded(result))
        return result;
    // Codes 6 to 15 have no row and give KVAPI_E_INTERNAL with value left alone. Code 3, for
    // example, becomes 4.
    return RegToValue(kModR40Sel, field, value) ? result : KVAPI_E_INTERNAL;
}

KVAPI_RESULT KvHal::SetModR40Sel(int value)
{
    int reg = 0;
    // Only 0, 2, 3, 4, 7 and 8 have a register code. The lookup precedes the write, so 1 or 5
    // fails without touching the hardware.
    if (!ValueToReg(kModR40Sel, value, reg))
        return KVAPI_E_INTERNAL;
    return SetFieldFolded(Block::Mod, 40, FieldMask(0, 3), 0, static_cast<uint32_t>(reg));
}

// Both the place of the field and the table that decodes it depend on the card. Type 2938 keeps it
// in register 44 with six bits, the rest in register 40 with four.
KVAPI_RESULT KvHal::GetModType(int& type)
{
    int field = 0;
    if (m_TypeNumber == 2938) {
        const KVAPI_RESULT result = GetFieldInt(Block::Mod, 44, FieldMask(16, 21), 16, field);
        if (!KvapiSucceeded(result))
            return result;
        return RegToValue(kModTypeGet2938, field, type) ? result : KVAPI_E_INTERNAL;
    }
    const KVAPI_RESULT result = GetFieldInt(Block::Mod, 40, FieldMask(4, 7), 4, field);
    if (!KvapiSucceeded(result))
        return result;
    // Register code 8 means type 10 on cards 174 and 2916 but type 8 on the others.
    const bool found = (m_TypeNumber == 174 || m_TypeNumber == 2916) ? RegToValue(kModTypeGet174, field, type)
                                                                      : RegToValue(kModTypeGetOther, field, type);
    return found ? result : KVAPI_E_INTERNAL;
}

// The type read back may differ from the one set, because several types share a register code. On
// card 2938, setting 15 writes 13, which reads as 14.
KVAPI_RESULT KvHal::SetModType(int type)
{
    int reg = 0;
    if (m_TypeNumber == 2938) {
        if (!ValueToReg(kModTypeSet2938, type, reg))
            return KVAPI_E_INTERNAL;
        return SetFieldFolded(Block::Mod, 44, FieldMask(16, 21), 16, static_cast<uint32_t>(reg));
    }
    // Cards 174 and 2916 have no set table of their own and use the common one.
    if (!ValueToReg(kModTypeSetOther, type, reg))
        return KVAPI_E_INTERNAL;
    return SetFieldFolded(Block::Mod, 40, FieldMask(4, 7), 4, static_cast<uint32_t>(reg));
}

// Changes both bits with one read and one write, so the hardware does not see one bit changed
// without the other.
KVAPI_RESULT KvHal::SetModR40B26B27(bool a, bool b)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Mod, 40, reg);
    if (!KvapiSucceeded(result))
        return result;
    SetBit(reg, 26, a);
    SetBit(reg, 27, b);
    return Folded(WriteReg(Block::Mod, 40, reg));
}

KVAPI_RESULT KvHal::GetModReg52(int& value)
{
    return GetFieldInt(Block::Mod, 52, ~uint32_t{0}, 0, value);
}

KVAPI_RESULT KvHal::SetModReg52(int value)
{
    return Folded(WriteReg(Block::Mod, 52, static_cast<uint32_t>(value)));
}

KVAPI_RESULT KvHal::GetModR40F16(int& value)
{
    return GetFieldInt(Block::Mod, 40, FieldMask(16, 23), 16, value);
}

// No range check is made here. Callers have to keep value within the eight bits, 0..255.
KVAPI_RESULT KvHal::SetModR40F16(int value)
{
    return SetFieldFolded(Block::Mod, 40, FieldMask(16, 23), 16, static_cast<uint32_t>(value));
}

// Ten bits, 0..1023. GetRfR60F12b reads the lower six bits of the same field, so writing through
// either pair of methods changes what the other one reads.
KVAPI_RESULT KvHal::GetRfR60F12(int& value)
{
    return GetFieldInt(Block::Rf, 60, FieldMask(12, 21), 12, value);
}

KVAPI_RESULT KvHal::SetRfR60F12(int value)
{
    return SetFieldFolded(Block::Rf, 60, FieldMask(12, 21), 12, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvHal::GetModR44Low(int& value)
{
    int field = 0;
    const KVAPI_RESULT result = GetFieldInt(Block::Mod, 44, FieldMask(0, 3), 0, field);
    // The four bits are a two's complement number in -8..7. A field of 13 has bit 3 set and
    // becomes 13 - 16 = -3.
    if (KvapiSucceeded(result))
        value = (field & 8) ? field - 16 : field;
    return result;
}

KVAPI_RESULT KvHal::SetModR44Low(int value)
{
    // Keeping the low four bits turns -3 into 13, the form GetModR44Low decodes. Values outside
    // -8..7 wrap: 9 reads back as -7.
    return SetFieldFolded(Block::Mod, 44, FieldMask(0, 3), 0, static_cast<uint32_t>(value) & 0xF);
}

KVAPI_RESULT KvHal::GetModR32B0(bool& flag)
{
    return GetFieldBool(Block::Mod, 32, Bit(0), 0, flag);
}

KVAPI_RESULT KvHal::SetModR32B0(bool flag)
{
    return SetFieldFolded(Block::Mod, 32, Bit(0), 0, flag ? 1 : 0);
}

KVAPI_RESULT KvHal::GetModR84F0(int& value)
{
    return GetFieldInt(Block::Mod, 84, FieldMask(0, 4), 0, value);
}

KVAPI_RESULT KvHal::SetModR84F0(int value)
{
    return SetFieldFolded(Block::Mod, 84, FieldMask(0, 4), 0, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvHal::GetModR40F12(int& value)
{
    int field = 0;
    const KVAPI_RESULT result = GetFieldInt(Block::Mod, 40, FieldMask(12, 15), 12, field);
    if (!KvapiSucceeded(result))
        return result;
    // Codes 0 to 4 stand for 5, 6, 7, 8 and 2, so the order of the codes is not the order of the
    // values. Codes from 5 up are errors.
    return RegToValue(kModR40F12, field, value) ? result : KVAPI_E_INTERNAL;
}

KVAPI_RESULT KvHal::SetModR40F12(int value)
{
    int reg = 0;
    if (!ValueToReg(kModR40F12, value, reg))
        return KVAPI_E_INTERNAL;
    return SetFieldFolded(Block::Mod, 40, FieldMask(12, 15), 12, static_cast<uint32_t>(reg));
}

KVAPI_RESULT KvHal::GetRfR60F12b(int& value)
{
    return GetFieldInt(Block::Rf, 60, FieldMask(12, 17), 12, value);
}

// Writes bits 12-17 only; the upper four bits of the wider field stay as SetRfR60F12 left them.
KVAPI_RESULT KvHal::SetRfR60F12b(int value)
{
    return SetFieldFolded(Block::Rf, 60, FieldMask(12, 17), 12, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvHal::SetModR40B25(bool flag)
{
    // The hardware bit has the opposite sense.
    return SetFieldFolded(Block::Mod, 40, Bit(25), 25, flag ? 0 : 1);
}

KVAPI_RESULT KvHal::GetModR40F28(int& value)
{
    // Codes 6 to 15 in this four-bit field are reported as KVAPI_E_INTERNAL.
    return GetFieldUpTo(Block::Mod, 40, FieldMask(28, 31), 28, 5, value);
}

KVAPI_RESULT KvHal::SetModR40F28(int value)
{
    return SetFieldUpTo(Block::Mod, 40, FieldMask(28, 31), 28, 5, value);
}

KVAPI_RESULT KvHal::GetModR96F4(int& value)
{
    return GetFieldInt(Block::Mod, 96, FieldMask(4, 23), 4, value);
}

// The field holds 20 bits, so callers have to stay within 0..0xFFFFF; no check is made here.
KVAPI_RESULT KvHal::SetModR96F4(int value)
{
    return SetFieldFolded(Block::Mod, 96, FieldMask(4, 23), 4, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvHal::GetModR96B0(bool& flag)
{
    return GetFieldBool(Block::Mod, 96, Bit(0), 0, flag);
}

KVAPI_RESULT KvHal::SetModR96B0(bool flag)
{
    return SetFieldFolded(Block::Mod, 96, Bit(0), 0, flag ? 1 : 0);
}

// which is a bit set: 1 picks bits 4-7, 2 picks bits 8-11, 3 both, and without either bit nothing
// is written and the call succeeds. As with the GPS errors, the reset is a write of ones.
KVAPI_RESULT KvHal::ResetModR100(int which)
{
    if (which & 1) {
        const KVAPI_RESULT result = SetFieldFolded(Block::Mod, 100, FieldMask(4, 7), 4, 15);
        // If the first group fails, the second one is not attempted.
        if (!KvapiSucceeded(result))
            return result;
    }
    if (which & 2)
        return SetFieldFolded(Block::Mod, 100, FieldMask(8, 11), 8, 15);
    return KVAPI_OK;
}

KVAPI_RESULT KvHal::GetModR100Flags(int& a, int& b)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Mod, 100, reg);
    if (!KvapiSucceeded(result))
        return result;
    a = static_cast<int>(reg & 1);
    // Uses the numbering of ResetModR100, so b can be passed straight to it. A register of 0x131
    // gives a = 1 and b = 1 + 2 = 3.
    b = ((reg & FieldMask(4, 7)) != 0 ? 1 : 0) + ((reg & FieldMask(8, 11)) != 0 ? 2 : 0);
    return result;
}

KVAPI_RESULT KvHal::GetModReg120(int& value)
{
    return GetFieldInt(Block::Mod, 120, ~uint32_t{0}, 0, value);
}

// --- input ports -----------------------------------------------------------------------------------

KVAPI_RESULT KvHal::GetRxStatus(int& a, int& b, int& c)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortStatus, reg);
    if (!KvapiSucceeded(result))
        return result;
    // The three flags come from a single read, so they describe the same moment.
    a = (reg & Bit(15)) ? 1 : 0;
    b = (reg & Bit(16)) ? 1 : 0;
    c = (reg & Bit(17)) ? 1 : 0;
    return result;
}

KVAPI_RESULT KvHal::SetRxControl(int control)
{
    // The value is checked before the write, and the accessor's result is then returned without
    // folding.
    if (control != 0 && control != 1)
        return KVAPI_E_INTERNAL;
    return WriteField(Block::Rx, kPortControl, Bit(5), 5, static_cast<uint32_t>(control));
}

KVAPI_RESULT KvHal::GetRxControl(int& control)
{
    return GetFieldInt(Block::Rx, kPortControl, Bit(5), 5, control);
}

KVAPI_RESULT KvHal::GetRxFifoLoad(int& bytes)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortFifoLoad, reg);
    if (KvapiSucceeded(result))
        bytes = static_cast<int>(reg);
    return result;
}

KVAPI_RESULT KvHal::FifoSize(Block block, std::atomic<int>& cache, int& bytes)
{
    // The cache starts a lookup at -1, meaning not read yet. Relaxed order is enough because the
    // number stands alone: two threads that both miss read the same status field and store the
    // same size.
    const int cached = cache.load(std::memory_order_relaxed);
    if (cached != -1) {
        bytes = cached;
        return KVAPI_OK;
    }
    int code = 0;
    const KVAPI_RESULT result = GetFieldInt(block, kPortStatus, FieldMask(4, 7), 4, code);
    if (!KvapiSucceeded(result))
        return result;
    static constexpr int kSizes[] = {0x1000000, 0x2000000, 0x4000000, 0x8000000};
    // Codes 1 to 4 mean 16, 32, 64 and 128 MiB, so code 3 gives 0x4000000. Any other code, 0
    // included, falls back to 8 MiB.
    bytes = (code >= 1 && code <= 4) ? kSizes[code - 1] : 0x800000;
    // Stored only after a successful read, so a failure is not remembered and the next call tries
    // again.
    cache.store(bytes, std::memory_order_relaxed);
    return result;
}

KVAPI_RESULT KvHal::GetRxMaxFifoSize(int& bytes)
{
    return FifoSize(Block::Rx, m_RxFifoSizeCache, bytes);
}

KVAPI_RESULT KvHal::GetRxSdiMode(int& flags)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    // Builds the flags from the mode index plus single bits. A register of 0x02000001 has index 1
    // and bit 25 set, which gives 0x1200 | 0x4000 = 0x5200.
    int out = SdiModeFlags(RxModeIndex(reg));
    if (reg & Bit(25))
        out |= 0x4000;
    if (reg & Bit(26))
        out |= 0x2000;
    // Time-stamp flags are reported only on ports with the SDI time capability, and the 64-bit one
    // needs m_TimeStamp64 as well. Elsewhere the two bits are ignored.
    if (m_SdiTime) {
        if (reg & Bit(7))
            out |= 0x1000000;
        if (m_TimeStamp64 && (reg & Bit(8)))
            out |= 0x2000000;
    }
    flags = out;
    return result;
}

KVAPI_RESULT KvHal::SetRxSdiMode(int flags)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    // Clears each bit this method owns, and so drops the previous mode. Bits 1 and 4 stay clear,
    // which leaves index 0 or 1 as the only outcomes. Polarity, LED and control bits are kept.
    reg &= ~(Bit(0) | Bit(1) | Bit(4) | Bit(7) | Bit(8) | Bit(25) | Bit(26));
    // Only 0x1200 in the mode part sets bit 0. Any other mode value ends as index 0 and reads back
    // as 0x1100.
    SetBit(reg, 0, (flags & 0x1F00) == 0x1200);
    SetBit(reg, 25, (flags & 0x4000) != 0);
    SetBit(reg, 26, (flags & 0x2000) != 0);
    // These two bits follow the flags as given; the capability filter sits in GetRxSdiMode.
    SetBit(reg, 7, (flags & 0x1000000) != 0);
    SetBit(reg, 8, (flags & 0x2000000) != 0);
    return WriteReg(Block::Rx, kPortControl, reg);
}

KVAPI_RESULT KvHal::GetRxMode(int& mode)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    const int m = RxModeIndex(reg);
    // Index 4 is what SetRxMode(21) writes; it has no mode to read back as.
    if (m == 4 || m == 6)
        return KVAPI_E_INVALID_MODE;
    // Indexes 4 and 6 are already gone and each of the remaining six has a row, so the lookup
    // cannot miss and its result needs no test.
    int out = 0;
    RegToValue(kRxModeCodes, m, out);
    // Mode 20 is reported without time-stamp flags. For other modes they are added on top: index 5
    // with bit 7 set gives 24 | 0x1000000 = 0x1000018.
    if (out != 20) {
        if (reg & Bit(7))
            out |= 0x1000000;
        if (m_TimeStamp64 && (reg & Bit(8)))
            out |= 0x2000000;
    }
    mode = out;
    return result;
}

KVAPI_RESULT KvHal::SetRxMode(int mode)
{
    int code = 0;
    // Only the low five bits name the mode; the time-stamp flags sit far above them. An unknown
    // mode is refused before the register is read.
    if (!ValueToReg(kRxModeCodes, mode & 0x1F, code))
        return KVAPI_E_INVALID_MODE;
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Rx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    // 0x13 covers bits 0, 1 and 4. The code's weight-4 bit moves up two places to bit 4, undoing
    // RxModeIndex: mode 24 has code 5, which becomes 0x10 | 1 = 0x11.
    reg = (reg & ~uint32_t{0x13}) | ((static_cast<uint32_t>(code) & 4) << 2) | (static_cast<uint32_t>(code) & 3);
    SetBit(reg, 7, (mode & 0x1000000) != 0);
    SetBit(reg, 8, (mode & 0x2000000) != 0);
    return WriteReg(Block::Rx, kPortControl, reg);
}

KVAPI_RESULT KvHal::PolarityControl(int polarity)
{
    // The field has room for 1 as well, but that value is refused.
    if (polarity != 0 && polarity != 2 && polarity != 3)
        return KVAPI_E_INVALID_MODE;
    return WriteField(Block::Rx, kPortControl, FieldMask(2, 3), 2, static_cast<uint32_t>(polarity));
}

// This is the bit that GetRxSdiMode and SetRxSdiMode carry as flag 0x4000, so calling either
// setter changes what the other one wrote.
KVAPI_RESULT KvHal::SetRxB25(bool flag)
{
    return SetFieldFolded(Block::Rx, kPortControl, Bit(25), 25, flag ? 1 : 0);
}

KVAPI_RESULT KvHal::SetRxLoopback(int on)
{
    // This bit is the enable flag that ReadRxLoopbackData tests, so it must be on before data can
    // be read. Only the value 1 turns it on.
    return WriteField(Block::Rx, kLoopbackControl, Bit(8), 8, on == 1 ? 1 : 0);
}

// --- output ports ----------------------------------------------------------------------------------

KVAPI_RESULT KvHal::GetTxControl(int& control)
{
    int field = 0;
    const KVAPI_RESULT result = GetFieldInt(Block::Tx, kPortControl, FieldMask(5, 6), 5, field);
    if (!KvapiSucceeded(result))
        return result;
    // Idle is written as 0, or as 2 (transmit null packets) where the hardware can.
    static constexpr int kControl[] = {1, 2, 1, 3};
    // Register codes 0 and 2 are both idle and read back as 1, so the caller need not know which
    // idle form was written.
    control = kControl[field & 3];
    return result;
}

KVAPI_RESULT KvHal::SetTxControl(int control)
{
    uint32_t field = 0;
    switch (control) {
    // Idle keeps null packets flowing if InitPortCaps found support for them; otherwise it writes
    // the plain idle code.
    case 1: field = m_TxNull ? 2 : 0; break;
    case 2: field = 1; break;
    case 3: field = 3; break;
    default: return KVAPI_E_INTERNAL;
    }
    return WriteField(Block::Tx, kPortControl, FieldMask(5, 6), 5, field);
}

KVAPI_RESULT KvHal::GetTxFifoLoad(int& bytes)
{
    return GetFieldInt(Block::Tx, kPortFifoLoad, ~uint32_t{0}, 0, bytes);
}

KVAPI_RESULT KvHal::GetTxFifoSize(int& bytes)
{
    return FifoSize(Block::Tx, m_TxFifoSizeCache, bytes);
}

// Reads the register that SetTxFifoSize writes. GetTxFifoSize is a different number, decoded from
// the status register and cached, and is not affected by that setter.
KVAPI_RESULT KvHal::GetTxFifoSizeMax(int& bytes)
{
    return GetFieldInt(Block::Tx, kTxFifoSizeReg, ~uint32_t{0}, 0, bytes);
}

KVAPI_RESULT KvHal::SetTxFifoSize(int bytes)
{
    return Folded(WriteReg(Block::Tx, kTxFifoSizeReg, static_cast<uint32_t>(bytes)));
}

KVAPI_RESULT KvHal::GetTxSdiMode(int& flags, int& b)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Tx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    int out = SdiModeFlags(TxModeIndex(reg));
    // The flag values match the receive side but the bits do not: 0x4000 is bit 26 here and bit 25
    // there, 0x2000 is bit 30 here and bit 26 there.
    if (reg & Bit(26))
        out |= 0x4000;
    if (reg & Bit(30))
        out |= 0x2000;
    flags = out;
    b = (reg & Bit(4)) ? 1 : 0;
    return result;
}

KVAPI_RESULT KvHal::SetTxSdiMode(int flags, bool b)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Tx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    // Bits 1 and 3 stay clear, so the mode index becomes 0 or 1. The remaining listed bits are set
    // again below from the arguments, and all others keep their content.
    reg &= ~(Bit(0) | Bit(1) | Bit(3) | Bit(4) | Bit(26) | Bit(30));
    SetBit(reg, 0, (flags & 0x1F00) == 0x1200);
    SetBit(reg, 26, (flags & 0x4000) != 0);
    SetBit(reg, 30, (flags & 0x2000) != 0);
    SetBit(reg, 4, b);
    return WriteReg(Block::Tx, kPortControl, reg);
}

KVAPI_RESULT KvHal::GetTxMode(int& mode, int& b)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Tx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    int out = 0;
    // Index 7 has no row in the table and is reported as an invalid mode.
    if (!RegToValue(kTxModeCodes, TxModeIndex(reg), out))
        return KVAPI_E_INVALID_MODE;
    // The modifiers lie above the five mode bits. A register of 0x5 has index 1 and bit 2 set,
    // giving 19 | 0x20 = 0x33. The flag from bit 28 counts only with the matching capability.
    if (reg & Bit(2))
        out |= 0x20;
    if (m_TxOnTime && (reg & Bit(28)))
        out |= 0x40;
    mode = out;
    b = (reg & Bit(4)) ? 1 : 0;
    return result;
}

KVAPI_RESULT KvHal::SetTxMode(int mode, bool b)
{
    int code = 0;
    if (!ValueToReg(kTxModeCodes, mode & 0x1F, code))
        return KVAPI_E_INVALID_MODE;
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Tx, kPortControl, reg);
    if (!KvapiSucceeded(result))
        return result;
    // The mask clears bits 0-3 and bit 28 and keeps the rest. The code's weight-4 bit goes to bit
    // 3 and the 0x20 modifier to bit 2: mode 0x38 is 24 with 0x20, has code 5, and gives 8 | 1 | 4
    // = 0xD.
    reg = (reg & 0xEFFFFFF0u) | ((static_cast<uint32_t>(code) & 4) << 1) | (static_cast<uint32_t>(code) & 3) |
          ((mode & 0x20) ? 4u : 0u);
    // Bit 28 was cleared just above, so without the capability it ends at 0 even when 0x40 is
    // requested.
    if (m_TxOnTime && (mode & 0x40))
        reg |= Bit(28);
    SetBit(reg, 4, b);
    return WriteReg(Block::Tx, kPortControl, reg);
}

KVAPI_RESULT KvHal::GetTxReg12(int& value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadReg(Block::Tx, kTxRateReg, reg);
    if (KvapiSucceeded(result))
        value = static_cast<int>(reg);
    return result;
}

// Replaces the whole register and returns the accessor's result without folding.
KVAPI_RESULT KvHal::SetTxReg12(int value)
{
    return WriteReg(Block::Tx, kTxRateReg, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvHal::SetTxPolarity(int polarity)
{
    // Only the value 1 sets the bit; any other polarity clears it.
    return WriteField(Block::Tx, kPortControl, Bit(24), 24, polarity == 1 ? 1 : 0);
}

// --- test loop-back --------------------------------------------------------------------------------

KVAPI_RESULT KvHal::LoopbackRead(Block block, int width, char* buffer, int count)
{
    // Checked before any register access: a 32-bit width moves whole words only, so any other count
    // would run the word loop past the end of the caller's buffer.
    if (buffer == nullptr)
        return KVAPI_E_INVALID_BUF;
    // A count of 0 is allowed: the enable and width tests still run, then the loop reads nothing.
    if (count < 0 || (width == 1 && count % 4 != 0))
        return KVAPI_E_INVALID_SIZE;

    bool enabled = false;
    KVAPI_RESULT result = GetFieldBool(block, kLoopbackControl, Bit(8), 8, enabled);
    if (!KvapiSucceeded(result))
        return result;
    // Tested ahead of the width, so a port with loop-back switched off reports that first even
    // when its width is unknown.
    if (!enabled)
        return KVAPI_E_NO_LOOPBACK;
    // -1 is what InitPortCaps stores when the width property could not be read.
    if (width == -1)
        return KVAPI_E_NOT_SUPPORTED;

    const int step = width == 1 ? 4 : 1;
    // The offset stays the same in each round: the register acts as a data port, and one read is
    // made per word or byte wanted. If a read fails, the bytes already placed in the buffer remain
    // there.
    for (int done = 0; done < count; done += step) {
        uint32_t word = 0;
        result = ReadReg(block, kLoopbackData, word);
        if (!KvapiSucceeded(result))
            return result;
        if (width == 1) {
            // Splitting by shifts puts the lowest byte first whatever the byte order of the host:
            // 0x44332211 becomes 11 22 33 44 in the buffer. Copying bytes also avoids any
            // alignment demand on the buffer.
            const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                      static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
            std::memcpy(buffer + done, bytes, 4);
        } else {
            // In byte mode only the low eight bits of each read count.
            buffer[done] = static_cast<char>(word & 0xFF);
        }
    }
    return KVAPI_OK;
}

// Reads the TX block with the width found for the transmit side. The receive version keeps its own
// width, since the two are queried separately.
KVAPI_RESULT KvHal::ReadLoopbackData(char* buffer, int count)
{
    return LoopbackRead(Block::Tx, m_LoopbackWidthTx, buffer, count);
}

KVAPI_RESULT KvHal::ReadRxLoopbackData(char* buffer, int count)
{
    return LoopbackRead(Block::Rx, m_LoopbackWidthRx, buffer, count);
}

// --- operations the base does not support ----------------------------------------------------------

KVAPI_RESULT KvHal::GetEventRequest(IXpAsyncIoCtl*) { return KVAPI_E_NOT_SUPPORTED; }
// The methods in this section touch neither hardware nor arguments. Output parameters keep
// whatever the caller put in them, so check the result before using them. Parameters are unnamed
// because nothing reads them.
KVAPI_RESULT KvHal::DecodeEvent(IXpAsyncIoCtl*, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SubscribeEvents(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::UnsubscribeEvents() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetDevicePaths(std::vector<std::string>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetFanSpeed(int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetTemperature(int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetDeviceMode(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetSubDvcPortMap(int, int, std::vector<SubDvcPortMapEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetSubDvcPortMapAll(int, std::vector<SubDvcPortMapEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModStreaming(bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetFpgaStatus(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetClockControl(bool, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IfAdcSpiWrite0(uint32_t) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IfAdcSpiWrite1(uint32_t) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IfAdcSpiReset() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IfAdcSpiWrite4(uint32_t) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcEnable(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcBit4(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetIfAdcState(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcField12(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg32(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcBit12(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg40(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg20(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcBit8(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg16(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IfAdcI2cWrite(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg12Low(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIfAdcReg24(int) { return KVAPI_E_NOT_SUPPORTED; }
// Distinct from BlindScan, which is forwarded to the demodulator client and does work at this
// level.
KVAPI_RESULT KvHal::BlindScanLegacy(int, int&, KvTransmitter*, int64_t, int64_t, int64_t) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIqdEnable(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIqdReg4(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::LoadIqdCoefficients(const int*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIqdReg8(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRpmField24(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRpmField16(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRpmEnable(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRpmField0(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRpmField16(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRpmField20(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetSrcEnable(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetSrcReg16(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ExclusiveAccess(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub1(Fn3149Record&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub2(int, int (&)[2]) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub3(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub8(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub9(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub4(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub5(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub12() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub10(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub11(int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub6(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub7(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub13(int, uint8_t*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Fn3149Sub14(int, const uint8_t*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModIndirectRead(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModIndirectWrite(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR60Hi(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR60Hi(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ReadModR80Table(int, int*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteModR80Table(int, const int*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ReadModR72Pairs(ModPair*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteModR72Pairs(const ModPair*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR40Low(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR40Low(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR88R92(int (&)[2]) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR88R92(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR108R112(bool&, int&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR108R112(bool, int, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR36B31(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR36B31(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR44F4F12(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR44F4F12(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModReserved173() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModReserved174() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModPower(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR64B4(bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR64B4(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR64B1(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR64B1(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR64F2(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR64F2(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR56B17(bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR56B17b(bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR60F28(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR60B28(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR60B28b(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModReserved199() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModReserved200() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ModReserved201() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR56Low(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR56Low(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR56All(int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR56All(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR56Fields3(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR56Fields3(int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR56B25Inv(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ClearModR92() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR92(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR104R116(int&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR104R116(int, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetModR84F26(bool&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR84F26(bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRfR60Low(int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRfR60Low(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetModR40B24(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetFn3145Values(int, int, int, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetIpPhyFlag(int, bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIpPhyFlag(int, bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetIpPhySpeed(int, bool&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetIpPhySpeed(int, bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetMacAddress(int, MacAddress&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxGetVal1(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxSetVal2(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxCmd3(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxGet4(int, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxSetPars(int, const IpPars&, const uint8_t*, const uint8_t*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxCmd5(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxSet6(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGet1(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxSet2(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxCmd3(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGet4(int, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGetStatus(int, IpPars&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGetInfo(int, KvIpRxStat&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxSetPars(int, const IpPars&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxSetFlags(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGet7(int, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGet8(int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxCmd5(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxSet6(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpRxGetVals(int, int, int, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetClkSource(int, int) { return KVAPI_E_NOT_SUPPORTED; }
// Plain data transfer, like the DMA and asynchronous calls further down, depends on the driver
// beneath and has no generic form here.
KVAPI_RESULT KvHal::Read(void*, int, int*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRefClkFreq(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ClearRxFlags(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::RxReg20Value(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetRxB4(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRxFlags(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRxLock(int, bool&, bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ResetRx(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetStatus(int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetTsRateBps(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetRxReg52(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DmaRead(int, int, int, int, void*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DmaWrite(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DmaStart(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DmaStop(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetExclusiveInfo(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ClearTxFlags(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetFifoEmptyLevel(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetExtClkFreq(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetFailsafeAlive(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetFailsafeAliveOwn() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetFailsafeConfig(int, bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetFailsafeConfigOwn(bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetFailsafeInfo(int, bool&, int&, bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetFailsafeInfoOwn(bool&, int&, bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetTxFlags(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetTxReg44(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetTxReg44(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetTxR4B17(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetTxPortSelect(bool&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetTxPortSelect(bool, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ResetTx(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Write(const void*, int, int*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteRegisterList(const RegisterWrite*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IoCtlAsync(IXpAsyncIoCtl*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::AbortAsync(IXpAsyncIoCtl*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>&, int*) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WaitAsync(IXpAsyncIoCtl*) { return KVAPI_E_NOT_SUPPORTED; }
// Sub-device registers are not among the blocks that ReadReg and WriteReg select, so none of the
// helpers above can reach them.
KVAPI_RESULT KvHal::ReadSubDvcRegister(int, uint32_t&, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ReadSubDvcRegisterField(int, uint32_t, int, uint32_t&, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteSubDvcRegisterField(int, uint32_t, int, uint32_t, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteSubDvcRegister(int, uint32_t, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DebugRegisterCmd(const uint8_t*, int, uint8_t*, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::CtrlBlockSetup(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::CtrlBlockGetMask(int16_t&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::CtrlBlockStart() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::CtrlBlockSetReg4Bit9() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::CtrlBlockWaitBusy(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpTxWriteData(const uint8_t*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpPhySetFlag9(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DebugLockQuery() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::DebugLockRequest() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::ExecuteTest(int, int, int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::GetApplication(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpPhyGet8(int, int, int64_t&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpPhyGet6(int, int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetApplication(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::IpPhySet7(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::Reboot(int) { return KVAPI_E_NOT_SUPPORTED; }
// No pointer is delivered, so a caller has to fall back on GetRefClkCnt, which works from host
// time here.
KVAPI_RESULT KvHal::GetRefClkCntAddress(const volatile uint32_t*&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::SetDriverMode(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::UploadFirmware(const uint8_t*, int, int, int&) { return KVAPI_E_NOT_SUPPORTED; }
// ReadLoopbackData still tests the enable bit of the TX block, so it answers KVAPI_E_NO_LOOPBACK
// until something else has set that bit.
KVAPI_RESULT KvHal::SetTxLoopback(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvHal::WriteLoopbackData(const char*, int) { return KVAPI_E_NOT_SUPPORTED; }
