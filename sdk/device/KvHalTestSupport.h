/*
 * Lets tests run HAL-level code without hardware: a test puts answers into public maps and fields,
 * runs the code under test against RegisterSpaceHal, then compares the logs and call lists it left
 * behind. The register methods are split by block in the public interface, while the private
 * helpers take the block as an argument and work on one shared array. SteppedTime supplies a clock
 * and a sleep that share one counter, so waiting code sees time pass at once. Port HALs are
 * themselves RegisterSpaceHal objects and report into a record they share with their maker, so a
 * test can still read it after they have been deleted.
 */
#pragma once
// A KvHal over a register space in memory, for tests of the base bodies and of what builds on them.
// Its general, GPS, MOD, RF, RX and TX blocks are arrays of 32-bit registers; every access is logged,
// a hook can change what a read sees or make it fail, properties and tables come from maps, it keeps
// an IO-configuration store and VPD items (keeping the contract every family keeps, unless told to
// misbehave as some drivers do), and it opens port HALs that offer the PCIe genlock pair. Calls of
// the operations a device forwards are logged with their arguments and answer what a test scripts.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "device/IKvaHal.h"
#include "device/KvHal.h"

// The enumerators are cast to int and used as the first index of m_Regs, so they must stay
// contiguous from zero: General is 0 and Tx is 5.
enum class RegBlock { General, Gps, Mod, Rf, Rx, Tx };
// Sizes the first dimension of m_Regs. It must rise with each enumerator added to RegBlock, or the
// new block would index past the end of the array.
inline constexpr int kNumRegBlocks = 6;

// One log entry. The value read or written is not part of it, so a test that cares about the value
// looks at the register itself. The defaulted comparison lets a whole log be checked against an
// expected vector with one ==, which also checks the order of accesses.
struct RegAccess {
    RegBlock m_Block;
    bool m_Write;
    int m_Offset;
    bool operator==(const RegAccess&) const = default;
};

// A clock and a sleep that only move when told to: tests step time instead of sleeping.
struct SteppedTime {
    // Simulated time in nanoseconds. Sleep advances it, and a test may also set it directly to let
    // time pass without a sleep being counted.
    int64_t m_NowNs = 0;
    int m_Sleeps = 0;
    int m_SleptMs = 0;

    // Static with an untyped context, so it can be passed as a plain function pointer. ctx must
    // point to a live SteppedTime, the same one that Sleep gets, or the clock would not move with
    // the sleeps.
    static int64_t Clock(void* ctx) { return static_cast<SteppedTime*>(ctx)->m_NowNs; }
    static void Sleep(void* ctx, int ms)
    {
        auto* self = static_cast<SteppedTime*>(ctx);
        // Calls and milliseconds are counted apart, so a test can tell one sleep of 100 ms from
        // ten of 10 ms: both add 100 to m_SleptMs, but m_Sleeps grows by 1 or by 10.
        ++self->m_Sleeps;
        self->m_SleptMs += ms;
        // The widening comes before the multiplication: 3000 ms is 3,000,000,000 ns, which no
        // longer fits a 32-bit int.
        self->m_NowNs += int64_t{ms} * 1000000;
    }
};

// What a test scripts and what the HAL records are both public data here, set before a call and
// read after it. Operations not overridden below keep the bodies inherited from KvHal, and those
// bodies are what the tests exercise on top of these registers and maps.
class RegisterSpaceHal : public KvHal {
public:
    static constexpr int kNumRegs = 64; // 256 bytes per block

    RegisterSpaceHal();

    // Takes a byte offset and divides it by 4, so 0x10 names register 4, as do 0x11 to 0x13. The
    // offset must lie in 0 to 255, since the index is not checked. The reference goes straight to
    // the storage: nothing is logged and m_OnRead is not called, which lets a test preset or check
    // a register without disturbing the log.
    uint32_t& Reg(RegBlock block, int offset) { return m_Regs[static_cast<int>(block)][offset / 4]; }
    // Returned by non-const reference so that a test can clear the log after its setup and then
    // compare just the accesses of the step under test.
    std::vector<RegAccess>& Log() { return m_Log; }
    int Reads(RegBlock block, int offset) const;
    int Writes(RegBlock block, int offset) const;

    // Called before every read with the value about to be returned; a failure it answers is the read's.
    std::function<KVAPI_RESULT(RegBlock, int offset, uint32_t& value)> m_OnRead;

    // Properties: (name, port, type number) first, then the name alone; a name in neither answers
    // KVAPI_E_NOT_FOUND.
    struct Property {
        // An entry that sets only a value succeeds. Giving an entry a failure here is a different
        // case from leaving the name out, which reads as KVAPI_E_NOT_FOUND; callers such as
        // KvaDevice::Init treat the two differently.
        KVAPI_RESULT m_Result = KVAPI_OK;
        int64_t m_Value = 0;
    };
    std::map<std::string, Property> m_Properties;
    // The key order is name, port, type number. The last two are both int, so swapping them
    // compiles and files the property under the wrong key.
    std::map<std::tuple<std::string, int, int>, Property> m_PortProperties;
    // The default files the value under type number -1 as a literal part of the key. The
    // assignment replaces an earlier entry with the same key, its scripted failure included, so
    // calling this after scripting a failure turns the property back into a success.
    void SetPortProperty(const std::string& name, int port, int64_t value, int typeNumber = -1)
    {
        m_PortProperties[{name, port, typeNumber}] = {KVAPI_OK, value};
    }
    // Names alone, for tests that check which properties were asked for; m_PropertyCalls has room
    // for the selectors as well.
    std::vector<std::string> m_PropertyReads;
    // Every property read with all its selectors.
    struct PropertyCall {
        std::string m_Name;
        // These follow the parameters of GetPropertyValue. GetPropertyString has no value-type
        // parameter to fill the last one from.
        int m_Port, m_TypeNumber, m_SubDevice, m_HwRevision, m_FwVersion, m_FwVariant, m_ValueType;
        bool operator==(const PropertyCall&) const = default;
    };
    std::vector<PropertyCall> m_PropertyCalls;
    // Text properties by name.
    std::map<std::string, std::string> m_TextProperties;

    // Tables by (name, port); the rows' count is answered with KVAPI_E_BUF_TOO_SMALL when they do
    // not fit. A table not here answers KVAPI_E_NOT_FOUND.
    struct Table {
        KVAPI_RESULT m_Result = KVAPI_OK;
        std::vector<PropertyTableRow> m_Rows;
    };
    // Keyed by name and port only, so tables that differ just by type number, sub-device or
    // revision cannot be held side by side.
    std::map<std::pair<std::string, int>, Table> m_Tables;
    // One "SUB_PORT_MAP" row per 1-based sub-port (the third word).
    void SetSubPortMap(int port, const std::vector<int>& subPorts);

    // IO configuration by (1-based port, group); reading a record not here answers KVAPI_E_NOT_FOUND.
    std::map<std::pair<int, int>, IoConfigItem> m_IoConfig;
    // port1 is the 1-based port of the m_IoConfig key: the first port is passed as 1, not 0.
    void SetIoConfigValue(int port1, int group, int value, int subValue = -1);
    // One inner vector per call keeps the batching visible: three records sent together make one
    // entry of size three, and three single calls make three entries of size one.
    std::vector<std::vector<IoConfigItem>> m_IoConfigSets; // every SetIoConfig, records as sent
    std::vector<std::vector<IoConfigItem>> m_IoConfigGets; // every GetIoConfig, records as asked
    KVAPI_RESULT m_SetIoConfigResult = KVAPI_OK;

    // Sub-device port maps by sub-device; one not here answers KVAPI_E_NOT_FOUND.
    std::map<int, std::vector<SubDvcPortMapEntry>> m_SubDvcMaps;
    std::vector<int> m_SubDvcMapReads;

    // VPD items by keyword; section 1 (the identification string) is the item "VPDID".
    std::map<std::string, std::string> m_Vpd;
    enum class VpdReads {
        Keep,           // the contract: a shorter length than the item is refused
        CutToLength,    // a driver that cuts the item to the length asked
        FillOnZero,     // length 0 with a buffer: 63 or 0xFFFF bytes copied into it
        CopyOnNotFound, // an item not found: the caller's length of bytes copied anyway
    };
    // Holds a single value, so the misbehaviours cannot be combined; a test that needs two of them
    // sets one after the other.
    VpdReads m_VpdReads = VpdReads::Keep;
    struct VpdCall {
        int m_Section;
        // std::string cannot hold a null pointer, so the marker text keeps a missing keyword
        // distinct from an empty one.
        std::string m_Keyword; // "(null)" for none
        int m_Length;
        // Tells whether a buffer was passed, not what it contained. Together with m_Length this
        // separates a pure size query from a read of length 0 into a real buffer.
        bool m_Buffer;
        int m_Flags;
        int m_Port;
        bool operator==(const VpdCall&) const = default;
    };
    std::vector<VpdCall> m_VpdReadCalls, m_VpdWriteCalls, m_VpdDeleteCalls;
    // Returned as it stands by GetVpdMaxKeywordLen. A test can lower it to reach the limit with
    // short items.
    int m_VpdMaxStd = 63;
    // Returned as it stands by GetVpdMaxItemSize; the default is the largest length that fits in
    // 16 bits.
    int m_VpdMaxItem = 0xFFFF;

    // The port HALs OpenInstance makes: they offer IKvaHal's genlock pair unless told not to, and
    // count their opening, closing and deletion here.
    struct PortHals {
        // Selects what a dynamic_cast<IKvaHal*> on an opened port HAL finds: the interface when it
        // is a KvaPortHal, null when it is a PlainPortHal. Clearing it exercises the path for HALs
        // without the PCIe interface.
        bool m_WithKva = true;
        KVAPI_RESULT m_OpenResult = KVAPI_OK;
        KVAPI_RESULT m_ReadResult = KVAPI_OK;
        KVAPI_RESULT m_WriteResult = KVAPI_OK;
        std::map<int, KvaGenlockConfig> m_Configs; // read from a port
        // A vector rather than a map, so repeated writes to one port and their order across ports
        // stay visible.
        std::vector<std::pair<int, KvaGenlockConfig>> m_Writes;
        std::vector<int> m_Opened;
        // Counts Close calls, not HALs: closing the same port HAL twice adds two.
        int m_Closed = 0;
        // Raised by the destructor, so it shows that the owner really deleted a port HAL, whether
        // or not Close was called first.
        int m_Deleted = 0;
    };
    // Shared ownership lets the port HALs and their maker be destroyed in either order, because a
    // port HAL's destructor still writes to the record. A port HAL inherits a member of this name
    // too, but that one is its own; its maker's record is PlainPortHal::m_Shared.
    std::shared_ptr<PortHals> m_PortHals = std::make_shared<PortHals>();

    // The operations a device forwards without a body of its own: each call is logged as
    // "Name(arguments)" and answers m_Answers[Name], KVAPI_E_NOT_SUPPORTED when not set.
    std::vector<std::string> m_Calls;
    // Keyed by the bare name, unlike the entries of m_Calls: a call logged as "Reboot(3)" is
    // answered from the key "Reboot", so one answer covers the operation whatever its arguments.
    std::map<std::string, KVAPI_RESULT> m_Answers;
    int Calls(const std::string& name) const;
    int m_ExtClkHz = 0;      // what GetExtClkFreq answers
    int m_OutValue = 0;      // the int output of the other logged operations

    // The members the family and the capability step set.
    void SetGpsBlock(bool present) { m_HasGpsBlock = present; }
    // Sets the inherited member alone. Properties stored under another type number are not moved
    // along with it.
    void SetTypeNumber(int typeNumber) { m_TypeNumber = typeNumber; }
    void SetTxNull(bool on) { m_TxNull = on; }
    // Replaces all three flags on each call, so a test that changes one has to repeat the other
    // two.
    void SetTimeCaps(bool timeStamp64, bool sdiTime, bool txOnTime)
    {
        m_TimeStamp64 = timeStamp64;
        m_SdiTime = sdiTime;
        m_TxOnTime = txOnTime;
    }
    void SetLoopbackWidths(int tx, int rx)
    {
        m_LoopbackWidthTx = tx;
        m_LoopbackWidthRx = rx;
    }
    void SetTransferSizeLimit(int limit) { m_TransferSizeLimit = limit; }

    // --- family operations ---------------------------------------------------------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT Open(int instance, int port, int flags) override;
    KVAPI_RESULT Close() override;
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CUnlockDevice() override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    // The Device forms take the port last, while I2CRead and I2CWrite take it first. Port, address
    // and length are all int, so a mix-up compiles silently.
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                              uint8_t* buffer, int readLength) override;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                    uint8_t* buffer, int readLength, int port) override;
    // The records serve as both question and answer, which is why items is writable here and const
    // in SetIoConfig. m_IoConfigGets keeps them as they were asked.
    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;
    // length is passed by reference: the caller sets it to the room in text before the call.
    // KvaDevice::VpdFormat, for one, passes 64 with a 65-byte buffer.
    KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                   int fwVersion, int fwVariant, char* text, int& length) override;
    KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                  int fwVersion, int fwVariant, int valueType, int64_t& value) override;
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override;
    int GetVpdMaxKeywordLen() override { return m_VpdMaxStd; }
    int GetVpdMaxItemSize() override { return m_VpdMaxItem; }
    // length goes in as the room in the buffer and may be changed, so a caller that loops over
    // items has to set it again before each read. The m_VpdReads modes bend this contract.
    KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) override;
    KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                          int port) override;
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override;
    // maxRows is the room in rows, and numRows receives the count even when it does not fit: a
    // table of five rows asked for with maxRows 2 answers KVAPI_E_BUF_TOO_SMALL with numRows 5, so
    // the caller can allocate and ask again.
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                          const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override;

    KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) override;

    // Logged (see m_Calls).
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) override;
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override;
    KVAPI_RESULT GetTemperature(int sensor, int& value) override;
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT GetExtClkFreq(int& hertz) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT DebugLockQuery() override;
    KVAPI_RESULT DebugLockRequest() override;
    KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) override;
    KVAPI_RESULT IpPhyGet6(int a, int value, int& result) override;
    KVAPI_RESULT IpPhySet7(int a, int b, int c) override;
    KVAPI_RESULT Reboot(int value) override;
    KVAPI_RESULT DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength) override;
    // Sub-device registers are recorded as text in m_Calls rather than as RegAccess entries, which
    // have no field for a sub-device. Reads() and Writes() are therefore not the place to look for
    // them.
    KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) override;
    KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value, int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value, int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) override;

    // The register methods without a block in their name stand for RegBlock::General; the others
    // name their block.
    KVAPI_RESULT ReadRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadGpsRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteGpsRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadModRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadModRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteModRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteModRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadRfRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRfRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRfRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRfRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadRxRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRxRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadTxRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadTxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteTxRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteTxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;

protected:
    // Expects the finished "Name(arguments)" text, since the part before the bracket is what
    // selects the answer. It is protected so that a derived test HAL can record further operations
    // in the same way.
    KVAPI_RESULT Logged(const std::string& call);

private:
    // The common path for the six blocks. A change to logging or to the m_OnRead hook belongs in
    // these helpers, so that the blocks keep behaving alike.
    KVAPI_RESULT ReadIn(RegBlock block, int offset, uint32_t& value);
    KVAPI_RESULT WriteIn(RegBlock block, int offset, uint32_t value);
    KVAPI_RESULT ReadFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t& value);
    KVAPI_RESULT WriteFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t value);

    // Indexed by block, then by byte offset divided by 4. The braces zero the array, so a register
    // that no test has set reads as 0 rather than as an indeterminate value.
    std::array<std::array<uint32_t, kNumRegs>, kNumRegBlocks> m_Regs{};
    std::vector<RegAccess> m_Log;
};

// A port HAL that RegisterSpaceHal::OpenInstance makes without the PCIe interface.
class PlainPortHal : public RegisterSpaceHal {
public:
    // shared must not be null: Close and the destructor both dereference it without a check.
    PlainPortHal(std::shared_ptr<PortHals> shared, int port) : m_Shared(std::move(shared)), m_Port(port) {}
    ~PlainPortHal() override { ++m_Shared->m_Deleted; }
    // Only counts. It does not call the inherited Close, and it succeeds on a second call as well,
    // so a double close shows in the counter and not in the result.
    KVAPI_RESULT Close() override
    {
        ++m_Shared->m_Closed;
        return KVAPI_OK;
    }
    int Port() const { return m_Port; }

protected:
    // Protected rather than private so that KvaPortHal can reach the scripted genlock
    // configurations and record its writes.
    std::shared_ptr<PortHals> m_Shared;
    int m_Port;
};

// A port HAL with the genlock pair of the PCIe interface; everything else of it is not supported.
class KvaPortHal : public PlainPortHal, public IKvaHal {
public:
    using PlainPortHal::PlainPortHal;
    // The interface passes a port of its own, which need not equal the m_Port this HAL was made
    // for; m_Configs is keyed by port for that reason.
    KVAPI_RESULT GetGenlockConfig(int port, KvaGenlockConfig& config) override;
    KVAPI_RESULT SetGenlockConfig(int port, const KvaGenlockConfig& config) override;

    // clang-format off
    int GetFunctionCount() override { return 0; }
    bool IsComplete() override { return false; }
    // The stubs leave their parameters unnamed and untouched, so output references keep what the
    // caller put there. Code that used an output without checking the result would go on with its
    // own preset value.
    KVAPI_RESULT ClearReg1280() override { return KVAPI_E_NOT_SUPPORTED; }
    // Stops KvaDevice::InitFamily at its first HAL call, so this class serves genlock code that
    // works on a port HAL and cannot carry a whole KvaDevice.
    KVAPI_RESULT GetDeviceInfo(KvaDeviceInfo&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFn3128Value(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenlockState(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFn3125Version(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DriverCommand(const uint8_t*, int, uint8_t*, int&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DriverRead3141(int, uint8_t*, int&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFn3141Values(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3141Cmd3(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3141Cmd3Own() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectVidStd(int, int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDmaStatus(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT MatrixExclusiveAccess(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetMatrixVidStd(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetMatrixVidStd(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetMatrixState(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetMatrixState(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortModes(int, std::vector<int>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetPortModes(int, const std::vector<int>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortList(int, std::vector<KvaPortListEntry>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortStatus(int, KvaPortStatus&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitFrameInterrupt(int, int64_t&, int, int64_t&, int64_t&, int64_t&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetLastFrame(int, int64_t&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField18(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField18Bool(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd14(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit27(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField25(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd14Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue10(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue11(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue12(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd13(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg0Low(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg0Low(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg0Bit4(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg4Bit0() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg12Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg8() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg8Low(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg16Pair(int (&)[2]) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit0(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit0(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit1(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit2(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit3(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField4(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg12Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit10(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit9(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxReg124(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField15(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField15(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ClearRxReg4Bit0() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ClearRxReg4Bit1() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxVidStdFlags(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxVidStdFlags(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit26(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit27(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxClockHz(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxClockHz(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg68(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg72(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg76(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg80(int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg100(int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg104(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg108(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg112(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg116(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadIndirect(int, uint16_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteIndirect(int, uint16_t) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFrameMode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd24(int, int, bool, bool, int, int, int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd4() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue5(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameQuery21(int, int, int64_t&, int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd20(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DmaReadFrame(void*, int&, const FrameBufDmaPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DmaWriteFrame(const void*, int&, const FrameBufDmaPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameVidStd(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetTransferSize(const FrameBufDmaPars&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Cmd3() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Read(uint8_t*, int, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Write(const uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3139Read(int, uint8_t*, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Cmd1(int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Cmd4(int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142ExclusiveAccess(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Get3(int, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Read(int, uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Write(int, const uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetTxModes(const std::vector<int>&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    // clang-format on
};
