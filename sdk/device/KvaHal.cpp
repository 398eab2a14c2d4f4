#include "device/KvaHal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/IoConfigTable.h"
#include "device/KvaDriverClass.h"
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

constexpr uint32_t kStatusInUse = 0xE000000Au;

// The SDK version the property requests carry.
constexpr int32_t kSdkMajor = 5;
constexpr int32_t kSdkMinor = 39;
constexpr int32_t kSdkBugfix = 0;

constexpr int kPropertyRequestSize = 88;
constexpr int kTableRequestSize = 92;
constexpr int kPropertyNameOffset = 24;
constexpr int kMaxNameLen = 49;  // the name field is 50 bytes with its NUL
constexpr int kPropertyStringReply = 100;
constexpr int kMaxI2cLength = 512;
constexpr int kI2cReplySize = 516;
constexpr int kMaxVpdKeyword = 15;
constexpr int kIoConfigGetEntry = 56;
constexpr int kIoConfigReplyEntry = 136;
constexpr int kMaxPortMapPort = 256;
constexpr int kPortMapRows = 16;

void Put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Get32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int64_t Get64(const uint8_t* p)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(Get32(p))) |
                                static_cast<uint64_t>(static_cast<uint32_t>(Get32(p + 4))) << 32);
}

// Words of a request, little-endian, from byte 0.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words, size_t extra = 0)
{
    std::vector<uint8_t> bytes(words.size() * 4 + extra, 0);
    size_t at = 0;
    for (int32_t w : words) {
        Put32(bytes.data() + at, w);
        at += 4;
    }
    return bytes;
}

bool SizeArgsOk(const void* buffer, int length)
{
    return length >= 0 && (length == 0 || buffer != nullptr);
}

}  // namespace

KvaHal::KvaHal() : m_pDriver(GetXp()->CreateDriver(&kKva1xxInterfaceClass)) {}

KvaHal::~KvaHal()
{
    Close();
}

void KvaHal::ResetState()
{
    m_Base = m_Gps = m_Mod = m_Rf = m_Rx = m_Spi = m_Tx = m_Dma = nullptr;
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
    if (status != nullptr)
        *status = 0;
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    return m_pDriver->IoCtl(code, in, inSize, out, outSize, status);
}

KVAPI_RESULT KvaHal::RequestNoData(int function, const void* in, int inSize)
{
    return Request(KvaIoCode(function), in, inSize, nullptr, nullptr);
}

KVAPI_RESULT KvaHal::SubCmd(int function, uint32_t code, std::initializer_list<int32_t> words, void* out,
                            int* outSize)
{
    (void)function;
    const std::vector<uint8_t> in = Words(words);
    return Request(code, in.data(), static_cast<int>(in.size()), out, outSize);
}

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

KVAPI_RESULT KvaHal::ExclusiveRule(KVAPI_RESULT result, uint32_t status, bool exempt)
{
    if (KvapiSucceeded(result) || result == KVAPI_E_COMMUNICATION || exempt)
        return result;
    return status == kStatusInUse ? KVAPI_E_IN_USE : result;
}

// --- lifetime -----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::OpenInstance(IKvHal** hal, int port, int flags)
{
    if (hal == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_RESOURCES;
    std::unique_ptr<KvaHal> other(new (std::nothrow) KvaHal);
    if (other == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    other->m_pDriver.reset(m_pDriver->Duplicate(flags != 0));
    if (other->m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_RESOURCES;
    const KVAPI_RESULT r = other->Init(port, flags);
    if (KvapiFailed(r))
        return r;
    *hal = other.release();
    return r;
}

KVAPI_RESULT KvaHal::Open(int instance, int port, int flags)
{
    Close();
    if (m_pDriver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = m_pDriver->Open(instance, flags != 0, true, nullptr, nullptr);
    if (KvapiFailed(r))
        return r;
    return Init(port, flags);
}

KVAPI_RESULT KvaHal::Close()
{
    if (m_Base != nullptr)
        UnmapRegisters(0, 1);
    ResetState();
    if (m_pDriver != nullptr)
        m_pDriver->Close();
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::MapRegisters(int a, int b, volatile uint8_t*& base)
{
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
    const auto address = static_cast<uintptr_t>(static_cast<uint64_t>(Get64(reply + 8)));
    base = reinterpret_cast<volatile uint8_t*>(address);
    return r;
}

KVAPI_RESULT KvaHal::UnmapRegisters(int a, int b)
{
    const std::vector<uint8_t> in = Words({a, b});
    return RequestNoData(kFnUnmap, in.data(), 8);
}

KVAPI_RESULT KvaHal::PropertyCard(const char* name, int port, int64_t& value)
{
    return GetPropertyValue(name, port, -1, 0, 0, 0, -1, 1, value);
}

KVAPI_RESULT KvaHal::Init(int port, int flags)
{
    ResetState();
    m_Flags = static_cast<uint8_t>(flags);
    m_Port = port;
    volatile uint8_t* base = nullptr;
    KVAPI_RESULT r = MapRegisters(0, 1, base);
    if (KvapiFailed(r))
        return r;
    m_Base = base;

    int64_t v = 0;
    if (port >= 0) {
        struct BlockProp {
            const char* name;
            volatile uint8_t** block;
            int* offset;
        };
        const BlockProp blocks[] = {
            {"REGISTERS_TX", &m_Tx, nullptr},         {"REGISTERS_RX", &m_Rx, nullptr},
            {"REGISTERS_DMA", &m_Dma, nullptr},       {"REGISTERS_SPI", &m_Spi, nullptr},
            {"REGISTERS_MOD", &m_Mod, nullptr},       {"REGISTERS_RF", &m_Rf, nullptr},
            {"REGISTERS_ADC", nullptr, &m_AdcOffset}, {"REGISTERS_IQD", nullptr, &m_IqdOffset},
            {"REGISTERS_SRC", nullptr, &m_SrcOffset}, {"REGISTERS_RPM", nullptr, &m_RpmOffset},
            {"REGISTERS_RXLED", nullptr, &m_RxLedOffset},
        };
        for (const BlockProp& b : blocks) {
            if (KvapiFailed(PropertyCard(b.name, port, v)))
                continue;
            const int offset = static_cast<int>(v & 0xFFFF);
            if (b.block != nullptr && m_Base != nullptr)
                *b.block = m_Base + offset;
            if (b.offset != nullptr)
                *b.offset = offset;
        }
        m_HasRxLed = m_RxLedOffset >= 0;
        m_DmaAlignment = KvapiSucceeded(PropertyCard("DMA_MEM_ALIGNMENT", port, v))
                             ? static_cast<uint16_t>(v >> 3)
                             : static_cast<uint16_t>(4);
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
    m_SecondId = info.m_Id0;
    m_TypeNumber = info.m_TypeNumber;
    m_InfoWord20 = info.m_SubDevice;
    m_InfoWord24 = info.m_HwRevision;
    m_InfoWord28 = info.m_FwVersion;
    m_InfoWord32 = info.m_FwVariant;

    r = GetSubDvcPortMap(m_TypeNumber, m_InfoWord20, m_PortMap);
    if (KvapiFailed(r) && r != KVAPI_E_NOT_FOUND)
        return r;

    m_MatrixPortCount = 0;
    int64_t ports = 0;
    if (KvapiFailed(r = PropertyCard("PORT_COUNT", -1, ports)))
        return r;
    for (int64_t p = 0; p < ports && p < kMaxPortMapPort; ++p) {
        if (KvapiSucceeded(PropertyCard("CAP_MATRIX", static_cast<int>(p), v)) && v != 0)
            ++m_MatrixPortCount;
    }

    m_FanCount = KvapiSucceeded(PropertyCard("FAN_COUNT", -1, v)) ? static_cast<int>(v) : 0;
    m_FanType = KvapiSucceeded(PropertyCard("FAN_TYPE", -1, v)) ? static_cast<int>(v) : -1;
    m_FanI2cAddr = KvapiSucceeded(PropertyCard("FAN_I2C_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;
    m_FanAddr = KvapiSucceeded(PropertyCard("FAN_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;
    m_HasExtClk = KvapiSucceeded(PropertyCard("HARDWARE_HAS_EXT_CLK_FREQ", -1, v)) && v != 0;
    m_TempSensCount = KvapiSucceeded(PropertyCard("TEMP_SENS_COUNT", -1, v)) ? static_cast<int>(v) : 0;
    m_TempSensType = KvapiSucceeded(PropertyCard("TEMP_SENS_TYPE", -1, v)) ? static_cast<int>(v) : -1;
    m_TempSensI2cAddr =
        KvapiSucceeded(PropertyCard("TEMP_SENS_I2C_ADDR", -1, v)) ? static_cast<uint16_t>(v) : 0;

    if (m_TypeNumber == 2938 && KvapiSucceeded(PropertyCard("REGISTERS_GPS", 1, v)) && m_Base != nullptr) {
        m_Gps = m_Base + (v & 0xFFFF);
        m_HasGpsBlock = true;
    }
    return KVAPI_OK;
}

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
    if (!request->ResizeInBuf(0) || !request->ResizeOutBuf(12))
        return KVAPI_E_OUT_OF_MEM;
    std::memset(request->GetOutBuf(nullptr), 0, 12);
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2)
{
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
        value = a == 1 ? 2 : 1;
        return KVAPI_OK;
    case 2:
        if (a != 1 && a != 2)
            return KVAPI_E_DEV_DRIVER;
        kind = 8;
        value = a;
        return KVAPI_OK;
    case 4:
        kind = 16;
        value = a + 1;
        value2 = b;
        return KVAPI_OK;
    default:
        return KVAPI_E_DEV_DRIVER;
    }
}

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
        size = 64;
        r = Request(kKvaCodeDeviceInfo2, nullptr, 0, reply, &size);
        if (KvapiSucceeded(r)) {
            if (size < 64) {
                r = KVAPI_E_DEV_DRIVER;
            } else {
                std::memcpy(rec, reply, 64);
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
    paths.push_back(path);
    return r;
}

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
    const std::vector<uint8_t> in = Words({1, port, timeoutMs});
    return RequestNoData(kFnI2c, in.data(), 12);
}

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

KVAPI_RESULT KvaHal::I2CRead(int port, int address, uint8_t* buffer, int length)
{
    if (length > kMaxI2cLength)
        return KVAPI_E_INVALID_SIZE;
    if (!SizeArgsOk(buffer, length))
        return KVAPI_E_INVALID_ARG;
    const std::vector<uint8_t> in = Words({3, port, (address & 0xFFE) | 1, length});
    std::vector<uint8_t> reply(kI2cReplySize);
    int size = kI2cReplySize;
    if (KvapiFailed(Request(KvaIoCode(kFnI2c), in.data(), 16, reply.data(), &size)) || size < 4 + length)
        return KVAPI_E_I2C;
    if (length > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(length));
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::I2CReadDevice(int address, uint8_t* buffer, int length, int port)
{
    if (port != -1)
        return KVAPI_E_INVALID_ARG;
    return I2CRead(-1, address, buffer, length);
}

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
    if (section == 0 || port != -1 || keyword == nullptr)
        return KVAPI_E_INVALID_ARG;
    const size_t len = strnlen(keyword, kMaxVpdKeyword + 1);
    if (len > static_cast<size_t>(kMaxVpdKeyword))
        return KVAPI_E_BUF_TOO_SMALL;
    try {
        in = Words({sub, KvaHal::VpdSectionCode(section), static_cast<int32_t>(len)}, 16 + extra);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    std::memcpy(in.data() + 12, keyword, len);
    return KVAPI_OK;
}

}  // namespace

KVAPI_RESULT KvaHal::VpdDelete(int section, const char* keyword, int port)
{
    std::vector<uint8_t> in;
    const KVAPI_RESULT r = VpdHeader(3, section, keyword, port, 4, in);
    if (KvapiFailed(r))
        return r;
    return RequestNoData(kFnVpd, in.data(), static_cast<int>(in.size()));
}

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
    Put32(in.data() + 32, maximum);
    std::vector<uint8_t> reply;
    try {
        reply.resize(static_cast<size_t>(maximum) + 4);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    int size = static_cast<int>(reply.size());
    r = Request(KvaIoCode(kFnVpd), in.data(), static_cast<int>(in.size()), reply.data(), &size);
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
    if (itemLength > length || itemLength > size - 4)
        return KVAPI_E_EEPROM_READ;
    if (itemLength > 0)
        std::memcpy(buffer, reply.data() + 4, static_cast<size_t>(itemLength));
    length = itemLength;
    return r;
}

KVAPI_RESULT KvaHal::VpdWrite(int section, const char* keyword, const char* data, int length, int flags, int port)
{
    if (!SizeArgsOk(data, length))
        return KVAPI_E_INVALID_ARG;
    std::vector<uint8_t> in;
    const KVAPI_RESULT r = VpdHeader(2, section, keyword, port, 8 + static_cast<size_t>(length), in);
    if (KvapiFailed(r))
        return r;
    const int swapped = ((flags & 1) << 1) | ((flags >> 1) & 1);
    Put32(in.data() + 28, swapped);
    Put32(in.data() + 32, length);
    if (length > 0)
        std::memcpy(in.data() + 36, data, static_cast<size_t>(length));
    return RequestNoData(kFnVpd, in.data(), static_cast<int>(in.size()));
}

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
    uint8_t in[kPropertyRequestSize] = {};
    Put32(in, typeNumber);
    int sub = 0;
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

KVAPI_RESULT KvaHal::GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                      int fwVersion, int fwVariant, int valueType, int64_t& value)
{
    (void)valueType;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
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
    if (len >= maxLen)
        return KVAPI_E_DEV_DRIVER;
    const int stringLength = static_cast<int>(len);
    length = stringLength;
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
    if (name == nullptr || !SizeArgsOk(rows, maxRows))
        return KVAPI_E_INVALID_ARG;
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
        const auto index = static_cast<size_t>(rows[i].m_Words[0] - 1);
        if (map.size() <= index)
            map.resize(index + 1);
        map[index] = {rows[i].m_Words[0] - 1, rows[i].m_Words[2] - 1, subDevice};
    }
    return r;
}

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

KVAPI_RESULT KvaHal::GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map)
{
    return GetSubDvcPortMapAll(m_TypeNumber, map);
}

// --- IO configuration ----------------------------------------------------------------------------------------

KVAPI_RESULT KvaHal::GetIoConfig(IoConfigItem* items, int count)
{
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
    if (size < count * kIoConfigReplyEntry)
        return KVAPI_E_DEV_DRIVER;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = reply.data() + i * kIoConfigReplyEntry;
        const auto* value = reinterpret_cast<const char*>(e);
        const auto* subValue = reinterpret_cast<const char*>(e + kDrvIoConfigNameSize);
        if (KvapiFailed(r = CheckDrvName(value, kDrvIoConfigNameSize)) ||
            KvapiFailed(r = CheckDrvName(subValue, kDrvIoConfigNameSize)))
            return r;
        const int64_t params[2] = {Get64(e + 104), Get64(e + 112)};
        const char* group = reinterpret_cast<const char*>(in.data() + 4 + i * kIoConfigGetEntry + 4);
        if (KvapiFailed(r = IoConfigFromDrv(items[i].m_Port - 1, group, value, subValue, params, items[i])))
            return r;
    }
    return KVAPI_OK;
}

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
    if (command < 1 || command > 3)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({1, command == 3 ? port : m_Port, command});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnPortCmd), in.data(), 12, nullptr, nullptr, &status);
    return ExclusiveRule(r, status, command == 2);
}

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

KVAPI_RESULT KvaHal::SetClkSource(int source, int value)
{
    if (source < 1 || source > 4)
        return KVAPI_E_NOT_SUPPORTED;
    const std::vector<uint8_t> in = Words({0, value, source});
    uint32_t status = 0;
    const KVAPI_RESULT r = Request(KvaIoCode(kFnClkSource), in.data(), 12, nullptr, nullptr, &status);
    return ExclusiveRule(r, status, source == 2);
}

KVAPI_RESULT KvaHal::SetClockControl(bool enable, int value, int kind)
{
    switch (kind) {
    case 1: {
        KVAPI_RESULT r = WriteRegisterField(64, 0x1, 0, enable ? 1 : 0);
        if (KvapiSucceeded(r))
            r = WriteRegisterField(64, 0x3FF00, 8, static_cast<uint32_t>(value));
        return r;
    }
    case 2: {
        KVAPI_RESULT r = WriteRegisterField(64, 0x1, 0, enable ? 1 : 0);
        if (KvapiFailed(r))
            return r;
        if (KvapiFailed(r = I2CLockDevice(-1)))
            return r;
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        r = I2CWriteDevice(24, bytes, 2, -1);
        I2CUnlockDevice();
        return r;
    }
    case 4: {
        const std::vector<uint8_t> in = Words({0, enable ? value : -1});
        return RequestNoData(kFnClockControl, in.data(), 8);
    }
    default:
        return KVAPI_E_NOT_SUPPORTED;
    }
}

KVAPI_RESULT KvaHal::SetFn3145Values(int v0, int v1, int v2, int v3, int v4, int v5)
{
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
    const int code = MapTypeCode(type);
    if (code < 0)
        return KVAPI_E_INTERNAL;
    return SubCmd(kFnIpTx, KvaIoCode(kFnIpTx), {6, m_Port, id, code});
}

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

KVAPI_RESULT KvaHal::IpRxSetFlags(int id, int flags)
{
    int32_t word = 0;
    if ((flags & 0x1F00) != 0) {
        if ((flags & 0x1F00) != 0x1100)
            return KVAPI_E_NOT_SUPPORTED;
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
        if ((flags & (1 << 17)) != 0)
            return KVAPI_E_NOT_SUPPORTED;
        if ((flags & (1 << 24)) != 0)
            word += 8;
        if ((flags & (1 << 25)) != 0)
            word += 16;
    }
    return SubCmd(0, kKvaCodeIpRx, {9, m_Port, id, word});
}

KVAPI_RESULT KvaHal::IpRxGetVals(int id, int v1, int v2, int v3, int v4, int v5)
{
    return SubCmd(0, kKvaCodeIpRx, {15, m_Port, id, v1, v2, v3, v4, v5});
}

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
    if (block == nullptr || offset < 0 || (offset & 3) != 0)
        return nullptr;
    return reinterpret_cast<volatile uint32_t*>(block + offset);
}

KVAPI_RESULT KvaHal::ReadBlock(volatile uint8_t* block, int offset, uint32_t& value)
{
    volatile uint32_t* reg = Reg(block, offset);
    if (reg == nullptr)
        return block == nullptr ? KVAPI_E_NOT_INITIALIZED : KVAPI_E_INVALID_ARG;
    value = *reg;
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::WriteBlock(volatile uint8_t* block, int offset, uint32_t value)
{
    volatile uint32_t* reg = Reg(block, offset);
    if (reg == nullptr)
        return block == nullptr ? KVAPI_E_NOT_INITIALIZED : KVAPI_E_INVALID_ARG;
    *reg = value;
    return KVAPI_OK;
}

KVAPI_RESULT KvaHal::ReadBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT r = ReadBlock(block, offset, reg);
    if (KvapiSucceeded(r))
        value = (reg & mask) >> shift;
    return r;
}

KVAPI_RESULT KvaHal::WriteBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT r = ReadBlock(block, offset, reg);
    if (KvapiFailed(r))
        return r;
    return WriteBlock(block, offset, (reg & ~mask) | (value << shift));
}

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

KVA_BLOCK_ACCESS(, m_Base)
KVA_BLOCK_ACCESS(Gps, m_Gps)
KVA_BLOCK_ACCESS(Mod, m_Mod)
KVA_BLOCK_ACCESS(Rf, m_Rf)
KVA_BLOCK_ACCESS(Rx, m_Rx)
KVA_BLOCK_ACCESS(Tx, m_Tx)

#undef KVA_BLOCK_ACCESS
