/*
 * Drives a card of the older PCIe driver along two paths: little-endian request words sent through
 * IoCtl, and direct 32-bit accesses to the mapped register page. Requests are mostly built with
 * Words and sent through Request or its wrappers SubCmd, OneWord and TwoWords, which return a
 * reply whose size is checked before it is decoded. Init has to run first: it maps the page, turns
 * card properties into block pointers, offsets and capabilities, and stores the port that many
 * later commands carry. Register access through a block pointer that is still null answers
 * KVAPI_E_NOT_INITIALIZED. Close unmaps the page before it closes the driver.
 */
#include "device/KvaHal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/IoConfigTable.h"
#include "device/FanCtrlRegs.h"
#include "device/KvaDriverClass.h"
#include "device/LeWords.h"
#include "os/Xp.h"

namespace {

// Request functions of the driver (codes of method 2 unless noted).
constexpr int kFnDeviceInfo1 = 3101;
constexpr int kFnVpd = 3102;
constexpr int kFnVersion = 3103;
constexpr int kFnI2c = 3104;
constexpr int kFnMap = 3105;
constexpr int kFnUnmap = 3106;
constexpr int kFnEventWait = 3107;
constexpr int kFnSubscribe = 3108;
constexpr int kFnUnsubscribe = 3109;
constexpr int kFnGetIoConfig = 3113;
constexpr int kFnSetIoConfig = 3114;
constexpr int kFnPortCmd = 3115;
constexpr int kFnPhy = 3118;
constexpr int kFnIpTx = 3119;
constexpr int kFnReboot = 3124;
constexpr int kFnNwVersion = 3125;
constexpr int kFnSubType = 3128;
constexpr int kFnDriverMode = 3129;
constexpr int kFnDeviceInfo3 = 3132;
constexpr int kFnClockControl = 3138;
constexpr int kFnDeviceInfo = 3143;
constexpr int kFnClkSource = 3144;
constexpr int kFn3145 = 3145;
constexpr int kFnPropValue = 3146;
constexpr int kFnPropString = 3147;
constexpr int kFnTable = 3148;

// The one driver status that ExclusiveRule translates; other failing statuses leave the result as
// IoCtl gave it.
constexpr uint32_t kStatusInUse = 0xE000000Au;

// The SDK version the property requests carry.
constexpr int32_t kSdkMajor = 5;
constexpr int32_t kSdkMinor = 39;
constexpr int32_t kSdkBugfix = 0;

// Property frame: type number at 0, sub-device at 4, three selector words at 8 to 16, port at 20,
// the name field from 24, and the SDK version at 76, 80 and 84, which ends the frame at 88.
constexpr int kPropertyRequestSize = 88;
// Same head as a property request, but the row limit takes byte 76 and moves the three version
// words to 80, 84 and 88, hence four bytes more.
constexpr int kTableRequestSize = 92;
constexpr int kPropertyNameOffset = 24;
constexpr int kMaxNameLen = 49;  // the name field is 50 bytes with its NUL
constexpr int kPropertyStringReply = 100;
constexpr int kMaxI2cLength = 512;
// A four-byte head before the data, so 512 data bytes need 516.
constexpr int kI2cReplySize = 516;
constexpr int kMaxVpdKeyword = 15;
constexpr int kIoConfigGetEntry = 56;
// Holds two name fields from byte 0 and two 64-bit parameters at 104 and 112; GetIoConfig steps
// through the reply by this size.
constexpr int kIoConfigReplyEntry = 136;
constexpr int kMaxPortMapPort = 256;
// GetSubDvcPortMap offers this many rows; a sub-device with more makes GetTable fail with
// KVAPI_E_BUF_TOO_SMALL.
constexpr int kPortMapRows = 16;

using le::Get32;
using le::Get64;
using le::Put32;

// Words of a request, little-endian, from byte 0.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words, size_t extra = 0)
{
    // Zero-filled, so callers need not clear the extra bytes: Words({3, port}, 4) gives 12 bytes
    // whose last four are zero until something is copied there.
    std::vector<uint8_t> bytes(words.size() * 4 + extra, 0);
    size_t at = 0;
    for (int32_t w : words) {
        Put32(bytes.data() + at, w);
        at += 4;
    }
    return bytes;
}

// Accepts a null buffer only together with length 0 and rejects negative lengths. Callers run it
// before casting the length to size_t, where -1 would turn into a huge allocation or copy.
bool SizeArgsOk(const void* buffer, int length)
{
    return length >= 0 && (length == 0 || buffer != nullptr);
}

}  // namespace

// Creates the driver object without opening a card; that happens in Open, or in OpenInstance,
// which replaces this object by a duplicate.
KvaHal::KvaHal() : m_pDriver(GetXp()->CreateDriver(&kKva1xxInterfaceClass)) {}

// Takes ownership of a ready driver object. A null one is tolerated: Request and Open then answer
// KVAPI_E_OUT_OF_MEM.
KvaHal::KvaHal(std::unique_ptr<IXpDriver> driver) : m_pDriver(std::move(driver)) {}

KvaHal::~KvaHal()
{
    // This also cleans up an instance whose Init failed halfway, because m_Base is stored right
    // after the mapping and Close unmaps by it.
    Close();
}

// Forgets what Init found out, without telling the driver. Close must therefore unmap before
// calling this, since the test for a mapped page needs m_Base.
void KvaHal::ResetState()
{
    m_Base = m_Gps = m_Mod = m_Rf = m_Rx = m_Spi = m_Tx = m_Dma = m_Ctrl = nullptr;
    // Offset 0 is a possible property result, so -1 stands for a register the card does not
    // report.
    m_AdcOffset = m_IqdOffset = m_RpmOffset = m_RxLedOffset = m_SrcOffset = -1;
    m_HasIfAdc = m_HasMatrix = m_DmaToLastByte = m_HasExtClk = m_HasRxLed = false;
    m_HasGpsBlock = false;
    m_DmaAlignment = 4;
    m_PortMap.clear();
    m_MatrixPortCount = 0;
}

// --- framing -----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::Request(uint32_t code, const void* in, int inSize, void* out, int* outSize, uint32_t* status)
{
    // Cleared before the driver check, so a caller that hands the status to ExclusiveRule never
    // looks at an unset value on the early return.
    if (status != nullptr)
        *status = 0;
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    return m_pDriver->IoCtl(code, in, inSize, out, outSize, status);
}

// For requests without a reply: neither an output buffer nor a size goes to the driver, so the
// result code is the only answer.
KVAPI_RESULT KvaHal::RequestNoData(int function, const void* in, int inSize)
{
    return Request(KvaIoCode(function), in, inSize, nullptr, nullptr);
}

// Packs the words and sends them in one request. The code alone selects the driver function; the
// function argument has no effect, which is why OneWord and TwoWords can pass 0 for it.
KVAPI_RESULT KvaHal::SubCmd(int function, uint32_t code, std::initializer_list<int32_t> words, void* out,
                            int* outSize)
{
    (void)function;
    const std::vector<uint8_t> in = Words(words);
    return Request(code, in.data(), static_cast<int>(in.size()), out, outSize);
}

// Requests a reply of two words. The outputs are written only after success and a full 8 bytes, so
// on failure the caller's variables keep their values.
KVAPI_RESULT KvaHal::TwoWords(uint32_t code, std::initializer_list<int32_t> words, int32_t& a, int32_t& b)
{
    uint8_t reply[8] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(0, code, words, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    a = Get32(reply);
    b = Get32(reply + 4);
    return r;
}

// The one-word counterpart of TwoWords, with the same promise that the output stays as it was on
// failure or on a short reply.
KVAPI_RESULT KvaHal::OneWord(uint32_t code, std::initializer_list<int32_t> words, int32_t& a)
{
    uint8_t reply[4] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(0, code, words, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 4)
        return KVAPI_E_DEV_DRIVER;
    a = Get32(reply);
    return r;
}

// Turns a refused claim into KVAPI_E_IN_USE by means of the raw driver status. Successes,
// communication errors and exempt commands pass through unchanged, so for those the status is not
// consulted.
KVAPI_RESULT KvaHal::ExclusiveRule(KVAPI_RESULT result, uint32_t status, bool exempt)
{
    if (KvapiSucceeded(result) || result == KVAPI_E_COMMUNICATION || exempt)
        return result;
    return status == kStatusInUse ? KVAPI_E_IN_USE : result;
}

// --- lifetime -----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::OpenInstance(IKvHal** hal, int port, int flags)
{
    // The new HAL gets a duplicate of this one's driver and then runs its own Init, so it has its
    // own mapping and port. The output is assigned only on success, and the caller owns it from
    // then on.
    if (hal == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_RESOURCES;
    std::unique_ptr<KvaHal> other(new (std::nothrow) KvaHal);
    if (other == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // Replaces the driver object that the default constructor made. Any non-zero flags value is
    // passed to Duplicate as true.
    other->m_pDriver.reset(m_pDriver->Duplicate(flags != 0));
    if (other->m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_RESOURCES;
    const KVAPI_RESULT r = other->Init(port, flags);
    // Returning here destroys the new HAL, whose destructor unmaps and closes whatever Init had
    // reached.
    if (KvapiFailed(r))
        return r;
    *hal = other.release();
    return r;
}

KVAPI_RESULT KvaHal::Open(int instance, int port, int flags)
{
    // Closing first lets a HAL be reopened on another instance or port without leaving the old
    // page mapped. If Init fails afterwards, the driver stays open until the next Close.
    Close();
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = m_pDriver->Open(instance, flags != 0, true, nullptr, nullptr);
    if (KvapiFailed(r))
        return r;
    return Init(port, flags);
}

// May be called repeatedly or before Open: without a mapped page no unmap request is sent, and the
// result is KVAPI_OK in every case.
KVAPI_RESULT KvaHal::Close()
{
    // The unmap request travels through the driver, so it has to precede the driver's Close; its
    // arguments repeat those of the MapRegisters call in Init.
    if (m_Base != nullptr)
        UnmapRegisters(0, 1);
    ResetState();
    if (m_pDriver != nullptr)
        m_pDriver->Close();
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::MapRegisters(int a, int b, volatile uint8_t*& base)
{
    // Cleared up front, so a failed or short reply leaves the caller with null instead of an old
    // address.
    base = nullptr;
    const std::vector<uint8_t> in = Words({a, b});
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = Request(KvaIoCode(kFnMap), in.data(), 8, reply, &size);
    if (KvapiFailed(r))
        return r;
    // The address is carried whole, 64 bits at reply byte 8.
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    // Get64 yields a signed value; going through uint64_t keeps an address with the top bit set
    // from being treated as negative on its way to uintptr_t.
    const auto address = static_cast<uintptr_t>(static_cast<uint64_t>(Get64(reply + 8)));
    base = reinterpret_cast<volatile uint8_t*>(address);
    return r;
}

// Takes the same pair that was given to MapRegisters. Pointers derived from the page, such as m_Tx
// or m_Ctrl, must not be used afterwards.
KVAPI_RESULT KvaHal::UnmapRegisters(int a, int b)
{
    const std::vector<uint8_t> in = Words({a, b});
    return RequestNoData(kFnUnmap, in.data(), 8);
}

// Asks about the opened card itself: type number -1 makes Property skip the sub-device lookup, so
// this works in Init before the type number is known.
KVAPI_RESULT KvaHal::PropertyCard(const char* name, int port, int64_t& value)
{
    return GetPropertyValue(name, port, -1, 0, 0, 0, -1, 1, value);
}

// Sets up the HAL in a fixed order: map the page, find the register blocks, read the device
// information, then the port map and the card-wide properties. A failure returns at once with what
// was done so far still in place; Close or the destructor undoes it.
KVAPI_RESULT KvaHal::Init(int port, int flags)
{
    ResetState();
    // Only the low eight bits are kept: flags 0x101 would be stored as 1.
    m_Flags = static_cast<uint8_t>(flags);
    m_Port = port;
    volatile uint8_t* base = nullptr;
    KVAPI_RESULT r = MapRegisters(0, 1, base);
    if (KvapiFailed(r))
        return r;
    // Stored before anything else can fail, because Close unmaps only when this is set.
    m_Base = base;

    int64_t v = 0;
    // With port -1 the HAL serves the card as a whole: the block pointers stay null and the port
    // capabilities keep their reset values.
    if (port >= 0) {
        struct BlockProp {
            const char* name;
            volatile uint8_t** block;
            int* offset;
        };
        // A row fills either a block pointer (page base plus offset) or a bare offset, never both;
        // the unused target is null.
        const BlockProp blocks[] = {
            {"REGISTERS_TX", &m_Tx, nullptr},         {"REGISTERS_RX", &m_Rx, nullptr},
            {"REGISTERS_DMA", &m_Dma, nullptr},       {"REGISTERS_SPI", &m_Spi, nullptr},
            {"REGISTERS_MOD", &m_Mod, nullptr},       {"REGISTERS_RF", &m_Rf, nullptr},
            {"REGISTERS_ADC", nullptr, &m_AdcOffset}, {"REGISTERS_IQD", nullptr, &m_IqdOffset},
            {"REGISTERS_SRC", nullptr, &m_SrcOffset}, {"REGISTERS_RPM", nullptr, &m_RpmOffset},
            {"REGISTERS_RXLED", nullptr, &m_RxLedOffset},
        };
        for (const BlockProp& b : blocks) {
            // A block the card does not report is no error. Its pointer stays null or its offset
            // -1, and later accesses fail individually.
            if (KvapiFailed(PropertyCard(b.name, port, v)))
                continue;
            // Only the low 16 bits of the property are the offset, so a block always starts within
            // the first 64 KiB of the page.
            const int offset = static_cast<int>(v & 0xFFFF);
            if (b.block != nullptr && m_Base != nullptr)
                *b.block = m_Base + offset;
            if (b.offset != nullptr)
                *b.offset = offset;
        }
        m_HasRxLed = m_RxLedOffset >= 0;
        // The property is divided by eight: 64 gives an alignment of 8, and without the property
        // it is 4. Chunked and FrameDma treat a resulting 0 as 1.
        m_DmaAlignment = KvapiSucceeded(PropertyCard("DMA_MEM_ALIGNMENT", port, v))
                             ? static_cast<uint16_t>(v >> 3)
                             : static_cast<uint16_t>(4);
        // Unlike the block addresses, this property and the two capabilities below are required;
        // failing to read one of them fails Init.
        if (KvapiFailed(r = PropertyCard("DMA_READ_UP_TO_LAST_BYTE", -1, v)))
            return r;
        m_DmaToLastByte = v != 0;
        if (KvapiFailed(r = PropertyCard("CAP_IFADC", port, v)))
            return r;
        m_HasIfAdc = v != 0;
        if (KvapiFailed(r = PropertyCard("CAP_MATRIX", port, v)))
            return r;
        m_HasMatrix = v != 0;
    }

    if (KvapiFailed(r = InitPortCaps(port)))
        return r;

    KvaDeviceInfo info;
    if (KvapiFailed(r = GetDeviceInfo(info)))
        return r;
    // These copies steer later decisions: ResetRx, ResetTx and SetModPower choose registers by
    // type number, the two resets also by the word from m_FwVersion.
    m_SecondId = info.m_Id0;
    m_TypeNumber = info.m_TypeNumber;
    m_InfoWord20 = info.m_SubDevice;
    m_InfoWord24 = info.m_HwRevision;
    m_InfoWord28 = info.m_FwVersion;
    m_InfoWord32 = info.m_FwVariant;

    r = GetSubDvcPortMap(m_TypeNumber, m_InfoWord20, m_PortMap);
    // Not found only means that the type has no port map, so m_PortMap simply stays empty; other
    // failures are real ones.
    if (KvapiFailed(r) && r != KVAPI_E_NOT_FOUND)
        return r;

    m_MatrixPortCount = 0;
    int64_t ports = 0;
    if (KvapiFailed(r = PropertyCard("PORT_COUNT", -1, ports)))
        return r;
    // The count comes from the driver, so the loop is capped at 256 ports. A port whose capability
    // cannot be read is counted as having none.
    for (int64_t p = 0; p < ports && p < kMaxPortMapPort; ++p) {
        if (KvapiSucceeded(PropertyCard("CAP_MATRIX", static_cast<int>(p), v)) && v != 0)
            ++m_MatrixPortCount;
    }

    // Fan and temperature properties are optional. Their defaults switch the feature off: count 0
    // makes GetFanSpeed refuse every index, and type -1 matches none of its cases.
    m_FanCount = KvapiSucceeded(PropertyCard("FAN_COUNT", -1, v)) ? static_cast<int>(v) : 0;
    m_FanType = KvapiSucceeded(PropertyCard("FAN_TYPE", -1, v)) ? static_cast<int>(v) : -1;
    m_FanI2cAddr = KvapiSucceeded(PropertyCard("FAN_I2C_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;
    m_FanAddr = KvapiSucceeded(PropertyCard("FAN_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;
    m_HasExtClk = KvapiSucceeded(PropertyCard("HARDWARE_HAS_EXT_CLK_FREQ", -1, v)) && v != 0;
    m_TempSensCount = KvapiSucceeded(PropertyCard("TEMP_SENS_COUNT", -1, v)) ? static_cast<int>(v) : 0;
    m_TempSensType = KvapiSucceeded(PropertyCard("TEMP_SENS_TYPE", -1, v)) ? static_cast<int>(v) : -1;
    m_TempSensI2cAddr =
        KvapiSucceeded(PropertyCard("TEMP_SENS_I2C_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;

    // Only type 2938 is asked, and always for port 1, whatever port this HAL was opened for.
    // Without the property m_Gps stays null.
    if (m_TypeNumber == 2938 && KvapiSucceeded(PropertyCard("REGISTERS_GPS", 1, v)) && m_Base != nullptr) {
        m_Gps = m_Base + (v & 0xFFFF);
        m_HasGpsBlock = true;
    }
    return KVAPI_OK;
}

// Finds the sub-device that serves a port by building the full map of the type on each call.
// Lookup failures, ports beyond the map and gaps in it all give 0, so a caller cannot tell them
// from a real sub-device 0.
int KvaHal::GetSubDevice(int typeNumber, int port)
{
    if (port == -1)
        return 0;
    std::vector<SubDvcPortMapEntry> map;
    if (KvapiFailed(GetSubDvcPortMapAll(typeNumber, map)) || port < 0 ||
        static_cast<size_t>(port) >= map.size() || map[static_cast<size_t>(port)].m_Port < 0)
        return 0;
    return map[static_cast<size_t>(port)].m_SubDevice;
}

// Translates the types 1, 2 and 3 to the driver's codes 0, 1 and 3, skipping 2. Callers must test
// for -1 before putting the code into a request.
int KvaHal::MapTypeCode(int type)
{
    switch (type) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return -1;
    }
}

// --- events, versions, identity --------------------------------------------------------------------------

KVAPI_RESULT KvaHal::GetEventRequest(IXpAsyncIoCtl* request)
{
    if (request == nullptr)
        return KVAPI_E_INVALID_ARG;
    request->SetCode(KvaIoCode(kFnEventWait));
    // The wait carries no input and returns 12 bytes, the three words that DecodeEvent expects.
    if (!request->ResizeInBuf(0) || !request->ResizeOutBuf(12))
        return KVAPI_E_OUT_OF_MEM;
    // Cleared so that a request completing without data does not show the words of an earlier
    // event.
    std::memset(request->GetOutBuf(nullptr), 0, 12);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2)
{
    // The outputs are cleared before the checks, so unlike most getters here this one leaves zeros
    // behind on failure.
    kind = value = value2 = 0;
    if (request == nullptr)
        return KVAPI_E_INVALID_ARG;
    int size = 0;
    const uint8_t* out = request->GetOutBuf(&size);
    if (out == nullptr || size < 12)
        return KVAPI_E_DEV_DRIVER;
    const int32_t type = Get32(out);
    const int32_t a = Get32(out + 4);
    const int32_t b = Get32(out + 8);
    switch (type) {
    case 1:
        // The driver numbers these two the other way round from type 2.
        if (a != 1 && a != 2)
            return KVAPI_E_DEV_DRIVER;
        kind = 4;
        // Swapped on purpose: driver value 1 is reported as 2 and 2 as 1, while type 2 below
        // passes its value through.
        value = a == 1 ? 2 : 1;
        return KVAPI_OK;
    case 2:
        if (a != 1 && a != 2)
            return KVAPI_E_DEV_DRIVER;
        kind = 8;
        value = a;
        return KVAPI_OK;
    case 4:
        // The driver counts from 0 here and the caller from 1, so driver value 0 is reported as 1.
        // The third word is passed on untouched.
        kind = 16;
        value = a + 1;
        value2 = b;
        return KVAPI_OK;
    default:
        return KVAPI_E_DEV_DRIVER;
    }
}

// Translates bit 0x4 to the driver's 0x1 and bit 0x10 to 0x4, so 0x14 becomes 0x5. Other bits are
// not passed on, and -1 goes through unchanged as a request for everything.
KVAPI_RESULT KvaHal::SubscribeEvents(int mask)
{
    int32_t drvMask = -1;
    if (mask != -1)
        drvMask = ((mask & 0x4) != 0 ? 0x1 : 0) | ((mask & 0x10) != 0 ? 0x4 : 0);
    const std::vector<uint8_t> in = Words({drvMask});
    return RequestNoData(kFnSubscribe, in.data(), 4);
}

KVAPI_RESULT KvaHal::UnsubscribeEvents()
{
    return RequestNoData(kFnUnsubscribe, nullptr, 0);
}

// Shared by both version queries. A failure or a reply shorter than four words sets all four
// numbers to -1, so no partly filled version is seen.
KVAPI_RESULT KvaHal::ReadVersion(int function, int& major, int& minor, int& micro, int& build)
{
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    KVAPI_RESULT r = Request(KvaIoCode(function), nullptr, 0, reply, &size);
    if (KvapiSucceeded(r) && size < 16)
        r = KVAPI_E_DEV_DRIVER;
    if (KvapiFailed(r)) {
        major = minor = micro = build = -1;
        return r;
    }
    major = Get32(reply);
    minor = Get32(reply + 4);
    micro = Get32(reply + 8);
    build = Get32(reply + 12);
    return r;
}

KVAPI_RESULT KvaHal::GetDriverVersion(int& major, int& minor, int& micro, int& build)
{
    return ReadVersion(kFnVersion, major, minor, micro, build);
}

KVAPI_RESULT KvaHal::GetFn3125Version(int& major, int& minor, int& micro, int& build)
{
    return ReadVersion(kFnNwVersion, major, minor, micro, build);
}

KVAPI_RESULT KvaHal::GetFn3128Value(int& value)
{
    uint8_t reply[4] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = Request(KvaIoCode(kFnSubType), nullptr, 0, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 4)
        return KVAPI_E_DEV_DRIVER;
    value = Get32(reply);
    return r;
}

// Tries up to four requests and rearranges each older reply into the layout of the newest one, so
// callers see a single record. An error other than "not supported" ends the search. On failure the
// record is all zeros.
KVAPI_RESULT KvaHal::GetDeviceInfo(KvaDeviceInfo& info)
{
    uint8_t reply[64] = {};
    uint8_t rec[64] = {};
    int size = sizeof(reply);
    // Newest layout first; only "not supported" sends the HAL to an older one.
    KVAPI_RESULT r = Request(KvaIoCode(kFnDeviceInfo), nullptr, 0, reply, &size);
    if (KvapiSucceeded(r)) {
        if (size < 64)
            r = KVAPI_E_DEV_DRIVER;
        else
            std::memcpy(rec, reply, 64);
    } else if (r == KVAPI_E_NOT_SUPPORTED) {
        // The size is both input and output, so it is set again before each attempt instead of
        // trusting what the failed request left.
        size = 64;
        r = Request(kKvaCodeDeviceInfo2, nullptr, 0, reply, &size);
        if (KvapiSucceeded(r)) {
            if (size < 64) {
                r = KVAPI_E_DEV_DRIVER;
            } else {
                std::memcpy(rec, reply, 64);
                // This layout has no value for the word at 36, so -1 marks it as unknown; the word
                // that the newest layout has at 56 sits at 48 here.
                Put32(rec + 36, -1);
                std::memcpy(rec + 56, reply + 48, 4);
            }
        } else if (r == KVAPI_E_NOT_SUPPORTED) {
            size = 48;
            r = Request(KvaIoCode(kFnDeviceInfo3), nullptr, 0, reply, &size);
            if (KvapiSucceeded(r)) {
                if (size < 48) {
                    r = KVAPI_E_DEV_DRIVER;
                } else {
                    // Bytes 0 to 35 and 40 to 47 keep their places, only the word at 36 is
                    // replaced by -1. Bytes from 48 on stay zero from the initialisation.
                    std::memcpy(rec, reply, 36);
                    std::memcpy(rec + 40, reply + 40, 8);
                    Put32(rec + 36, -1);
                }
            } else if (r == KVAPI_E_NOT_SUPPORTED) {
                size = 40;
                r = Request(KvaIoCode(kFnDeviceInfo1), nullptr, 0, reply, &size);
                if (KvapiSucceeded(r)) {
                    if (size < 40) {
                        r = KVAPI_E_DEV_DRIVER;
                    } else {
                        // The oldest reply lacks the word at 20, so everything behind it sits four
                        // bytes earlier: reply bytes 20 to 31 go to 24 to 35. A second gap, at 36,
                        // moves reply bytes 32 to 39 to 40 to 47.
                        std::memcpy(rec, reply, 20);
                        Put32(rec + 20, 0);
                        std::memcpy(rec + 24, reply + 20, 12);
                        Put32(rec + 36, -1);
                        std::memcpy(rec + 40, reply + 32, 8);
                    }
                }
            }
        }
    }
    // Nothing from a rejected reply may reach the caller, so the record is cleared before the copy
    // below, which runs on failure too.
    if (KvapiFailed(r))
        std::memset(rec, 0, sizeof(rec));
    std::memcpy(&info, rec, sizeof(info));
    return r;
}

KVAPI_RESULT KvaHal::GetDevicePaths(std::vector<std::string>& paths)
{
    paths.clear();
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    std::string path;
    const KVAPI_RESULT r = m_pDriver->GetDevicePath(path);
    // The entry is added even when the query failed, so the list has one element whenever a driver
    // object exists; the result code tells whether it can be used.
    paths.push_back(path);
    return r;
}

// The four asynchronous calls only forward to the driver object. Requests prepared by
// GetEventRequest go through here and are decoded after the wait with DecodeEvent.
KVAPI_RESULT KvaHal::IoCtlAsync(IXpAsyncIoCtl* request)
{
    return m_pDriver != nullptr ? m_pDriver->IoCtlAsync(request) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT KvaHal::AbortAsync(IXpAsyncIoCtl* request)
{
    return m_pDriver != nullptr ? m_pDriver->AbortAsync(request) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT KvaHal::WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index)
{
    return m_pDriver != nullptr ? m_pDriver->WaitAsyncAny(requests, index) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT KvaHal::WaitAsync(IXpAsyncIoCtl* request)
{
    return m_pDriver != nullptr ? m_pDriver->WaitAsync(request) : KVAPI_E_OUT_OF_MEM;
}

// --- I2C --------------------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::I2CLock(int port, int timeoutMs)
{
    // Sub-command 1 takes the lock and 2 gives it back. A sequence of transfers that must not be
    // interleaved, as in GetFanSpeed, is bracketed by this and I2CUnlock with the same port.
    const std::vector<uint8_t> in = Words({1, port, timeoutMs});
    return RequestNoData(kFnI2c, in.data(), 12);
}

// Port -1 addresses the bus of the card instead of that of a port; the other device-wide variants
// use the same value.
KVAPI_RESULT KvaHal::I2CLockDevice(int timeoutMs)
{
    return I2CLock(-1, timeoutMs);
}

KVAPI_RESULT KvaHal::I2CUnlock(int port)
{
    const std::vector<uint8_t> in = Words({2, port});
    return RequestNoData(kFnI2c, in.data(), 8);
}

KVAPI_RESULT KvaHal::I2CUnlockDevice()
{
    return I2CUnlock(-1);
}

// Fetches the data through a fixed 516-byte reply and copies it out only when the driver returned
// the whole length. A failed request and a short reply are both reported as KVAPI_E_I2C, which
// hides the driver's own error.
KVAPI_RESULT KvaHal::I2CRead(int port, int address, uint8_t* buffer, int length)
{
    if (length > kMaxI2cLength)
        return KVAPI_E_INVALID_SIZE;
    if (!SizeArgsOk(buffer, length))
        return KVAPI_E_INVALID_ARG;
    // Bit 0 is forced to 1 for a read, while I2CWrite clears it: address 0x40 goes out as 0x41
    // here. Bits above 11 are dropped.
    const std::vector<uint8_t> in = Words({3, port, (address & 0xFFE) | 1, length});
    std::vector<uint8_t> reply(kI2cReplySize);
    int size = kI2cReplySize;
    if (KvapiFailed(Request(KvaIoCode(kFnI2c), in.data(), 16, reply.data(), &size)) || size < 4 + length)
        return KVAPI_E_I2C;
    if (length > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(length));
    return KVAPI_OK;
}

// The port argument exists for the interface only; a value other than -1 is refused instead of
// being ignored.
KVAPI_RESULT KvaHal::I2CReadDevice(int address, uint8_t* buffer, int length, int port)
{
    if (port != -1)
        return KVAPI_E_INVALID_ARG;
    return I2CRead(-1, address, buffer, length);
}

// The payload follows the four request words, so the data starts at byte 16. Length 0 is allowed
// and sends the address without data.
KVAPI_RESULT KvaHal::I2CWrite(int port, int address, const uint8_t* data, int length)
{
    if (length > kMaxI2cLength)
        return KVAPI_E_INVALID_SIZE;
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in = Words({4, port, address & 0xFFE, length}, static_cast<size_t>(length));
    if (length > 0)
        std::memcpy(in.data() + 16, data, static_cast<size_t>(length));
    if (KvapiFailed(RequestNoData(kFnI2c, in.data(), static_cast<int>(in.size()))))
        return KVAPI_E_I2C;
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::I2CWriteDevice(int address, const uint8_t* data, int length, int port)
{
    if (port != -1)
        return KVAPI_E_INVALID_ARG;
    return I2CWrite(-1, address, data, length);
}

// Writes and then reads in one driver request, with data from byte 24 after six words. Both
// addresses are sent exactly as given; unlike I2CRead and I2CWrite, nothing sets or clears bit 0.
KVAPI_RESULT KvaHal::I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                                  int readAddress, uint8_t* buffer, int readLength)
{
    if (writeLength > kMaxI2cLength || readLength > kMaxI2cLength)
        return KVAPI_E_INVALID_SIZE;
    if (!SizeArgsOk(data, writeLength) || !SizeArgsOk(buffer, readLength))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in = Words({5, port, writeAddress, readAddress, writeLength, readLength},
                                    static_cast<size_t>(writeLength));
    if (writeLength > 0)
        std::memcpy(in.data() + 24, data, static_cast<size_t>(writeLength));
    std::vector<uint8_t> reply(kI2cReplySize);
    int size = kI2cReplySize;
    // The request and the reply length are judged together: either the caller gets all bytes it
    // asked for or its buffer is left alone.
    if (KvapiFailed(Request(KvaIoCode(kFnI2c), in.data(), static_cast<int>(in.size()), reply.data(), &size)) ||
        size < 4 + readLength)
        return KVAPI_E_I2C;
    if (readLength > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(readLength));
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                        uint8_t* buffer, int readLength, int port)
{
    if (port != -1)
        return KVAPI_E_INVALID_ARG;
    return I2CWriteRead(-1, writeAddress, data, writeLength, readAddress, buffer, readLength);
}

// --- VPD -------------------------------------------------------------------------------------------------

namespace {

// {sub-command, section code, keyword length, keyword[16]} and room for the words that follow.
KVAPI_RESULT VpdHeader(int sub, int section, const char* keyword, int port, size_t extra,
                       std::vector<uint8_t>& in)
{
    // Keyword access needs a section other than 0 and the card itself, port -1; section 0 belongs
    // to the raw calls.
    if (section == 0 || port != -1 || keyword == nullptr)
        return KVAPI_E_INVALID_ARG;
    // The search stops after 16 characters, so an unterminated or overlong keyword is recognised
    // without reading further. At most 15 are accepted, which leaves at least one zero in the
    // 16-byte field.
    const size_t len = strnlen(keyword, kMaxVpdKeyword + 1);
    if (len > static_cast<size_t>(kMaxVpdKeyword))
        return KVAPI_E_BUF_TOO_SMALL;
    try {
        in = Words({sub, KvaHal::VpdSectionCode(section), static_cast<int32_t>(len)}, 16 + extra);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    // The field was zeroed by Words, so the bytes after the keyword are already padding. Further
    // words start at byte 28, after 12 bytes of head and 16 of keyword.
    std::memcpy(in.data() + 12, keyword, len);
    return KVAPI_OK;
}

}  // namespace

// The four extra bytes are left at zero, which makes a request of 32 bytes.
KVAPI_RESULT KvaHal::VpdDelete(int section, const char* keyword, int port)
{
    std::vector<uint8_t> in;
    const KVAPI_RESULT r = VpdHeader(3, section, keyword, port, 4, in);
    if (KvapiFailed(r))
        return r;
    return RequestNoData(kFnVpd, in.data(), static_cast<int>(in.size()));
}

// On entry length is the room in the buffer and on return the item's length. With length 0 nothing
// is copied, so a caller can ask for the size first and then call again with a buffer.
KVAPI_RESULT KvaHal::VpdRead(int section, const char* keyword, char* buffer, int& length, int port)
{
    if (!SizeArgsOk(buffer, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    KVAPI_RESULT r = VpdHeader(1, section, keyword, port, 8, in);
    if (KvapiFailed(r))
        return r;
    // A length of 0 asks only for the item's length.
    const int maximum = length != 0 ? length : (Get32(in.data() + 8) < 3 ? 63 : 0xFFFF);
    // The word at 28 stays zero. When only the length is wanted, the limit depends on the
    // keyword's length: 63 for one of up to two characters, otherwise 65535.
    Put32(in.data() + 32, maximum);
    std::vector<uint8_t> reply;
    try {
        reply.resize(static_cast<size_t>(maximum) + 4);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int size = static_cast<int>(reply.size());
    r = Request(KvaIoCode(kFnVpd), in.data(), static_cast<int>(in.size()), reply.data(), &size);
    // Not found is passed on so that callers can tell a missing item from a failed read; other
    // errors become KVAPI_E_EEPROM_READ.
    if (r == KVAPI_E_NOT_FOUND)
        return r;
    if (KvapiFailed(r) || size < 4)
        return KVAPI_E_EEPROM_READ;
    const int32_t itemLength = Get32(reply.data());
    if (itemLength < 0)
        return KVAPI_E_EEPROM_READ;
    if (length == 0) {
        length = itemLength;
        return r;
    }
    // The reported length must fit both the caller's buffer and what was really returned after the
    // four-byte head, otherwise the copy would run past one of them.
    if (itemLength > length || itemLength > size - 4)
        return KVAPI_E_EEPROM_READ;
    if (itemLength > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(itemLength));
    length = itemLength;
    return r;
}

// Sends flags at byte 28, the length at 32 and the data from 36. Only the two lowest flag bits
// reach the driver.
KVAPI_RESULT KvaHal::VpdWrite(int section, const char* keyword, const char* data, int length, int flags, int port)
{
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    const KVAPI_RESULT r = VpdHeader(2, section, keyword, port, 8 + static_cast<size_t>(length), in);
    if (KvapiFailed(r))
        return r;
    // The driver has the two bits the other way round: flags 1 becomes 2, 2 becomes 1, and 0 and 3
    // stay.
    const int swapped = ((flags & 1) << 1) | ((flags >> 1) & 1);
    Put32(in.data() + 28, swapped);
    Put32(in.data() + 32, length);
    if (length > 0)
        std::memcpy(in.data() + 36, data, static_cast<size_t>(length));
    return RequestNoData(kFnVpd, in.data(), static_cast<int>(in.size()));
}

// Reads by position instead of by keyword. It needs section 0, and it must get the full length; a
// shorter reply is a driver error and copies nothing.
KVAPI_RESULT KvaHal::VpdReadRaw(int section, char* buffer, int start, int& length, int port)
{
    (void)port;
    if (section != 0 || !SizeArgsOk(buffer, length))
        return KVAPI_E_INVALID_ARG;
    const std::vector<uint8_t> in = Words({4, start, length});
    std::vector<uint8_t> reply;
    try {
        reply.resize(static_cast<size_t>(length) + 4);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int size = static_cast<int>(reply.size());
    const KVAPI_RESULT r = Request(KvaIoCode(kFnVpd), in.data(), 12, reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    if (size < 4 + length)
        return KVAPI_E_DEV_DRIVER;
    if (length > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(length));
    return r;
}

// Writes by position, with the data following the three words at byte 12. As in VpdReadRaw only
// section 0 is accepted and the port has no influence.
KVAPI_RESULT KvaHal::VpdWriteRaw(int section, const char* data, int start, int length, int port)
{
    (void)port;
    if (section != 0 || !SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    try {
        in = Words({5, start, length}, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    if (length > 0)
        std::memcpy(in.data() + 12, data, static_cast<size_t>(length));
    return RequestNoData(kFnVpd, in.data(), static_cast<int>(in.size()));
}

// --- properties and tables ---------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::Property(int function, const char* name, int port, int typeNumber, int subDevice, int w8,
                              int w12, int w16, uint8_t* reply, int& replySize)
{
    // Zeroing the frame supplies the end of the name and the bytes up to 76. The caller must have
    // checked the name length: the copy below has no limit of its own.
    uint8_t in[kPropertyRequestSize] = {};
    Put32(in, typeNumber);
    int sub = 0;
    // With type -1 the sub-device word stays 0. With an explicit type and sub-device -1 it is
    // looked up from the port, which costs a series of table requests.
    if (typeNumber != -1)
        sub = subDevice != -1 ? subDevice : GetSubDevice(typeNumber, port);
    Put32(in + 4, sub);
    Put32(in + 8, w8);
    Put32(in + 12, w12);
    Put32(in + 16, w16);
    Put32(in + 20, port);
    std::memcpy(in + kPropertyNameOffset, name, std::strlen(name));
    Put32(in + 76, kSdkMajor);
    Put32(in + 80, kSdkMinor);
    Put32(in + 84, kSdkBugfix);
    return Request(KvaIoCode(function), in, kPropertyRequestSize, reply, &replySize);
}

// Checks the name, sends the request and takes the 64-bit value from byte 8 of a 16-byte reply.
// The value is left alone on failure, and valueType has no effect.
KVAPI_RESULT KvaHal::GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                      int fwVersion, int fwVariant, int valueType, int64_t& value)
{
    (void)valueType;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Looking at no more than 50 characters is enough to reject a name that would not fit with its
    // NUL.
    if (strnlen(name, kMaxNameLen + 1) > static_cast<size_t>(kMaxNameLen))
        return KVAPI_E_BUF_TOO_SMALL;
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r =
        Property(kFnPropValue, name, port, typeNumber, subDevice, hwRevision, fwVersion, fwVariant, reply, size);
    if (KvapiFailed(r))
        return r;
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    value = Get64(reply + 8);
    return r;
}

KVAPI_RESULT KvaHal::GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                       int fwVersion, int fwVariant, char* text, int& length)
{
    if (name == nullptr || !SizeArgsOk(text, length))
        return KVAPI_E_INVALID_ARG;
    // The room is saved and the length cleared before the request, so an early failure reports
    // length 0 and not the buffer size.
    const int room = length;
    length = 0;
    if (strnlen(name, kMaxNameLen + 1) > static_cast<size_t>(kMaxNameLen))
        return KVAPI_E_BUF_TOO_SMALL;
    uint8_t reply[kPropertyStringReply] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r =
        Property(kFnPropString, name, port, typeNumber, subDevice, hwRevision, fwVersion, fwVariant, reply, size);
    if (KvapiFailed(r))
        return r;
    // The string must end inside what the driver returned.
    const auto* str = reinterpret_cast<const char*>(reply + 4);
    const size_t maxLen = size > 4 ? static_cast<size_t>(size - 4) : 0;
    const size_t len = strnlen(str, maxLen);
    // No NUL among the returned bytes means the string was cut. An empty reply ends here too,
    // since both lengths are then 0.
    if (len >= maxLen)
        return KVAPI_E_DEV_DRIVER;
    const int stringLength = static_cast<int>(len);
    // Set before the room check, so a caller with too small a buffer learns the length, not
    // counting the NUL, and can retry with one byte more.
    length = stringLength;
    // The NUL needs a byte as well: a string of 10 characters fits from a room of 11 on.
    if (room <= stringLength)
        return KVAPI_E_BUF_TOO_SMALL;
    std::memcpy(text, str, len + 1);
    return r;
}

KVAPI_RESULT KvaHal::GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                              const char* name, int maxRows, PropertyTableRow* rows, int& numRows)
{
    (void)hwRevision;
    (void)fwVersion;
    // Rows are read into the caller's array of maxRows. With maxRows 0 the array may be null, and
    // a table that has rows then answers KVAPI_E_BUF_TOO_SMALL with the count in numRows.
    if (name == nullptr || !SizeArgsOk(rows, maxRows))
        return KVAPI_E_INVALID_ARG;
    // Same limit as for properties, but an overlong name is reported as KVAPI_E_TOO_LONG here.
    if (strnlen(name, kMaxNameLen + 1) > static_cast<size_t>(kMaxNameLen))
        return KVAPI_E_TOO_LONG;
    uint8_t in[kTableRequestSize] = {};
    Put32(in, typeNumber);
    int sub = 0;
    if (typeNumber != -1)
        sub = subDevice != -1 ? subDevice : GetSubDevice(typeNumber, port);
    Put32(in + 4, sub);
    Put32(in + 16, value);
    Put32(in + 20, port);
    std::memcpy(in + kPropertyNameOffset, name, std::strlen(name));
    Put32(in + 76, maxRows);
    Put32(in + 80, kSdkMajor);
    Put32(in + 84, kSdkMinor);
    Put32(in + 88, kSdkBugfix);
    std::vector<uint8_t> reply;
    try {
        // Room for an 8-byte head and 16 bytes per row: the 16 rows of the port map need 264
        // bytes.
        reply.resize(static_cast<size_t>(maxRows) * 16 + 8);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int size = static_cast<int>(reply.size());
    const KVAPI_RESULT r = Request(KvaIoCode(kFnTable), in, kTableRequestSize, reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    const int32_t count = Get32(reply.data());
    if (count < 0)
        return KVAPI_E_DEV_DRIVER;
    // Reported before the limit check, so the caller knows how many rows to offer next time. Once
    // past that check, the count is small enough for the size computation below.
    numRows = count;
    if (count > maxRows)
        return KVAPI_E_BUF_TOO_SMALL;
    if (size < 8 + count * 16)
        return KVAPI_E_DEV_DRIVER;
    for (int i = 0; i < count; ++i) {
        for (int w = 0; w < 4; ++w)
            rows[i].m_Words[w] = Get32(reply.data() + 8 + i * 16 + w * 4);
    }
    return r;
}

KVAPI_RESULT KvaHal::GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map)
{
    // Adds one sub-device's rows to the map and keeps entries already there, which lets
    // GetSubDvcPortMapAll call it repeatedly with the same vector. Passing an explicit sub-device
    // also keeps GetTable from looking one up through this very method.
    PropertyTableRow rows[kPortMapRows];
    int count = 0;
    const KVAPI_RESULT r =
        GetTable(-1, typeNumber, subDevice, 0, 0, -1, "SUBDVC_PORT_MAP", kPortMapRows, rows, count);
    if (KvapiFailed(r))
        return r;
    // A port outside 1..256 would index before the map or grow it without bound: the whole reply is bad.
    for (int i = 0; i < count; ++i) {
        if (rows[i].m_Words[0] < 1 || rows[i].m_Words[0] > kMaxPortMapPort)
            return KVAPI_E_DEV_DRIVER;
    }
    for (int i = 0; i < count; ++i) {
        // Ports are numbered from 1 in the table and from 0 in the map. A first word of 3 fills
        // index 2 and grows the map to three entries if needed; a port named twice keeps the later
        // row.
        const auto index = static_cast<size_t>(rows[i].m_Words[0] - 1);
        if (map.size() <= index)
            map.resize(index + 1);
        map[index] = {rows[i].m_Words[0] - 1, rows[i].m_Words[2] - 1, subDevice};
    }
    return r;
}

// Asks for sub-devices 0, 1, 2 and so on until the driver finds none, which is the normal end and
// counts as success. The numbers must therefore be without gaps, since a missing one hides those
// after it.
KVAPI_RESULT KvaHal::GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map)
{
    for (int sub = 0;; ++sub) {
        const KVAPI_RESULT r = GetSubDvcPortMap(typeNumber, sub, map);
        if (r == KVAPI_E_NOT_FOUND)
            return KVAPI_OK;
        if (KvapiFailed(r))
            return r;
    }
}

// Uses the type number stored by Init, and adds to the vector without clearing it first.
KVAPI_RESULT KvaHal::GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map)
{
    return GetSubDvcPortMapAll(m_TypeNumber, map);
}

// --- IO configuration ----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::GetIoConfig(IoConfigItem* items, int count)
{
    // Items are filled in place: port and group go in, the decoded configuration comes out. If a
    // record cannot be decoded, the items before it have already been overwritten.
    if (!SizeArgsOk(items, count))
        return KVAPI_E_INVALID_ARG;
    if (count == 0)
        return KVAPI_OK;
    std::vector<uint8_t> in;
    std::vector<uint8_t> reply;
    try {
        in.assign(4 + static_cast<size_t>(count) * kIoConfigGetEntry, 0);
        reply.assign(static_cast<size_t>(count) * kIoConfigReplyEntry, 0);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    Put32(in.data(), count);
    for (int i = 0; i < count; ++i) {
        uint8_t* e = in.data() + 4 + i * kIoConfigGetEntry;
        // Items count ports from 1 and the driver from 0; SetIoConfig and the own-port test there
        // make the same step.
        Put32(e, items[i].m_Port - 1);
        const KVAPI_RESULT r = IoConfigTable::Instance().CodeToName(items[i].m_Group, reinterpret_cast<char*>(e + 4),
                                                                    kDrvIoConfigNameSize);
        if (KvapiFailed(r))
            return r;
    }
    int size = static_cast<int>(reply.size());
    KVAPI_RESULT r = Request(KvaIoCode(kFnGetIoConfig), in.data(), static_cast<int>(in.size()), reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    // All records must be present before the first one is decoded, so a short reply changes no
    // item.
    if (size < count * kIoConfigReplyEntry)
        return KVAPI_E_DEV_DRIVER;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = reply.data() + i * kIoConfigReplyEntry;
        const auto* value = reinterpret_cast<const char*>(e);
        const auto* subValue = reinterpret_cast<const char*>(e + kDrvIoConfigNameSize);
        // Both name fields are checked over their fixed size before IoConfigFromDrv receives them
        // as plain strings.
        if (KvapiFailed(r = CheckDrvName(value, kDrvIoConfigNameSize)) ||
            KvapiFailed(r = CheckDrvName(subValue, kDrvIoConfigNameSize)))
            return r;
        const int64_t params[2] = {Get64(e + 104), Get64(e + 112)};
        // The reply does not repeat the group, so its name is taken from the request, at byte 4 of
        // the matching entry.
        const char* group = reinterpret_cast<const char*>(in.data() + 4 + i * kIoConfigGetEntry + 4);
        if (KvapiFailed(r = IoConfigFromDrv(items[i].m_Port - 1, group, value, subValue, params, items[i])))
            return r;
    }
    return KVAPI_OK;
}

// Converts all items before anything is sent, so one that cannot be converted prevents the whole
// request. A count of 0 still sends the eight-byte head.
KVAPI_RESULT KvaHal::SetIoConfig(const IoConfigItem* items, int count)
{
    if (!SizeArgsOk(items, count))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    try {
        in.assign(8 + static_cast<size_t>(count) * sizeof(DrvIoConfig), 0);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    Put32(in.data(), count);
    for (int i = 0; i < count; ++i) {
        DrvIoConfig record;
        const KVAPI_RESULT r = IoConfigToDrv(items[i], record);
        if (KvapiFailed(r))
            return r;
        // Records start after eight bytes, of which only the first word, the count, is used; the
        // second stays zero.
        uint8_t* e = in.data() + 8 + i * sizeof(DrvIoConfig);
        std::memcpy(e, &record, sizeof(record));
        // The driver takes the own-port flag as a word.
        Put32(e + offsetof(DrvIoConfig, m_OwnPort), items[i].m_Port - 1 == m_Port ? 1 : 0);
    }
    return RequestNoData(kFnSetIoConfig, in.data(), static_cast<int>(in.size()));
}

// --- access and clocks ------------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::ExclusiveAccess(int command, int port)
{
    // Commands 1 and 2 act on this HAL's own port; the port argument counts for command 3 only.
    if (command < 1 || command > 3)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({1, command == 3 ? port : m_Port, command});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnPortCmd), in.data(), 12, nullptr, nullptr, &status);
    // Command 2 is exempt, so its failure is never reported as KVAPI_E_IN_USE.
    return ExclusiveRule(r, status, command == 2);
}

// Both outputs keep their values when the request fails.
KVAPI_RESULT KvaHal::GetExclusiveInfo(int& state, int& value)
{
    int32_t a = 0;
    int32_t b = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(kFnPortCmd), {2, m_Port}, a, b);
    if (KvapiSucceeded(r)) {
        state = a;
        value = b;
    }
    return r;
}

// The value goes before the source in the request. Source 2 is exempt from the in-use translation
// in the same way as command 2 of ExclusiveAccess.
KVAPI_RESULT KvaHal::SetClkSource(int source, int value)
{
    if (source < 1 || source > 4)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({0, value, source});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnClkSource), in.data(), 12, nullptr, nullptr, &status);
    return ExclusiveRule(r, status, source == 2);
}

// Three ways to the same control, chosen by kind: a register field, a register bit plus an I2C
// write, or a driver request. Only the first two need the mapped page.
KVAPI_RESULT KvaHal::SetClockControl(bool enable, int value, int kind)
{
    switch (kind) {
    case 1: {
        KVAPI_RESULT r = WriteRegisterField(64, 0x1, 0, enable ? 1 : 0);
        // Bits 8 to 17 take the value, so it must lie in 0 to 1023: WriteBlockField does not cut
        // it, and a larger one would reach the bits above.
        if (KvapiSucceeded(r))
            r = WriteRegisterField(64, 0x3FF00, 8, static_cast<uint32_t>(value));
        return r;
    }
    case 2: {
        KVAPI_RESULT r = WriteRegisterField(64, 0x1, 0, enable ? 1 : 0);
        if (KvapiFailed(r))
            return r;
        // The bit has already been written by this point, so if the lock cannot be had it stays
        // changed although an error is returned.
        if (KvapiFailed(r = I2CLockDevice(-1)))
            return r;
        // High byte first: 0x0123 goes out as 0x01, 0x23.
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        r = I2CWriteDevice(24, bytes, 2, -1);
        // Released whether or not the write succeeded; the write's result is what the caller gets.
        I2CUnlockDevice();
        return r;
    }
    case 4: {
        // Off is expressed as the value -1, so enabling with -1 would mean the same as disabling.
        const std::vector<uint8_t> in = Words({0, enable ? value : -1});
        return RequestNoData(kFnClockControl, in.data(), 8);
    }
    default:
        return KVAPI_E_NOT_SUPPORTED;
    }
}

KVAPI_RESULT KvaHal::SetFn3145Values(int v0, int v1, int v2, int v3, int v4, int v5)
{
    // The zeros at the start and the end are sent as part of the 40-byte frame; the six values
    // occupy bytes 8 to 31.
    const std::vector<uint8_t> in = Words({0, m_Port, v0, v1, v2, v3, v4, v5, 0, 0});
    return RequestNoData(kFn3145, in.data(), 40);
}

KVAPI_RESULT KvaHal::Reboot(int value)
{
    const std::vector<uint8_t> in = Words({value, 0});
    return RequestNoData(kFnReboot, in.data(), 8);
}

KVAPI_RESULT KvaHal::SetDriverMode(bool flag)
{
    const std::vector<uint8_t> in = Words({flag ? 1 : 0});
    return RequestNoData(kFnDriverMode, in.data(), 4);
}

KVAPI_RESULT KvaHal::GetFifoEmptyLevel(int& bytes)
{
    // A constant answer; neither the driver nor the card is asked.
    bytes = 204;
    return KVAPI_OK;
}

// --- network ports ----------------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::GetMacAddress(int port, MacAddress& mac)
{
    uint8_t reply[6] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPhy, KvaIoCode(kFnPhy), {1, port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 6)
        return KVAPI_E_DEV_DRIVER;
    std::memcpy(mac.m_Mac, reply, 6);
    return r;
}

// The reply has the speed code first and the enable flag second, the reverse of the order that
// SetIpPhySpeed sends. The code is translated by PhySpeedFromDrv.
KVAPI_RESULT KvaHal::GetIpPhySpeed(int port, bool& enabled, int& speed)
{
    int32_t code = 0;
    int32_t en = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(kFnPhy), {2, port}, code, en);
    if (KvapiSucceeded(r)) {
        speed = PhySpeedFromDrv(code);
        enabled = en != 0;
    }
    return r;
}

KVAPI_RESULT KvaHal::SetIpPhySpeed(int port, bool enable, int speed)
{
    return SubCmd(kFnPhy, KvaIoCode(kFnPhy), {3, port, enable ? 1 : 0, PhySpeedToDrv(speed)});
}

KVAPI_RESULT KvaHal::GetIpPhyFlag(int port, bool& flag)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnPhy), {4, port}, v);
    if (KvapiSucceeded(r))
        flag = v != 0;
    return r;
}

KVAPI_RESULT KvaHal::SetIpPhyFlag(int port, bool flag)
{
    return SubCmd(kFnPhy, KvaIoCode(kFnPhy), {5, port, flag ? 1 : 0, 0});
}

// Passes two values and returns one word; the result is untouched on failure.
KVAPI_RESULT KvaHal::IpPhyGet6(int a, int value, int& result)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnPhy), {6, a, value}, v);
    if (KvapiSucceeded(r))
        result = v;
    return r;
}

KVAPI_RESULT KvaHal::IpPhySet7(int a, int b, int c)
{
    return SubCmd(kFnPhy, KvaIoCode(kFnPhy), {7, a, b, c});
}

// The selector is translated by CodeMap1to20 before sending, and the answer is one 64-bit value
// instead of two separate words.
KVAPI_RESULT KvaHal::IpPhyGet8(int a, int code, int64_t& value)
{
    uint8_t reply[8] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPhy, KvaIoCode(kFnPhy), {8, a, CodeMap1to20(code)}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    value = Get64(reply);
    return r;
}

// Works on this HAL's own port, whereas the neighbouring flag calls take the port as an argument.
KVAPI_RESULT KvaHal::IpPhySetFlag9(bool flag)
{
    return SubCmd(kFnPhy, KvaIoCode(kFnPhy), {9, m_Port, flag ? 1 : 0});
}

KVAPI_RESULT KvaHal::IpTxGetVal1(int& id)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnIpTx), {1, m_Port}, v);
    if (KvapiSucceeded(r))
        id = v;
    return r;
}

KVAPI_RESULT KvaHal::IpTxSetVal2(int id, int mask)
{
    // Only bits 1, 2, 3 and 5 are let through; IpTxGet4 applies the same mask to what comes back,
    // so callers never see the others.
    return SubCmd(kFnIpTx, KvaIoCode(kFnIpTx), {2, m_Port, id, mask & 0x2E});
}

KVAPI_RESULT KvaHal::IpTxCmd3(int id)
{
    return SubCmd(kFnIpTx, KvaIoCode(kFnIpTx), {3, m_Port, id});
}

KVAPI_RESULT KvaHal::IpTxGet4(int id, int& status, int& latched)
{
    int32_t a = 0;
    int32_t b = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(kFnIpTx), {4, m_Port, id}, a, b);
    if (KvapiSucceeded(r)) {
        status = a & 0x2E;
        latched = b & 0x2E;
    }
    return r;
}

KVAPI_RESULT KvaHal::IpTxCmd5(int id)
{
    return SubCmd(kFnIpTx, KvaIoCode(kFnIpTx), {5, m_Port, id});
}

KVAPI_RESULT KvaHal::IpTxSet6(int id, int type)
{
    // Types other than 1, 2 and 3 have no driver code and end here, before anything is sent.
    const int code = MapTypeCode(type);
    if (code < 0)
        return KVAPI_E_INTERNAL;
    return SubCmd(kFnIpTx, KvaIoCode(kFnIpTx), {6, m_Port, id, code});
}

// The data follows the three words at byte 12; length 0 sends the head alone.
KVAPI_RESULT KvaHal::IpTxWriteData(const uint8_t* data, int length)
{
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    try {
        in = Words({8, m_Port, length}, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    if (length > 0)
        std::memcpy(in.data() + 12, data, static_cast<size_t>(length));
    return RequestNoData(kFnIpTx, in.data(), static_cast<int>(in.size()));
}

// The receive requests go out under kKvaCodeIpRx, a complete code, and not one built by KvaIoCode
// from a function number.
KVAPI_RESULT KvaHal::IpRxGet1(int& id)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(kKvaCodeIpRx, {1, m_Port}, v);
    if (KvapiSucceeded(r))
        id = v;
    return r;
}

KVAPI_RESULT KvaHal::IpRxSet2(int id, int mask)
{
    // The receive side knows bits 1 to 3 only; compared with the transmit mask 0x2E, bit 5 is
    // missing.
    return SubCmd(0, kKvaCodeIpRx, {2, m_Port, id, mask & 0xE});
}

KVAPI_RESULT KvaHal::IpRxCmd3(int id)
{
    return SubCmd(0, kKvaCodeIpRx, {3, m_Port, id});
}

KVAPI_RESULT KvaHal::IpRxGet4(int id, int& status, int& latched)
{
    int32_t a = 0;
    int32_t b = 0;
    const KVAPI_RESULT r = TwoWords(kKvaCodeIpRx, {4, m_Port, id}, a, b);
    if (KvapiSucceeded(r)) {
        status = a & 0xE;
        latched = b & 0xE;
    }
    return r;
}

KVAPI_RESULT KvaHal::IpRxCmd5(int id)
{
    return SubCmd(0, kKvaCodeIpRx, {5, m_Port, id});
}

KVAPI_RESULT KvaHal::IpRxSet6(int id, int type)
{
    // Here the type is sent as it is, so only the two values known to be valid are accepted,
    // instead of the mapping that IpTxSet6 uses.
    if (type != 0 && type != 1)
        return KVAPI_E_INTERNAL;
    return SubCmd(0, kKvaCodeIpRx, {6, m_Port, id, type});
}

KVAPI_RESULT KvaHal::IpRxGet7(int id, int& code, int& value)
{
    int32_t a = 0;
    int32_t b = 0;
    const KVAPI_RESULT r = TwoWords(kKvaCodeIpRx, {7, m_Port, id}, a, b);
    if (KvapiFailed(r))
        return r;
    // A code outside 0, 2 and 3 is rejected before the outputs are touched, so a caller never has
    // to handle another one.
    if (a != 0 && a != 2 && a != 3)
        return KVAPI_E_INTERNAL;
    code = a;
    value = b;
    return r;
}

KVAPI_RESULT KvaHal::IpRxGet8(int id, int& value)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(kKvaCodeIpRx, {8, m_Port, id}, v);
    if (KvapiSucceeded(r))
        value = v;
    return r;
}

// Packs the flags into one driver word in one of two forms. If bits 8 to 12 hold anything, they
// must be exactly 0x1100 and only bit 17 matters; otherwise the low five bits select a code and
// bits 24 and 25 add to it.
KVAPI_RESULT KvaHal::IpRxSetFlags(int id, int flags)
{
    int32_t word = 0;
    if ((flags & 0x1F00) != 0) {
        if ((flags & 0x1F00) != 0x1100)
            return KVAPI_E_NOT_SUPPORTED;
        // Moves bit 17 down to bit 12: flags 0x21100 gives 0x1000, flags 0x1100 gives 0.
        word = (flags >> 5) & 0x1000;
    } else {
        switch (flags & 0x1F) {
        case 17: word = 0; break;
        case 18: word = 1; break;
        case 19: word = 2; break;
        case 20: word = 3; break;
        case 23: word = 5; break;
        case 25: word = 7; break;
        default: return KVAPI_E_NOT_SUPPORTED;
        }
        // Bit 17 has a meaning only in the first form, so together with a low code it is refused.
        if ((flags & (1 << 17)) != 0)
            return KVAPI_E_NOT_SUPPORTED;
        // Bits 24 and 25 land in bits 3 and 4, above the three-bit code: flags 18 with bit 24 set
        // gives 1 + 8 = 9.
        if ((flags & (1 << 24)) != 0)
            word += 8;
        if ((flags & (1 << 25)) != 0)
            word += 16;
    }
    return SubCmd(0, kKvaCodeIpRx, {9, m_Port, id, word});
}

KVAPI_RESULT KvaHal::IpRxGetVals(int id, int v1, int v2, int v3, int v4, int v5)
{
    // Despite the name this only sends the five values; no reply is requested.
    return SubCmd(0, kKvaCodeIpRx, {15, m_Port, id, v1, v2, v3, v4, v5});
}

// Decodes five words. Protocol and video standard are translated from driver codes, the three
// numbers between them are copied, and other members of the structure are left alone.
KVAPI_RESULT KvaHal::IpRxGetStatus(int id, IpPars& pars)
{
    uint8_t reply[20] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(0, kKvaCodeIpRx, {17, m_Port, id}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 20)
        return KVAPI_E_DEV_DRIVER;
    pars.m_Protocol = CodeMap012(Get32(reply));
    pars.m_FecNumRows = Get32(reply + 4);
    pars.m_FecNumCols = Get32(reply + 8);
    pars.m_NumTpPerIp = Get32(reply + 12);
    pars.m_IpProfile.m_VidStd = DrvVidStdToVidStd(Get32(reply + 16));
    return r;
}

// --- registers ------------------------------------------------------------------------------------------------------

volatile uint32_t* KvaHal::Reg(volatile uint8_t* block, int offset) const
{
    // Gate for all register access by block: a missing block, a negative offset or one that is not
    // a multiple of four gives null. There is no upper limit, so the offset must lie inside the
    // mapping.
    if (block == nullptr || offset < 0 || (offset & 3) != 0)
        return nullptr;
    return reinterpret_cast<volatile uint32_t*>(block + offset);
}

KVAPI_RESULT KvaHal::ReadBlock(volatile uint8_t* block, int offset, uint32_t& value)
{
    volatile uint32_t* reg = Reg(block, offset);
    // Reg returns null for two reasons; testing the block again separates "no such block, or Init
    // not run" from a bad offset.
    if (reg == nullptr)
        return block == nullptr ? KVAPI_E_NOT_INITIALIZED : KVAPI_E_INVALID_ARG;
    // One aligned 32-bit access, as the bus makes it; acquire keeps the reference counter's
    // low/high/low reads in order against the card that writes them.
    value = __atomic_load_n(reg, __ATOMIC_ACQUIRE);
    // Runs after the access, so the hook sees the value the caller gets and cannot change it,
    // because it receives a copy and a pointer to const.
    if (m_ReadHook != nullptr)
        m_ReadHook(m_ReadHookCtx, reinterpret_cast<const volatile uint8_t*>(reg), value);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::WriteBlock(volatile uint8_t* block, int offset, uint32_t value)
{
    volatile uint32_t* reg = Reg(block, offset);
    if (reg == nullptr)
        return block == nullptr ? KVAPI_E_NOT_INITIALIZED : KVAPI_E_INVALID_ARG;
    // Release order keeps earlier memory writes ahead of this register write, so a buffer prepared
    // by the program is visible before the write that may start work on it.
    __atomic_store_n(reg, value, __ATOMIC_RELEASE);
    if (m_WriteHook != nullptr)
        m_WriteHook(m_WriteHookCtx, reinterpret_cast<const volatile uint8_t*>(reg), value);
    return KVAPI_OK;
}

// Returns the field shifted down to bit 0: register 0x00C40000 with mask 0xC0000 and shift 18
// gives 1.
KVAPI_RESULT KvaHal::ReadBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT r = ReadBlock(block, offset, reg);
    if (KvapiSucceeded(r))
        value = (reg & mask) >> shift;
    return r;
}

// Changes one field by reading the register and writing it back, so the other bits keep their
// values. The value must fit the field, since it is shifted but not masked. The two accesses are
// not locked, so writers of the same register have to be kept apart by the caller.
KVAPI_RESULT KvaHal::WriteBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT r = ReadBlock(block, offset, reg);
    if (KvapiFailed(r))
        return r;
    return WriteBlock(block, offset, (reg & ~mask) | (value << shift));
}

// Generates the four accessors of one block. They differ only in the block pointer, which is read
// at call time, so they fail cleanly before Init and after Close.
#define KVA_BLOCK_ACCESS(Name, block)                                                                         \
    KVAPI_RESULT KvaHal::Read##Name##Register(int offset, uint32_t& value)                                     \
    {                                                                                                         \
        return ReadBlock(block, offset, value);                                                               \
    }                                                                                                         \
    KVAPI_RESULT KvaHal::Read##Name##RegisterField(int offset, uint32_t mask, int shift, uint32_t& value)      \
    {                                                                                                         \
        return ReadBlockField(block, offset, mask, shift, value);                                             \
    }                                                                                                         \
    KVAPI_RESULT KvaHal::Write##Name##Register(int offset, uint32_t value)                                     \
    {                                                                                                         \
        return WriteBlock(block, offset, value);                                                              \
    }                                                                                                         \
    KVAPI_RESULT KvaHal::Write##Name##RegisterField(int offset, uint32_t mask, int shift, uint32_t value)      \
    {                                                                                                         \
        return WriteBlockField(block, offset, mask, shift, value);                                            \
    }

// The empty name yields ReadRegister, WriteRegister and their field forms, which work on the page
// from its base.
KVA_BLOCK_ACCESS(, m_Base)
KVA_BLOCK_ACCESS(Gps, m_Gps)
KVA_BLOCK_ACCESS(Mod, m_Mod)
KVA_BLOCK_ACCESS(Rf, m_Rf)
KVA_BLOCK_ACCESS(Rx, m_Rx)
KVA_BLOCK_ACCESS(Tx, m_Tx)

#undef KVA_BLOCK_ACCESS

// --- operations on the mapped page ---------------------------------------------------------------------------------

namespace {

constexpr int kFnReadDma = 3110;
constexpr int kFnWriteDma = 3111;
constexpr int kFnGenlockState = 3131;
constexpr int kFnFrame = 3127;
constexpr int kFn3136 = 3136;
constexpr int kFnPortModes = 3139;
constexpr int kFnMatrix = 3140;
constexpr int kFn3141 = 3141;
constexpr int kFn3142 = 3142;
// The exclusive lower bound for halving in Chunked: a chunk size at or below 2 MiB is not tried
// after a failure.
constexpr int kDmaChunkFloor = 0x200000;
constexpr int kFn3136Data = 256;
constexpr int kFn3139Data = 4096;
constexpr int kMaxPortListEntries = 32;
// Twenty bytes of words followed by up to 24 data bytes.
constexpr int kPortListEntrySize = 44;
constexpr int kPortListData = 24;
constexpr int kMaxPortModes = 8;

// Reduces any success code to KVAPI_OK for callers that compare with it, and leaves failures as
// they are.
KVAPI_RESULT Fold(KVAPI_RESULT r)
{
    return KvapiSucceeded(r) ? KVAPI_OK : r;
}

// Low word first, matching what Get64 reads back. The detour over unsigned types makes the shift
// well defined for negative values: -1 becomes two words of all ones.
void Put64(uint8_t* p, int64_t v)
{
    Put32(p, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
    Put32(p + 4, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)));
}

}  // namespace

// Both registers are read before either output is set, so the pair is never half updated.
KVAPI_RESULT KvaHal::GetGenRegPair24(int (&values)[2])
{
    uint32_t a = 0, b = 0;
    KVAPI_RESULT r = ReadBlock(m_Base, 24, a);
    if (KvapiSucceeded(r))
        r = ReadBlock(m_Base, 28, b);
    if (KvapiSucceeded(r)) {
        values[0] = static_cast<int>(a);
        values[1] = static_cast<int>(b);
    }
    return r;
}

// Register 24 goes first, and if that fails register 28 is not written. A reader in between can
// see the new first and the old second value.
KVAPI_RESULT KvaHal::SetGenRegPair24(int a, int b)
{
    const KVAPI_RESULT r = WriteBlock(m_Base, 24, static_cast<uint32_t>(a));
    return KvapiFailed(r) ? r : WriteBlock(m_Base, 28, static_cast<uint32_t>(b));
}

// Polls bit 0 of register 84 up to 501 times with a pause of 1 ms, so it gives up after roughly
// half a second. The bit is read once more after the last pause, before the timeout is reported.
KVAPI_RESULT KvaHal::WaitTxReady()
{
    for (int retry = 0;; ++retry) {
        uint32_t v = 0;
        const KVAPI_RESULT r = ReadBlock(m_Tx, 84, v);
        if (KvapiFailed(r))
            return r;
        if ((v & 1) != 0)
            return KVAPI_OK;
        if (retry == 500)
            return KVAPI_E_TIMEOUT;
        SleepMs(1);
    }
}

// Returns the kind itself when it is allowed and -1 when not. Type 3 without the flag allows 0, 2
// and 3; type 3 with the flag and type 12 allow 0 to 2.
int KvaHal::MapPacketSizeCode(int type, int kind, bool flag)
{
    if (type == 3 && !flag)
        return kind == 0 || kind == 2 || kind == 3 ? kind : -1;
    if ((type == 3 && flag) || type == 12)
        return kind >= 0 && kind <= 2 ? kind : -1;
    return -1;
}

// The busy bit normally clears within microseconds; past the first polls the wait sleeps, and a
// card that never clears it ends the wait instead of hanging its caller.
KVAPI_RESULT KvaHal::SpiWaitIdle()
{
    // The first 1000 polls run without sleeping, because a sleep of 1 ms per byte would dominate a
    // short SPI write. After that each poll costs 1 ms, up to kPollBoundMs.
    constexpr int kSpinPolls = 1000;
    int sleptMs = 0;
    for (int poll = 0;; ++poll) {
        uint32_t v = 0;
        const KVAPI_RESULT r = ReadBlock(m_Spi, 4, v);
        if (KvapiFailed(r))
            return r;
        if ((v & 1) == 0)
            return KVAPI_OK;
        if (poll < kSpinPolls)
            continue;
        if (sleptMs >= kPollBoundMs)
            return KVAPI_E_TIMEOUT;
        SleepMs(1);
        ++sleptMs;
    }
}

// Sends a five-bit address and then 1 to 4 value bytes through register 8. It returns once the
// last byte is written, not once it is sent, so whoever touches the block next must wait for idle
// first.
KVAPI_RESULT KvaHal::SpiWrite(int address, uint32_t value, int count)
{
    if (count < 1 || count > 4)
        return KVAPI_E_INVALID_ARG;
    KVAPI_RESULT r = SpiWaitIdle();
    if (KvapiFailed(r) || KvapiFailed(r = WriteBlockField(m_Spi, 8, 0xFF, 0, static_cast<uint32_t>(address) & 0x1F)))
        return r;
    for (int i = 0; i < count; ++i) {
        // Highest of the requested bytes first: value 0x1234 with count 2 sends 0x12, then 0x34.
        // Bytes above the count are not sent.
        const uint32_t byte = (value >> (8 * (count - 1 - i))) & 0xFF;
        if (KvapiFailed(r = SpiWaitIdle()) || KvapiFailed(r = WriteBlockField(m_Spi, 8, 0xFF, 0, byte)))
            return r;
    }
    return KVAPI_OK;
}

// Waits for a running transfer to finish before setting bit 3 of register 0, so the reset does not
// cut into it.
KVAPI_RESULT KvaHal::IfAdcSpiReset()
{
    const KVAPI_RESULT r = SpiWaitIdle();
    return KvapiFailed(r) ? r : WriteBlockField(m_Spi, 0, 0x8, 3, 1);
}

// Chooses the way of measuring by the fan type that Init read. An index outside the fan count is
// refused first, so a card without fans always gives KVAPI_E_INVALID_PORT.
KVAPI_RESULT KvaHal::GetFanSpeed(int fan, int& rpm)
{
    if (fan < 0 || fan >= m_FanCount)
        return KVAPI_E_INVALID_PORT;
    switch (m_FanType) {
    case 0: {
        if ((fan != 0 && fan != 1) || m_FanI2cAddr == 0)
            return KVAPI_E_INTERNAL;
        // The divider and the count come from two transfers, so the lock is held over both to keep
        // other bus users from getting in between.
        KVAPI_RESULT r = I2CLockDevice(100);
        if (KvapiFailed(r))
            return r;
        // Fan 0 has its divider in register 16 and its count in 32, fan 1 in 20 and 33.
        uint8_t reg = static_cast<uint8_t>(fan == 0 ? 16 : 20);
        uint8_t divider = 0, count = 0;
        r = I2CWriteReadDevice(m_FanI2cAddr, &reg, 1, m_FanI2cAddr, &divider, 1, -1);
        if (KvapiSucceeded(r)) {
            reg = static_cast<uint8_t>(32 + fan);
            r = I2CWriteReadDevice(m_FanI2cAddr, &reg, 1, m_FanI2cAddr, &count, 1, -1);
        }
        // Released before either result is examined, so no error path leaves the bus locked. A
        // transfer error takes precedence over an unlock error.
        const KVAPI_RESULT u = I2CUnlockDevice();
        if (KvapiFailed(r))
            return r;
        if (KvapiFailed(u))
            return u;
        // No pulses counted is no measurement, not a division by zero.
        if (count == 0)
            return KVAPI_E_DEVICE;
        // The low two bits of the first byte select the divider: with bits 01 and a count of 100
        // the speed is 2000 * 60 / 100 = 1200. A count of 255 is the top of the range and is
        // reported as standing still.
        static constexpr int kDividers[4] = {1000, 2000, 4000, 8000};
        rpm = count == 255 ? 0 : kDividers[divider & 3] * 60 / count;
        return KVAPI_OK;
    }
    case 1:
    case 2: {
        // These two types have one fan, controlled through registers at m_FanAddr; address 0 means
        // that Init did not find the property.
        if (fan != 0 || m_FanAddr == 0)
            return KVAPI_E_INTERNAL;
        const FanCtrlRegs regs(m_FanAddr, static_cast<IKvHal*>(this));
        return m_FanType == 1 ? regs.GetFanSpeed(rpm) : regs.GetFanSpeedRef24(rpm);
    }
    default:
        return KVAPI_E_NOT_SUPPORTED;
    }
}

KVAPI_RESULT KvaHal::GetTemperature(int sensor, int& value)
{
    if (sensor < 0 || sensor >= m_TempSensCount)
        return KVAPI_E_INVALID_PORT;
    // Only sensor type 0 is handled; the default of -1 for a missing property ends here as not
    // supported.
    if (m_TempSensType != 0)
        return KVAPI_E_NOT_SUPPORTED;
    if ((sensor != 0 && sensor != 1) || m_TempSensI2cAddr == 0)
        return KVAPI_E_INTERNAL;
    KVAPI_RESULT r = I2CLockDevice(100);
    if (KvapiFailed(r))
        return r;
    // The sensor index is itself the register number, 0 or 1.
    const uint8_t reg = static_cast<uint8_t>(sensor);
    uint8_t byte = 0;
    r = I2CWriteReadDevice(m_TempSensI2cAddr, &reg, 1, m_TempSensI2cAddr, &byte, 1, -1);
    // The bus is given back before the results are looked at, as in GetFanSpeed.
    const KVAPI_RESULT u = I2CUnlockDevice();
    if (KvapiFailed(r))
        return r;
    if (KvapiFailed(u))
        return u;
    value = byte;
    return KVAPI_OK;
}

// Combines a 32-bit low word and a 22-bit high part into a 54-bit count. The two cannot be read at
// once, so the low word is read before and after the high part.
KVAPI_RESULT KvaHal::GetRefClkCnt(int64_t& ticks)
{
    uint32_t low = 0, high = 0, low2 = 0;
    KVAPI_RESULT r = ReadBlock(m_Base, 12, low);
    if (KvapiFailed(r) || KvapiFailed(r = ReadBlockField(m_Base, 24, 0x3FFFFF, 0, high)) ||
        KvapiFailed(r = ReadBlock(m_Base, 12, low2)))
        return r;
    // A smaller second low word means the counter wrapped in between: 0xFFFFFFF0 followed by
    // 0x00000010. The high part may then be the old one and is read again to match low2.
    if (low2 < low && KvapiFailed(r = ReadBlockField(m_Base, 24, 0x3FFFFF, 0, high)))
        return r;
    ticks = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low2);
    return KVAPI_OK;
}

// The low word alone, so it wraps after 2^32 ticks and turns negative as an int from 0x80000000
// on. Differences should be taken unsigned.
KVAPI_RESULT KvaHal::GetRefClkCnt32(int& ticks)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Base, 12, v);
    if (KvapiSucceeded(r))
        ticks = static_cast<int>(v);
    return r;
}

// Lets a caller read the low counter word without a call. The pointer goes into the mapped page
// and is dead once Close has unmapped it.
KVAPI_RESULT KvaHal::GetRefClkCntAddress(const volatile uint32_t*& address)
{
    if (m_Base == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    address = Reg(m_Base, 12);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::GetFpgaStatus(int& status)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Base, 96, v);
    if (KvapiSucceeded(r))
        status = static_cast<int>(v);
    return r;
}

// --- transfers -----------------------------------------------------------------------------------------------------

// A chunked direct transfer. Every request asks for what is left, at most a chunk; a request moving
// nothing would make no progress and ends the transfer as a driver fault.
KVAPI_RESULT KvaHal::Chunked(int function, uint8_t* data, int size, int* moved)
{
    // Cleared before the checks, so a rejected call reports 0 bytes and not what the variable held
    // before.
    if (moved != nullptr)
        *moved = 0;
    if (size == 0)
        return KVAPI_OK;
    if (size < 0)
        return KVAPI_E_INVALID_SIZE;
    // An alignment of 0, which Init yields for property values below 8, must not be used as a
    // divisor.
    const int align = m_DmaAlignment > 0 ? m_DmaAlignment : 1;
    if (data == nullptr || reinterpret_cast<uintptr_t>(data) % static_cast<uintptr_t>(align) != 0)
        return KVAPI_E_INVALID_BUF;
    if (size % align != 0)
        return KVAPI_E_INVALID_SIZE;
    const std::vector<uint8_t> in = Words({m_Port});
    const uint32_t code = KvaIoCode(function, function == kFnReadDma ? 1 : 2);
    // Matrix cards get the whole size in the first request. Others start with the chunk size that
    // worked last time, if there is one and it is smaller than this transfer.
    int chunk = m_HasMatrix ? size : (m_DmaChunk > 0 && m_DmaChunk < size ? m_DmaChunk : size);
    for (;;) {
        int done = 0;
        KVAPI_RESULT r = KVAPI_OK;
        while (done < size) {
            int want = std::min(chunk, size - done);
            // Goes in as the room offered and comes back as the bytes moved. Less than asked is
            // fine, the loop continues from there.
            int got = want;
            r = Request(code, in.data(), 4, data + done, &got);
            if (KvapiFailed(r))
                break;
            if (got <= 0 || got > want)
                return KVAPI_E_DEV_DRIVER;
            done += got;
            if (moved != nullptr)
                *moved = done;
        }
        if (KvapiSucceeded(r)) {
            // Remembered so that the next large transfer starts at a size the system could serve,
            // instead of failing its way down again.
            if (chunk < size)
                m_DmaChunk = chunk;
            // For a matrix read the count is taken from register 52 of the DMA block, limited to
            // what was requested. If that register cannot be read, the count from the driver
            // stands.
            if (m_HasMatrix && moved != nullptr && function == kFnReadDma) {
                uint32_t v = 0;
                if (KvapiSucceeded(ReadBlock(m_Dma, 52, v)))
                    *moved = static_cast<int>(std::min<uint32_t>(v, static_cast<uint32_t>(done)));
            }
            return KVAPI_OK;
        }
        // Only lack of resources is worth a retry with smaller pieces; other errors, and any error
        // on a matrix card, are final.
        if (r != KVAPI_E_OUT_OF_RESOURCES || m_HasMatrix)
            return r;
        // A 16 MiB transfer is tried in pieces of 16, 8 and 4 MiB; the next half equals the floor
        // and ends it. Each retry starts again from the beginning of the buffer, so the reported
        // progress is reset as well.
        chunk /= 2;
        if (chunk <= kDmaChunkFloor)
            return KVAPI_E_OUT_OF_RESOURCES;
        if (moved != nullptr)
            *moved = 0;
    }
}

KVAPI_RESULT KvaHal::ReadDma(void* dst, int size, int* moved)
{
    return Chunked(kFnReadDma, static_cast<uint8_t*>(dst), size, moved);
}

KVAPI_RESULT KvaHal::Write(const void* buffer, int length, int* moved)
{
    // The driver only reads a write's data from the direct buffer.
    return Chunked(kFnWriteDma, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, moved);
}

// Waits until the FIFO holds all requested bytes, then reads them word by word from register 64.
// Nothing is written to the buffer before the wait has succeeded.
KVAPI_RESULT KvaHal::ReadRxFifoPio(void* dst, int count)
{
    if (count <= 0)
        return count == 0 ? KVAPI_OK : KVAPI_E_INVALID_SIZE;
    if (dst == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The pause doubles from 1 to 16 ms and then stays there, so short waits end quickly and long
    // ones poll rarely. The sum of the pauses is held against kPollBoundMs.
    int sleep = 1;
    int sleptMs = 0;
    for (;;) {
        uint32_t load = 0;
        const KVAPI_RESULT r = ReadBlock(m_Rx, 24, load);
        if (KvapiFailed(r))
            return r;
        if (load >= static_cast<uint32_t>(count))
            break;
        if (sleptMs >= kPollBoundMs)
            return KVAPI_E_TIMEOUT;
        SleepMs(sleep);
        sleptMs += sleep;
        sleep = std::min(sleep * 2, 16);
    }
    auto* out = static_cast<uint8_t*>(dst);
    // Rounds up to whole words: 10 bytes need 3 words, and the last one contributes 2 bytes.
    const int words = (count - 1) / 4 + 1;
    for (int i = 0; i < words; ++i) {
        uint32_t w = 0;
        const KVAPI_RESULT r = ReadBlock(m_Rx, 64, w);
        if (KvapiFailed(r))
            return r;
        uint8_t bytes[4];
        // Taking the bytes by shifts stores the lowest one first, whatever the byte order of the
        // host.
        for (int b = 0; b < 4; ++b)
            bytes[b] = static_cast<uint8_t>(w >> (8 * b));
        // The last word may be partial: only the bytes inside the caller's count are written.
        std::memcpy(out + 4 * i, bytes, static_cast<size_t>(std::min(4, count - 4 * i)));
    }
    return KVAPI_OK;
}

// Chooses between DMA, PIO and a mix. DMA alone is used if the card can transfer up to the last
// byte or the FIFO holds at least 40 bytes beyond the request; otherwise the last 40 bytes are
// fetched by PIO.
KVAPI_RESULT KvaHal::Read(void* buffer, int length, int* moved)
{
    constexpr int kPioTail = 40;
    if (moved != nullptr)
        *moved = 0;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    uint32_t load = 0;
    KVAPI_RESULT r = KVAPI_OK;
    if (!m_DmaToLastByte && KvapiFailed(r = ReadBlock(m_Rx, 24, load)))
        return r;
    // With length 1000, a level of 1040 allows DMA for everything, while 1039 gives 960 bytes by
    // DMA and 40 by PIO. The comparison is made in 64 bits so that the sum cannot overflow.
    if (m_DmaToLastByte || static_cast<int64_t>(load) >= static_cast<int64_t>(length) + kPioTail)
        return ReadDma(buffer, length, moved);
    // Too short for a DMA part: all of it by PIO.
    if (length <= kPioTail) {
        r = ReadRxFifoPio(buffer, length);
        if (KvapiSucceeded(r) && moved != nullptr)
            *moved = length;
        return r;
    }
    int dma = 0;
    // The shortened length and the buffer still have to meet the alignment that Chunked checks, so
    // with alignment 8 both length and length - 40 must be multiples of 8.
    if (KvapiFailed(r = ReadDma(buffer, length - kPioTail, &dma)))
        return r;
    // Runs after the DMA part, because both take from the same stream and the tail follows what
    // DMA delivered.
    if (KvapiFailed(r = ReadRxFifoPio(static_cast<uint8_t*>(buffer) + length - kPioTail, kPioTail)))
        return r;
    if (moved != nullptr)
        *moved = dma + kPioTail;
    return KVAPI_OK;
}

// --- type-number special cases -------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::ResetRx(int mode)
{
    // Which bit resets the receiver depends on type and firmware. Types 198 and 2976 use bit 23 of
    // receive register 4 for every mode, so they are tested before the mode.
    const int t = GetTypeNumber();
    if (t == 198 || t == 2976)
        return WriteBlockField(m_Rx, 4, 1u << 23, 23, 1);
    // With older firmware these types reset through bit 2 of register 0 on the common page: type
    // 191 does so with version 3, while version 4 uses bit 22 of the receive block.
    if (mode == 0 && (((t == 191 || t == 193) && m_InfoWord28 <= 3) || (t == 196 && m_InfoWord28 <= 0)))
        return WriteBlockField(m_Base, 0, 1u << 2, 2, 1);
    if (mode == 0)
        return WriteBlockField(m_Rx, 4, 1u << 22, 22, 1);
    if (mode == 1)
        return WriteBlockField(m_Rx, 4, 1u << 23, 23, 1);
    // Modes other than 0 and 1 are accepted and do nothing.
    return KVAPI_OK;
}

// The transmit counterpart: mode 1 sets bit 23 and mode 0 bit 22 of transmit register 4. Types 163
// and 166 use bit 2 of common register 0 instead, for mode 1 always and for mode 0 up to firmware
// 2 and 4.
KVAPI_RESULT KvaHal::ResetTx(int mode)
{
    const int t = GetTypeNumber();
    if (mode == 1)
        return t == 163 || t == 166 ? WriteBlockField(m_Base, 0, 1u << 2, 2, 1) : WriteBlockField(m_Tx, 4, 1u << 23, 23, 1);
    if (mode == 0)
        return (t == 163 && m_InfoWord28 <= 2) || (t == 166 && m_InfoWord28 <= 4)
                   ? WriteBlockField(m_Base, 0, 1u << 2, 2, 1)
                   : WriteBlockField(m_Tx, 4, 1u << 22, 22, 1);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::SetModPower(bool on)
{
    // Other types have nothing to switch and report success, so callers need not check the type.
    if (GetTypeNumber() != 2923)
        return KVAPI_OK;
    KVAPI_RESULT r = WriteBlockField(m_Base, 48, 1u << 4, 4, on ? 1 : 0);
    // Bit 5 is cleared for on and off alike, after bit 4 has taken the new state.
    if (KvapiSucceeded(r))
        r = WriteBlockField(m_Base, 48, 1u << 5, 5, 0);
    // The pause is made on failure too, so each call for this type takes at least about a
    // millisecond.
    SleepMs(1);
    return r;
}

// --- control block -------------------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::CtrlBlockSetup(int offset, int flags, int count)
{
    // Selects the block that the other CtrlBlock methods work on and writes mask and count. It
    // must come first: until then m_Ctrl is null and they answer KVAPI_E_NOT_INITIALIZED.
    if (m_Base == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    if ((flags & 0x1FF) == 0 || count <= 0)
        return KVAPI_E_INVALID_ARG;
    m_Ctrl = m_Base + (offset & 0xFFFF);
    uint32_t v = 0;
    KVAPI_RESULT r = ReadBlock(m_Ctrl, 4, v);
    if (KvapiFailed(r))
        return r;
    v &= ~0x1FF0000u;
    // The full mask is copied as nine ones. Otherwise bits 0 to 6 go to 16 to 22 and bit 8 to 24,
    // so 0x105 becomes 0x01050000; bit 7 is carried only as part of the full mask.
    if ((flags & 0x1FF) == 0x1FF)
        v |= 0x1FFu << 16;
    else
        v |= (static_cast<uint32_t>(flags) & 0x7F) << 16 | ((static_cast<uint32_t>(flags) >> 8) & 1) << 24;
    // Count and mask share the register and are written together; only the low eight bits of the
    // count have room.
    v = (v & ~0xFFu) | (static_cast<uint32_t>(count) & 0xFF);
    return WriteBlock(m_Ctrl, 4, v);
}

// Adds the reported bits to the caller's mask and never clears one, so results can be gathered
// over several calls; the caller has to start with a defined value.
KVAPI_RESULT KvaHal::CtrlBlockGetMask(int16_t& mask)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Ctrl, 8, v);
    if (KvapiFailed(r))
        return r;
    // Bit 9 tells whether there is a mask to report. Without it the call succeeds and leaves the
    // caller's mask as it was.
    if ((v & (1u << 9)) == 0)
        return KVAPI_OK;
    uint32_t m = 0;
    if (((v >> 16) & 0x1FF) == 0x1FF)
        m = 511;
    else
        m = ((v >> 16) & 0x7F) | (((v >> 24) & 1) << 8);
    // The reverse of the packing in CtrlBlockSetup: 0x01050000 yields 0x105 again.
    mask = static_cast<int16_t>(static_cast<uint16_t>(mask) | m);
    return KVAPI_OK;
}

// Sets bit 8 of register 4 and keeps mask and count, so CtrlBlockSetup must have written those
// before. CtrlBlockWaitBusy then watches bit 8 of register 8.
KVAPI_RESULT KvaHal::CtrlBlockStart()
{
    return WriteBlockField(m_Ctrl, 4, 1u << 8, 8, 1);
}

KVAPI_RESULT KvaHal::CtrlBlockSetReg4Bit9()
{
    return WriteBlockField(m_Ctrl, 4, 1u << 9, 9, 1);
}

// The first poll comes before any pause, so an idle block returns at once even with timeout 0. A
// timeout of -1 waits without limit.
KVAPI_RESULT KvaHal::CtrlBlockWaitBusy(int timeoutMs)
{
    int slept = 0;
    for (;;) {
        uint32_t v = 0;
        const KVAPI_RESULT r = ReadBlock(m_Ctrl, 8, v);
        if (KvapiFailed(r))
            return r;
        if ((v & (1u << 8)) == 0)
            return KVAPI_OK;
        // Time advances in steps of 100 ms: a timeout of 250 polls at 0, 100, 200 and 300 ms and
        // then gives up.
        if (timeoutMs != -1 && slept >= timeoutMs)
            return KVAPI_E_TIMEOUT;
        SleepMs(100);
        slept += 100;
    }
}

// --- IKvaHal -------------------------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::ConvertDmaPars(const FrameBufDmaPars& pars, KvaDmaForm& form)
{
    // Indexed by region: regions 3 and 4 become kinds 4 and 7, regions 5 and 6 become 3 and 5. The
    // range check below protects this table.
    static constexpr int kKinds[7] = {0, 1, 2, 4, 7, 3, 5};
    if (pars.m_Region < 0 || pars.m_Region > 6)
        return KVAPI_E_INTERNAL;
    int width = 0;
    switch (pars.m_DataFormat) {
    case 32: width = 0; break;
    case 64: width = 1; break;
    case 128: width = 2; break;
    case 256: width = 3; break;
    default: return KVAPI_E_INTERNAL;
    }
    KvaDmaForm f;
    // Built in a local form and copied out at the end, so the caller's form is unchanged when a
    // later check fails.
    Put64(f.m_Bytes, pars.GetFrame());
    Put32(f.m_Bytes + 8, pars.m_StartLine);
    Put32(f.m_Bytes + 12, pars.m_NumLines);
    Put32(f.m_Bytes + 16, kKinds[pars.m_Region]);
    // Raw regions need no picture format. Their form ends after the kind, and the selectors are
    // neither checked nor sent, but the data format above must still be a valid one.
    if (pars.m_Region == 5 || pars.m_Region == 6) {
        form = f;
        return KVAPI_OK;
    }
    Put32(f.m_Bytes + 20, width);
    if (pars.m_Sel1 < 0 || pars.m_Sel1 > 4 || pars.m_Sel2 < 1 || pars.m_Sel2 > 3 || pars.m_Sel3 < 0 ||
        pars.m_Sel3 > 4)
        return KVAPI_E_INTERNAL;
    static constexpr int kSel3[5] = {0, 2, 1, 6, 5};
    // Selector 4 is expressed as a flag of its own with the value word at 0; selectors 0 to 3
    // clear the flag and go into the value word.
    Put32(f.m_Bytes + 24, pars.m_Sel1 == 4 ? 1 : 0);
    Put32(f.m_Bytes + 28, pars.m_Sel1 == 4 ? 0 : pars.m_Sel1);
    // The caller counts this selector from 1 to 3, the driver from 0 to 2.
    Put32(f.m_Bytes + 32, pars.m_Sel2 - 1);
    Put32(f.m_Bytes + 36, kSel3[pars.m_Sel3]);
    Put32(f.m_Bytes + 40, pars.m_Sel4);
    form = f;
    return KVAPI_OK;
}

// A receive-block field whose one code outside the table is an internal fault; the output stays.
KVAPI_RESULT KvaHal::ReadRxCoded(int offset, uint32_t mask, int shift, uint32_t bad, int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rx, offset, mask, shift, v);
    if (KvapiFailed(r))
        return r;
    // The caller names the one invalid code: GetRxField25 passes 1, GetRxField15 passes 3.
    if (v == bad)
        return KVAPI_E_INTERNAL;
    value = static_cast<int>(v);
    return r;
}

// Common part of the queries that differ only in their sub-command and return one word for this
// HAL's port.
KVAPI_RESULT KvaHal::FrameWord(int sub, int& value)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnFrame), {sub, m_Port}, v);
    if (KvapiSucceeded(r))
        value = v;
    return r;
}

KVAPI_RESULT KvaHal::FrameReq(std::initializer_list<int32_t> words, void* out, int* outSize)
{
    return SubCmd(kFnFrame, KvaIoCode(kFnFrame), words, out, outSize);
}

KVAPI_RESULT KvaHal::ClearReg1280()
{
    uint32_t v = 0;
    (void)ReadBlock(m_Base, 1280, v);
    // The value and result of the read before are dropped; only the write decides what is
    // returned.
    return Fold(WriteBlock(m_Base, 1280, 0));
}

KVAPI_RESULT KvaHal::GetGenlockState(int& state, int& vidStd)
{
    uint8_t reply[8] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = Request(KvaIoCode(kFnGenlockState), nullptr, 0, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    const int s = Get32(reply);
    // Driver states 2 and 3 are passed on and everything else counts as 1, so callers meet just
    // three values.
    state = s == 2 || s == 3 ? s : 1;
    vidStd = DrvVidStdToVidStd(Get32(reply + 4));
    return r;
}

// Checks the mode before it fills the structure, so an unknown mode leaves the caller's
// configuration complete and unchanged.
KVAPI_RESULT KvaHal::GetGenlockConfig(int port, KvaGenlockConfig& config)
{
    uint8_t reply[24] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPortCmd, KvaIoCode(kFnPortCmd), {4, port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 24)
        return KVAPI_E_DEV_DRIVER;
    const int mode = Get32(reply + 4);
    if (mode < 0 || mode > 2)
        return KVAPI_E_INTERNAL;
    config.m_Word0 = Get32(reply);
    config.m_Mode = mode;
    config.m_VidStd = DrvVidStdToVidStd(Get32(reply + 8));
    config.m_VidStd2 = DrvVidStdToVidStd(Get32(reply + 12));
    config.m_Word16 = Get32(reply + 16);
    config.m_PortMask = Get32(reply + 20);
    return r;
}

KVAPI_RESULT KvaHal::SetGenlockConfig(int port, const KvaGenlockConfig& config)
{
    // Accepts the same modes 0 to 2 as the getter, so a configuration that was read can be written
    // back.
    if (config.m_Mode < 0 || config.m_Mode > 2)
        return KVAPI_E_INTERNAL;
    return SubCmd(kFnPortCmd, KvaIoCode(kFnPortCmd),
                  {5, port, config.m_Word0, config.m_Mode, VidStdToDrvVidStd(config.m_VidStd),
                   VidStdToDrvVidStd(config.m_VidStd2), config.m_Word16, config.m_PortMask});
}

namespace {

// A reply {int32 length, data}: the length must lie within what the caller has room for and what
// the driver returned.
KVAPI_RESULT TakeLengthReply(const std::vector<uint8_t>& reply, int got, uint8_t* out, int& outLength)
{
    // On entry outLength is the caller's room and on return the data length. Both limits are
    // tested before the copy: with room 100 and 54 bytes received, a length of 50 passes and 51
    // does not.
    if (got < 4)
        return KVAPI_E_DEV_DRIVER;
    const int length = Get32(reply.data());
    if (length < 0 || length > outLength || length > got - 4)
        return KVAPI_E_DEV_DRIVER;
    if (length > 0)
        std::memcpy(out, reply.data() + 4, static_cast<size_t>(length));
    outLength = length;
    return KVAPI_OK;
}

}  // namespace

// Sends data behind five words, from byte 20, and receives up to outLength bytes. The driver is
// told the room as well, and TakeLengthReply checks that it was respected.
KVAPI_RESULT KvaHal::DriverCommand(const uint8_t* data, int length, uint8_t* out, int& outLength, int value)
{
    if (!SizeArgsOk(data, length) || !SizeArgsOk(out, outLength))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in, reply;
    try {
        in = Words({0, m_Port, length, outLength, value}, static_cast<size_t>(length));
        reply.assign(static_cast<size_t>(outLength) + 4, 0);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    if (length > 0)
        std::memcpy(in.data() + 20, data, static_cast<size_t>(length));
    int got = static_cast<int>(reply.size());
    const KVAPI_RESULT r = Request(KvaIoCode(kFn3141), in.data(), static_cast<int>(in.size()), reply.data(), &got);
    if (KvapiFailed(r))
        return r;
    return TakeLengthReply(reply, got, out, outLength);
}

// Like DriverCommand but without data to send, and with a free first argument where the other
// sends the stored port. Length goes in as room and comes out as the amount received.
KVAPI_RESULT KvaHal::DriverRead3141(int a, uint8_t* out, int& length, int value)
{
    if (!SizeArgsOk(out, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> reply;
    try {
        reply.assign(static_cast<size_t>(length) + 4, 0);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int got = static_cast<int>(reply.size());
    const KVAPI_RESULT r = SubCmd(kFn3141, KvaIoCode(kFn3141), {1, a, length, value}, reply.data(), &got);
    if (KvapiFailed(r))
        return r;
    return TakeLengthReply(reply, got, out, length);
}

// The four outputs are set together after the size check, or not at all.
KVAPI_RESULT KvaHal::GetFn3141Values(int& a, int& b, int& c, int& d)
{
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFn3141, KvaIoCode(kFn3141), {2, m_Port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    a = Get32(reply);
    b = Get32(reply + 4);
    c = Get32(reply + 8);
    d = Get32(reply + 12);
    return r;
}

KVAPI_RESULT KvaHal::Fn3141Cmd3(int port)
{
    return Fold(SubCmd(kFn3141, KvaIoCode(kFn3141), {3, port}));
}

KVAPI_RESULT KvaHal::Fn3141Cmd3Own()
{
    return Fn3141Cmd3(m_Port);
}

// Translates the driver's video and link codes but returns the payload identifier and the third
// word as received.
KVAPI_RESULT KvaHal::DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd)
{
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPortCmd, KvaIoCode(kFnPortCmd), {6, port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    vidStd = DrvVidStdToVidStd(Get32(reply));
    payloadId = Get32(reply + 4);
    value = Get32(reply + 8);
    linkStd = LinkStdFromDrv(Get32(reply + 12));
    return r;
}

KVAPI_RESULT KvaHal::GetDmaStatus(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Dma, 52, v);
    if (KvapiSucceeded(r))
        value = static_cast<int>(v);
    return r;
}

KVAPI_RESULT KvaHal::MatrixExclusiveAccess(int command, int port)
{
    // Same commands as ExclusiveAccess, but with function 3140 and without an exempt one: command
    // 2 can report KVAPI_E_IN_USE too.
    if (command < 1 || command > 3)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({0, command == 3 ? port : m_Port, command});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnMatrix), in.data(), static_cast<int>(in.size()), nullptr, nullptr, &status);
    return ExclusiveRule(r, status, false);
}

KVAPI_RESULT KvaHal::GetMatrixVidStd(int& vidStd)
{
    int32_t code = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnMatrix), {3, m_Port}, code);
    if (KvapiSucceeded(r))
        vidStd = DrvVidStdToVidStd(code);
    return r;
}

KVAPI_RESULT KvaHal::SetMatrixVidStd(int vidStd)
{
    return Fold(SubCmd(kFnMatrix, KvaIoCode(kFnMatrix), {4, m_Port, VidStdToDrvVidStd(vidStd)}));
}

KVAPI_RESULT KvaHal::GetMatrixState(int& state)
{
    int32_t v = 0;
    const KVAPI_RESULT r = OneWord(KvaIoCode(kFnMatrix), {1, m_Port}, v);
    if (KvapiSucceeded(r))
        state = v;
    return r;
}

KVAPI_RESULT KvaHal::SetMatrixState(int state)
{
    return Fold(SubCmd(kFnMatrix, KvaIoCode(kFnMatrix), {2, m_Port, state}));
}

// The reply is a count, eight words that are skipped, and eight mode words from byte 36, so it
// must be all 68 bytes long even when the count is small.
KVAPI_RESULT KvaHal::GetPortModes(int port, std::vector<int>& modes)
{
    uint8_t reply[68] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPortModes, KvaIoCode(kFnPortModes), {3, port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    const int count = size >= 4 ? Get32(reply) : -1;
    if (size < 68 || count < 0 || count > kMaxPortModes)
        return KVAPI_E_DEV_DRIVER;
    modes.clear();
    for (int i = 0; i < count; ++i) {
        const int m = Get32(reply + 36 + 4 * i);
        // Only 1 and 2 are kept, other codes become 0; SetPortModes limits its values in the same
        // way.
        modes.push_back(m == 1 || m == 2 ? m : 0);
    }
    return r;
}

KVAPI_RESULT KvaHal::SetPortModes(int port, const std::vector<int>& modes)
{
    if (modes.size() > static_cast<size_t>(kMaxPortModes))
        return KVAPI_E_INVALID_ARG;
    // Twelve bytes of head and two tables of eight words: indexes from byte 12, modes from byte
    // 44. Unused places stay zero.
    std::vector<uint8_t> in = Words({4, port, static_cast<int32_t>(modes.size())}, 64);
    for (size_t i = 0; i < modes.size(); ++i) {
        Put32(in.data() + 12 + 4 * i, static_cast<int32_t>(i));
        Put32(in.data() + 44 + 4 * i, modes[i] == 1 || modes[i] == 2 ? modes[i] : 0);
    }
    return Request(KvaIoCode(kFnPortModes), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

// Decodes into a local list and hands it over at the end, so a bad entry leaves the caller's list
// as it was.
KVAPI_RESULT KvaHal::GetPortList(int port, std::vector<KvaPortListEntry>& entries)
{
    std::vector<uint8_t> reply(4 + kMaxPortListEntries * kPortListEntrySize, 0);
    int size = static_cast<int>(reply.size());
    const KVAPI_RESULT r = SubCmd(kFnPortCmd, KvaIoCode(kFnPortCmd), {9, port}, reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    const int count = size >= 4 ? Get32(reply.data()) : -1;
    // The count is limited first, which keeps the size computation small: 32 entries need 4 + 32 *
    // 44 = 1412 bytes.
    if (count < 0 || count > kMaxPortListEntries || size < 4 + count * kPortListEntrySize)
        return KVAPI_E_DEV_DRIVER;
    std::vector<KvaPortListEntry> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = reply.data() + 4 + i * kPortListEntrySize;
        KvaPortListEntry& out = list[static_cast<size_t>(i)];
        out.m_A = Get32(e);
        out.m_B = Get32(e + 4) != 0;
        out.m_C = Get32(e + 8);
        const int state = Get32(e + 12);
        // The driver's -1 becomes 3, while 1 and 2 stay and the rest is 0.
        out.m_State = state == -1 ? 3 : state == 1 || state == 2 ? state : 0;
        out.m_Length = Get32(e + 16);
        // The length decides how much is copied into a fixed array of the entry, so it must not
        // exceed the 24 bytes the record has.
        if (out.m_Length < 0 || out.m_Length > kPortListData)
            return KVAPI_E_DEV_DRIVER;
        std::memcpy(out.m_Data, e + 20, static_cast<size_t>(out.m_Length));
    }
    entries = std::move(list);
    return r;
}

KVAPI_RESULT KvaHal::GetPortStatus(int port, KvaPortStatus& status)
{
    uint8_t reply[24] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFnPortCmd, KvaIoCode(kFnPortCmd), {8, port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    // The full 24 bytes are required although the word at 12 is not handed on.
    if (size < 24)
        return KVAPI_E_DEV_DRIVER;
    status.m_LastDmaUs = Get64(reply);
    status.m_Flags = Get32(reply + 8);
    status.m_Word16 = Get32(reply + 16);
    status.m_Word20 = Get32(reply + 20);
    return r;
}

KVAPI_RESULT KvaHal::WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c, int64_t& value,
                                        int& d)
{
    std::vector<uint8_t> in = Words({25, port, 0, 0, timeoutMs, 0});
    // Fills the two zero words at bytes 8 to 15 with the 64-bit input. The same argument receives
    // a new value from the reply, so a caller can pass it back on the next wait.
    Put64(in.data() + 8, value);
    uint8_t reply[40] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = Request(KvaIoCode(kFnFrame), in.data(), static_cast<int>(in.size()), reply, &size);
    if (KvapiFailed(r))
        return r;
    // The buffer offers 40 bytes, but the last word used ends at 36, so that is the minimum.
    if (size < 36)
        return KVAPI_E_DEV_DRIVER;
    a = Get64(reply);
    b = Get64(reply + 8);
    c = Get64(reply + 16);
    value = Get64(reply + 24);
    d = Get32(reply + 32);
    return r;
}

KVAPI_RESULT KvaHal::GetLastFrame(int port, int64_t& frame, int timeoutMs)
{
    uint8_t reply[8] = {};
    int size = sizeof(reply);
    // The two -1 words together form a 64-bit -1 at byte 8.
    const KVAPI_RESULT r = FrameReq({1, port, -1, -1, timeoutMs, 0}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    frame = Get64(reply);
    return r;
}

KVAPI_RESULT KvaHal::SetRxField18(int value)
{
    // Code 1 is refused for this two-bit field here; SetRxField18Bool writes the same field and
    // allows 0 and 1 instead.
    if (value != 0 && value != 2 && value != 3)
        return KVAPI_E_INVALID_MODE;
    return WriteBlockField(m_Rx, 0, 0xC0000, 18, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::SetRxField18Bool(int value)
{
    if (value != 0 && value != 1)
        return KVAPI_E_INVALID_MODE;
    return WriteBlockField(m_Rx, 0, 0xC0000, 18, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::FrameCmd14(int value)
{
    // Values other than 0 and 1 are sent as 0 without an error. FrameCmd14Mode uses the same
    // sub-command and can also send 3.
    return Fold(FrameReq({14, m_Port, value == 0 || value == 1 ? value : 0}));
}

KVAPI_RESULT KvaHal::GetRxBit27(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rx, 8, 0x8000000, 27, v);
    if (KvapiSucceeded(r))
        value = v != 0 ? 1 : 0;
    return r;
}

KVAPI_RESULT KvaHal::GetRxField25(int& value)
{
    return ReadRxCoded(8, 0x6000000, 25, 1, value);
}

KVAPI_RESULT KvaHal::FrameCmd14Mode(int mode)
{
    // Modes 1, 2 and 3 become 0, 1 and 3; an unknown mode is treated like mode 1.
    const int code = mode == 1 ? 0 : mode == 2 ? 1 : mode == 3 ? 3 : 0;
    return Fold(FrameReq({14, m_Port, code}));
}

KVAPI_RESULT KvaHal::GetFrameValue10(int& value)
{
    return FrameWord(10, value);
}

KVAPI_RESULT KvaHal::GetFrameValue11(int& value)
{
    return FrameWord(11, value);
}

KVAPI_RESULT KvaHal::GetFrameValue12(int& value)
{
    return FrameWord(12, value);
}

KVAPI_RESULT KvaHal::FrameCmd13(int value)
{
    return FrameReq({13, m_Port, value});
}

namespace {

// Finishes a register getter: the value is handed over only on success, so the caller's variable
// survives a failure.
KVAPI_RESULT ReadBits(KVAPI_RESULT r, uint32_t v, int& out)
{
    if (KvapiSucceeded(r))
        out = static_cast<int>(v);
    return r;
}

}  // namespace

KVAPI_RESULT KvaHal::GetGenReg0Low(int& value)
{
    // The read must take place before v is passed by value to ReadBits. Argument evaluation order
    // is unspecified, so keep this in mind when changing the getters of this form.
    uint32_t v = 0;
    return ReadBits(ReadBlockField(m_Base, 0, 0xF, 0, v), v, value);
}

KVAPI_RESULT KvaHal::SetGenReg0Low(int value)
{
    return WriteBlockField(m_Base, 0, 0xF, 0, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::SetGenReg0Bit4(bool flag)
{
    return WriteBlockField(m_Base, 0, 0x10, 4, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::SetGenReg4Bit0()
{
    return WriteBlockField(m_Base, 4, 1, 0, 1);
}

namespace {

// Register 12's mode bits: 5 stops (bit 0 := 0); otherwise the mode's bits, then bit 0 := 1.
template <typename FieldWrite>
KVAPI_RESULT Reg12Mode(int mode, FieldWrite write)
{
    if (mode == 5)
        return write(1u, 0, 0u);
    // The bits are written one by one and bit 0 last, so the new mode is complete before it is
    // switched on. Mode 3 ends with bits 2, 1 and 0 set, mode 4 with bits 3 and 0.
    KVAPI_RESULT r = write(1u << 2, 2, mode == 2 || mode == 3 ? 1u : 0u);
    if (KvapiSucceeded(r))
        r = write(1u << 1, 1, mode == 1 || mode == 3 ? 1u : 0u);
    if (KvapiSucceeded(r))
        r = write(1u << 3, 3, mode == 4 ? 1u : 0u);
    if (KvapiSucceeded(r))
        r = write(1u, 0, 1u);
    return r;
}

}  // namespace

// Reg12Mode only knows the sequence; the lambda decides the block. SetRxReg12Mode runs the same
// sequence on the receive block.
KVAPI_RESULT KvaHal::SetGenReg12Mode(int mode)
{
    return Reg12Mode(mode, [this](uint32_t mask, int shift, uint32_t v) { return WriteBlockField(m_Base, 12, mask, shift, v); });
}

KVAPI_RESULT KvaHal::SetGenReg8()
{
    // A write of the whole register, not of a field: the upper half is written as zero.
    return WriteBlock(m_Base, 8, 0xFFFF);
}

KVAPI_RESULT KvaHal::GetGenReg8Low(int& value)
{
    uint32_t v = 0;
    return ReadBits(ReadBlockField(m_Base, 8, 0xFFFF, 0, v), v, value);
}

KVAPI_RESULT KvaHal::GetGenReg16Pair(int (&values)[2])
{
    uint32_t a = 0, b = 0;
    KVAPI_RESULT r = ReadBlock(m_Base, 16, a);
    if (KvapiSucceeded(r) && KvapiSucceeded(r = ReadBlock(m_Base, 20, b))) {
        values[0] = static_cast<int>(a);
        values[1] = static_cast<int>(b);
    }
    return r;
}

KVAPI_RESULT KvaHal::GetRxBit0(int& value)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlockField(m_Rx, 0, 1, 0, v);
    // A set bit is reported as 1 and a clear one as 2, never 0. SetRxBit0 fits this, since it sets
    // the bit for 1 and clears it for other values.
    if (KvapiSucceeded(r))
        value = v != 0 ? 1 : 2;
    return r;
}

KVAPI_RESULT KvaHal::SetRxBit0(int value)
{
    return WriteBlockField(m_Rx, 0, 1, 0, value == 1 ? 1 : 0);
}

KVAPI_RESULT KvaHal::SetRxBit1(bool flag)
{
    return WriteBlockField(m_Rx, 0, 1u << 1, 1, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::SetRxBit2(bool flag)
{
    return WriteBlockField(m_Rx, 0, 1u << 2, 2, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::SetRxBit3(bool flag)
{
    return WriteBlockField(m_Rx, 0, 1u << 3, 3, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::GetRxField4(int& value)
{
    uint32_t v = 0;
    return ReadBits(ReadBlockField(m_Rx, 0, 0xF0, 4, v), v, value);
}

KVAPI_RESULT KvaHal::SetRxReg12Mode(int mode)
{
    return Reg12Mode(mode, [this](uint32_t mask, int shift, uint32_t v) { return WriteBlockField(m_Rx, 12, mask, shift, v); });
}

KVAPI_RESULT KvaHal::GetRxBit10(int& value)
{
    uint32_t v = 0;
    return ReadBits(ReadBlockField(m_Rx, 8, 1u << 10, 10, v), v, value);
}

KVAPI_RESULT KvaHal::GetRxBit9(int& value)
{
    uint32_t v = 0;
    return ReadBits(ReadBlockField(m_Rx, 8, 1u << 9, 9, v), v, value);
}

KVAPI_RESULT KvaHal::GetRxReg124(int& value)
{
    uint32_t v = 0, dropped = 0;
    KVAPI_RESULT r = ReadBlock(m_Rx, 124, v);
    if (KvapiFailed(r))
        return r;
    // The value is delivered before the second read, whose value and result are both dropped.
    value = static_cast<int>(v);
    (void)ReadBlockField(m_Rx, 8, 0x6000000, 25, dropped);
    return r;
}

KVAPI_RESULT KvaHal::GetRxField15(int& value)
{
    return ReadRxCoded(0, 0x18000, 15, 3, value);
}

KVAPI_RESULT KvaHal::SetRxField15(int value)
{
    // Three of the four codes can be written; 3 is the one that GetRxField15 treats as an internal
    // fault.
    if (value < 0 || value > 2)
        return KVAPI_E_INTERNAL;
    return WriteBlockField(m_Rx, 0, 0x18000, 15, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::ClearRxReg4Bit0()
{
    return WriteBlockField(m_Rx, 4, 1, 0, 0);
}

KVAPI_RESULT KvaHal::ClearRxReg4Bit1()
{
    return WriteBlockField(m_Rx, 4, 2, 1, 0);
}

namespace {

struct VidStdFlagCode {
    int m_Flag;
    uint32_t m_Field;
};
// Pairs a low flag code with the three-bit field at bits 21 to 23 and serves both directions.
// Field values 4, 5 and 6 have no entry and are answered with KVAPI_E_INVALID_MODE.
constexpr VidStdFlagCode kVidStdFlagCodes[] = {{17, 0}, {18, 1}, {19, 2}, {20, 3}, {25, 7}};

}  // namespace

KVAPI_RESULT KvaHal::GetRxVidStdFlags(int& flags)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Rx, 0, v);
    if (KvapiFailed(r))
        return r;
    const uint32_t field = (v >> 21) & 7;
    for (const VidStdFlagCode& c : kVidStdFlagCodes) {
        if (c.m_Field != field)
            continue;
        // Adds to the caller's flags without clearing them, so they should be 0 beforehand if only
        // this result is wanted.
        flags |= c.m_Flag;
        // Bit 25 counts only together with bit 24: both set gives flag 0x2000000, bit 24 alone
        // gives 0x1000000, and the two flags are never added together.
        if ((v & (1u << 24)) != 0)
            flags |= (v & (1u << 25)) != 0 ? 0x2000000 : 0x1000000;
        return r;
    }
    return KVAPI_E_INVALID_MODE;
}

// Changes the code field and bits 24 and 25 in a single write, so the receiver does not see a mix
// of old and new. An unknown code is refused without touching the card.
KVAPI_RESULT KvaHal::SetRxVidStdFlags(int flags)
{
    const int code = flags & 0x1F;
    for (const VidStdFlagCode& c : kVidStdFlagCodes) {
        if (c.m_Flag != code)
            continue;
        uint32_t v = 0;
        const KVAPI_RESULT r = ReadBlock(m_Rx, 0, v);
        if (KvapiFailed(r))
            return r;
        v = (v & ~(7u << 21)) | c.m_Field << 21;
        v &= ~(3u << 24);
        if ((flags & (1 << 24)) != 0)
            v |= 1u << 24;
        // Flag 25 sets both bits, which GetRxVidStdFlags reads back as flag 25 alone. Flags 18
        // with bit 25 set put 0x3200000 into the register.
        if ((flags & (1 << 25)) != 0)
            v |= 3u << 24;
        return WriteBlock(m_Rx, 0, v);
    }
    return KVAPI_E_INVALID_MODE;
}

KVAPI_RESULT KvaHal::SetRxBit26(bool flag)
{
    return WriteBlockField(m_Rx, 0, 1u << 26, 26, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::SetRxBit27(bool flag)
{
    return WriteBlockField(m_Rx, 0, 1u << 27, 27, flag ? 1 : 0);
}

KVAPI_RESULT KvaHal::GetRxClockHz(int& hertz)
{
    uint32_t v = 0;
    const KVAPI_RESULT r = ReadBlock(m_Rx, 124, v);
    // The register is a fraction of 216 MHz in units of 2^-32: 0x20000000 is one eighth, 27000000
    // Hz. The product needs 64 bits before the shift.
    if (KvapiSucceeded(r))
        hertz = static_cast<int>((static_cast<uint64_t>(v) * 216000000u) >> 32);
    return r;
}

KVAPI_RESULT KvaHal::SetRxClockHz(int hertz)
{
    // The inverse of GetRxClockHz. Hertz must lie below 216000000, or the quotient no longer fits
    // the register. Both directions round down, so a value can read back one lower: 1 Hz is stored
    // as 19 and reads as 0.
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(hertz)) << 32) / 216000000u;
    return WriteBlock(m_Rx, 124, static_cast<uint32_t>(v));
}

namespace {

// Registers of channel 0 and channel 1; any other channel has none.
int ChannelReg(int channel, int reg0, int reg1)
{
    return channel == 0 ? reg0 : channel == 1 ? reg1 : -1;
}

}  // namespace

// Channel 1 has the same registers as channel 0, 16 bytes higher. Another channel is refused
// before any access.
KVAPI_RESULT KvaHal::SetRxReg68(int channel, int value)
{
    const int reg = ChannelReg(channel, 68, 84);
    return reg < 0 ? KVAPI_E_INTERNAL : WriteBlock(m_Rx, reg, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::SetRxReg72(int channel, int value)
{
    const int reg = ChannelReg(channel, 72, 88);
    return reg < 0 ? KVAPI_E_INTERNAL : WriteBlock(m_Rx, reg, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::SetRxReg76(int channel, int value)
{
    const int reg = ChannelReg(channel, 76, 92);
    return reg < 0 ? KVAPI_E_INTERNAL : WriteBlock(m_Rx, reg, static_cast<uint32_t>(value));
}

KVAPI_RESULT KvaHal::SetRxReg80(int channel, int low, int high)
{
    const int reg = ChannelReg(channel, 80, 96);
    // Both halves go out in one write. The low value is cut to 16 bits so that a negative one does
    // not disturb the high half.
    return reg < 0 ? KVAPI_E_INTERNAL
                   : WriteBlock(m_Rx, reg, static_cast<uint32_t>(high) << 16 | (static_cast<uint32_t>(low) & 0xFFFF));
}

KVAPI_RESULT KvaHal::SetRxReg100(int value, bool flag)
{
    // The value must fit in 16 bits, since the field write does not cut it. It is written before
    // the flag in bit 16, in two separate accesses.
    const KVAPI_RESULT r = WriteBlockField(m_Rx, 100, 0xFFFF, 0, static_cast<uint32_t>(value));
    return KvapiFailed(r) ? r : WriteBlockField(m_Rx, 100, 1u << 16, 16, flag ? 1 : 0);
}

namespace {

constexpr uint32_t kLowHalf = 0xFFFF;
constexpr uint32_t kHighHalf = 0xFFFF0000u;

}  // namespace

// Writes the halves in two steps, low first, so for a moment the register holds the new low and
// the old high half. If the first step fails the second is not made.
#define KVA_RX_PAIR(Name, reg)                                                                   \
    KVAPI_RESULT KvaHal::Name(int low, int high)                                                 \
    {                                                                                            \
        const KVAPI_RESULT r = WriteBlockField(m_Rx, reg, kLowHalf, 0, static_cast<uint32_t>(low)); \
        return KvapiFailed(r) ? r : WriteBlockField(m_Rx, reg, kHighHalf, 16, static_cast<uint32_t>(high)); \
    }
KVA_RX_PAIR(SetRxReg104, 104)
KVA_RX_PAIR(SetRxReg108, 108)
KVA_RX_PAIR(SetRxReg112, 112)
KVA_RX_PAIR(SetRxReg116, 116)
#undef KVA_RX_PAIR

namespace {

constexpr int kIndirectRetries = 10;

}  // namespace

KVAPI_RESULT KvaHal::ReadIndirect(int address, uint16_t& value)
{
    // Command 7 in the top four bits and a 12-bit address below it, all in the upper half: address
    // 0x123 is sent as 0x71230000. Bit 31 is zero in the command, so seeing it set means the
    // answer has arrived.
    KVAPI_RESULT r = WriteBlock(m_Rx, 128, ((static_cast<uint32_t>(address) & 0xFFF) | 0x7000) << 16);
    if (KvapiFailed(r))
        return r;
    for (int retry = 0;; ++retry) {
        uint32_t v = 0;
        if (KvapiFailed(r = ReadBlock(m_Rx, 128, v)))
            return r;
        if ((v & 0x80000000u) != 0) {
            // The data is the low half of the same word that carries the ready bit, so no further
            // read is needed.
            value = static_cast<uint16_t>(v);
            return KVAPI_OK;
        }
        // Eleven polls with ten pauses of 1 ms; after that the value is left unset and a timeout
        // is reported.
        if (retry == kIndirectRetries)
            return KVAPI_E_TIMEOUT;
        SleepMs(1);
    }
}

KVAPI_RESULT KvaHal::WriteIndirect(int address, uint16_t value)
{
    // Command 5 with the data in the low half: writing 0xBEEF to address 0x123 sends 0x5123BEEF.
    // The ready bit is awaited here too, so the next indirect access does not overtake this one.
    KVAPI_RESULT r = WriteBlock(m_Rx, 128, ((static_cast<uint32_t>(address) & 0xFFF) | 0x5000) << 16 | value);
    if (KvapiFailed(r))
        return r;
    for (int retry = 0;; ++retry) {
        uint32_t v = 0;
        if (KvapiFailed(r = ReadBlock(m_Rx, 128, v)))
            return r;
        if ((v & 0x80000000u) != 0)
            return KVAPI_OK;
        if (retry == kIndirectRetries)
            return KVAPI_E_TIMEOUT;
        SleepMs(1);
    }
}

KVAPI_RESULT KvaHal::SetFrameMode(int mode)
{
    return Fold(FrameReq({8, m_Port, mode}));
}

KVAPI_RESULT KvaHal::FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h)
{
    // Bit 0 is inverted, it is set when c is false; d gives bit 1 and h bit 2. With c true and the
    // others false the word is 0.
    const int flags = (c ? 0 : 1) | (d ? 2 : 0) | (h ? 4 : 0);
    // The order differs from the parameter list: e goes last, after f and g.
    return FrameReq({24, m_Port, a, b, flags, f, g, e});
}

KVAPI_RESULT KvaHal::FrameCmd4()
{
    return FrameReq({4, m_Port});
}

KVAPI_RESULT KvaHal::GetFrameValue5(int64_t& value)
{
    uint8_t reply[8] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = FrameReq({5, m_Port}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 8)
        return KVAPI_E_DEV_DRIVER;
    value = Get64(reply);
    return r;
}

KVAPI_RESULT KvaHal::FrameQuery21(int a, int b, int64_t& first, int64_t& second)
{
    uint8_t reply[16] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = FrameReq({21, m_Port, a, b}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    first = Get64(reply);
    second = Get64(reply + 8);
    return r;
}

KVAPI_RESULT KvaHal::FrameCmd20(int a, int b)
{
    return FrameReq({20, m_Port, a, b});
}

// One frame transfer with the caller's buffer as the direct buffer. The raw kinds are completed by
// a second request when the first moved less; a driver reporting more than it was given room for
// is at fault, whatever the kind.
KVAPI_RESULT KvaHal::FrameDma(int sub, void* buffer, int& size, const FrameBufDmaPars& pars)
{
    // Guards against a zero divisor, as in Chunked. Buffer address and size must both be multiples
    // of this alignment.
    const int align = m_DmaAlignment > 0 ? m_DmaAlignment : 1;
    if ((buffer == nullptr && size != 0) || reinterpret_cast<uintptr_t>(buffer) % static_cast<uintptr_t>(align) != 0)
        return KVAPI_E_INVALID_BUF;
    if (size < 0 || size % align != 0)
        return KVAPI_E_INVALID_SIZE;
    KvaDmaForm form;
    KVAPI_RESULT r = ConvertDmaPars(pars, form);
    if (KvapiFailed(r))
        return r;
    std::vector<uint8_t> in = Words({sub, m_Port}, 56);
    // The form goes between the two head words and the channel word at 56, so it may take at most
    // 48 bytes.
    std::memcpy(in.data() + 8, form.m_Bytes, sizeof(form.m_Bytes));
    Put32(in.data() + 56, pars.m_ChannelValue);
    auto* data = static_cast<uint8_t*>(buffer);
    int count = size;
    if (KvapiFailed(r = Request(KvaIoCode(kFnFrame), in.data(), static_cast<int>(in.size()), data, &count)))
        return r;
    if (count < 0 || count > size)
        return KVAPI_E_DEV_DRIVER;
    // Sub-command 28 reads and 27 writes. Region 5 is the raw kind for reading and 6 for writing;
    // other regions keep a short count as the result.
    const int completedKind = sub == 28 ? 5 : 6;
    if (pars.m_Region == completedKind && count < size) {
        int rest = size - count;
        // The second request repeats the same input and only moves the data pointer. At most two
        // requests are made, so the final size can still be smaller than asked for.
        if (KvapiFailed(r = Request(KvaIoCode(kFnFrame), in.data(), static_cast<int>(in.size()), data + count, &rest)))
            return r;
        if (rest < 0 || rest > size - count)
            return KVAPI_E_DEV_DRIVER;
        count += rest;
    }
    size = count;
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars)
{
    return FrameDma(28, buffer, size, pars);
}

KVAPI_RESULT KvaHal::DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars)
{
    // The driver only reads a write's data from the direct buffer.
    return FrameDma(27, const_cast<void*>(buffer), size, pars);
}

KVAPI_RESULT KvaHal::GetFrameVidStd(int& vidStd, int& value)
{
    int32_t code = 0, v = 0;
    const KVAPI_RESULT r = TwoWords(KvaIoCode(kFnFrame), {15, m_Port}, code, v);
    if (KvapiSucceeded(r)) {
        vidStd = DrvVidStdToVidStd(code);
        value = v;
    }
    return r;
}

// Lets the driver compute the size from the same form that FrameDma sends, without the channel
// word. The output is unchanged if the parameters cannot be converted or the request fails.
KVAPI_RESULT KvaHal::GetTransferSize(const FrameBufDmaPars& pars, int& size)
{
    KvaDmaForm form;
    KVAPI_RESULT r = ConvertDmaPars(pars, form);
    if (KvapiFailed(r))
        return r;
    std::vector<uint8_t> in = Words({16, m_Port}, 48);
    std::memcpy(in.data() + 8, form.m_Bytes, sizeof(form.m_Bytes));
    uint8_t reply[4] = {};
    int got = sizeof(reply);
    if (KvapiFailed(r = Request(KvaIoCode(kFnFrame), in.data(), static_cast<int>(in.size()), reply, &got)))
        return r;
    if (got < 4)
        return KVAPI_E_DEV_DRIVER;
    size = Get32(reply);
    return r;
}

KVAPI_RESULT KvaHal::Fn3136Cmd3()
{
    return SubCmd(kFn3136, KvaIoCode(kFn3136), {3, m_Port});
}

KVAPI_RESULT KvaHal::Fn3136Read(uint8_t* out, int a, int b, int& length)
{
    uint8_t reply[kFn3136Data + 4] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFn3136, KvaIoCode(kFn3136), {2, m_Port, a, b}, reply, &size);
    if (KvapiFailed(r))
        return r;
    // The length word stands behind the 256 data bytes, so it can be used only if the whole 260
    // bytes arrived.
    const int n = size >= static_cast<int>(sizeof(reply)) ? Get32(reply + kFn3136Data) : -1;
    if (n < 0 || n > kFn3136Data)
        return KVAPI_E_DEV_DRIVER;
    if (n > 0) {
        // A null buffer is an error only when there is data for it, after the request has been
        // made; the length is not reported then.
        if (out == nullptr)
            return KVAPI_E_INVALID_ARG;
        std::memcpy(out, reply, static_cast<size_t>(n));
    }
    length = n;
    return r;
}

KVAPI_RESULT KvaHal::Fn3136Write(const uint8_t* data, int length, int flag)
{
    // Tested first, so an empty write succeeds without a request, even with a null pointer.
    if (length == 0)
        return KVAPI_OK;
    if (length > kFn3136Data)
        return KVAPI_E_BUF_TOO_LARGE;
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    // The data area has a fixed 256 bytes whatever the length, which puts the length at byte 264
    // and the flag at 268.
    std::vector<uint8_t> in = Words({1, m_Port}, kFn3136Data + 8);
    std::memcpy(in.data() + 8, data, static_cast<size_t>(length));
    Put32(in.data() + 8 + kFn3136Data, length);
    Put32(in.data() + 12 + kFn3136Data, flag & 0xFF);
    return Request(KvaIoCode(kFn3136), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

// The caller must offer 4096 bytes even if less will arrive, because the driver, not the caller,
// decides the amount. The true length is returned separately.
KVAPI_RESULT KvaHal::Fn3139Read(int port, uint8_t* out, int bufferLength, int& length)
{
    if (bufferLength < kFn3139Data)
        return KVAPI_E_BUF_TOO_SMALL;
    if (out == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> reply(kFn3139Data + 4, 0);
    int size = static_cast<int>(reply.size());
    const KVAPI_RESULT r = SubCmd(kFnPortModes, KvaIoCode(kFnPortModes), {2, port}, reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    const int n = size >= 4 ? Get32(reply.data()) : -1;
    if (n < 0 || n > kFn3139Data || n > size - 4)
        return KVAPI_E_DEV_DRIVER;
    std::memcpy(out, reply.data() + 4, static_cast<size_t>(n));
    length = n;
    return r;
}

KVAPI_RESULT KvaHal::Fn3142Cmd1(int a, bool flag)
{
    return SubCmd(kFn3142, KvaIoCode(kFn3142), {1, a, flag ? 1 : 0});
}

KVAPI_RESULT KvaHal::Fn3142Cmd4(int a, int b, int c)
{
    return SubCmd(kFn3142, KvaIoCode(kFn3142), {4, a, b, c});
}

KVAPI_RESULT KvaHal::Fn3142ExclusiveAccess(int a, int command)
{
    // Exclusive access for function 3142, with its own target a instead of the stored port. In-use
    // refusals are translated for all three commands.
    if (command < 1 || command > 3)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({0, a, command});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFn3142), in.data(), static_cast<int>(in.size()), nullptr, nullptr, &status);
    return ExclusiveRule(r, status, false);
}

KVAPI_RESULT KvaHal::Fn3142Get3(int a, int& x, int& y, int& z)
{
    uint8_t reply[20] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = SubCmd(kFn3142, KvaIoCode(kFn3142), {3, a}, reply, &size);
    if (KvapiFailed(r))
        return r;
    if (size < 20)
        return KVAPI_E_DEV_DRIVER;
    // The outputs take the words backwards, from byte 16 down to 8; the first two words of the
    // reply are not used.
    x = Get32(reply + 16);
    y = Get32(reply + 12);
    z = Get32(reply + 8);
    return r;
}

KVAPI_RESULT KvaHal::Fn3142Read(int a, uint8_t* out, int value, int length)
{
    if (!SizeArgsOk(out, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> reply;
    try {
        reply.assign(static_cast<size_t>(length) + 4, 0);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int size = static_cast<int>(reply.size());
    const KVAPI_RESULT r = SubCmd(kFn3142, KvaIoCode(kFn3142), {5, a, value, length}, reply.data(), &size);
    if (KvapiFailed(r))
        return r;
    // All requested bytes must have arrived after the four-byte head, and the head itself is not
    // looked at.
    if (size < length + 4)
        return KVAPI_E_DEV_DRIVER;
    if (length > 0)
        std::memcpy(out, reply.data() + 4, static_cast<size_t>(length));
    return r;
}

// Data follows the four words at byte 16. The length is sent in the head too, so the driver need
// not derive it from the request size.
KVAPI_RESULT KvaHal::Fn3142Write(int a, const uint8_t* data, int value, int length)
{
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    try {
        in = Words({6, a, value, length}, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    if (length > 0)
        std::memcpy(in.data() + 16, data, static_cast<size_t>(length));
    return Request(KvaIoCode(kFn3142), in.data(), static_cast<int>(in.size()), nullptr, nullptr);
}

// Sets bits 5 and 6 of transmit register 4 for several ports in three passes: find the blocks,
// read the registers, write them. A port that fails in the first two passes stops the call before
// any port has changed.
KVAPI_RESULT KvaHal::SetTxModes(const std::vector<int>& ports, int type)
{
    const int mode = type == 1 ? 0 : type == 2 ? 1 : type == 3 ? 3 : -1;
    if (mode < 0)
        return KVAPI_E_INTERNAL;
    if (m_Base == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    std::vector<int> offsets;
    for (int port : ports) {
        int64_t v = 0;
        // The blocks are looked up by port because m_Tx covers only the port this HAL was opened
        // for.
        const KVAPI_RESULT r = PropertyCard("REGISTERS_TX", port, v);
        if (KvapiFailed(r))
            return r;
        offsets.push_back(static_cast<int>(v & 0xFFFF));
    }
    std::vector<uint32_t> values;
    for (int offset : offsets) {
        uint32_t old = 0;
        const KVAPI_RESULT r = ReadBlock(m_Base + offset, 4, old);
        if (KvapiFailed(r))
            return r;
        // The new mode replaces bits 5 and 6, the others are kept: mode 3 over an old value of
        // 0x21 gives 0x61.
        values.push_back(static_cast<uint32_t>(mode) << 5 | (old & ~0x60u));
    }
    // The result can be dropped: block and offset have just passed the same checks in ReadBlock.
    // Writing in a tight loop keeps the ports close together in time.
    for (size_t i = 0; i < offsets.size(); ++i)
        (void)WriteBlock(m_Base + offsets[i], 4, values[i]);
    return KVAPI_OK;
}
