#include "channel/ChannelTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "device/KvEventWatcher.h"

// --- the card ----------------------------------------------------------------------------------------

ChannelTestHal::ChannelTestHal() = default;

KVAPI_RESULT ChannelTestHal::OpenInstance(IKvHal** hal, int port, int)
{
    auto* portHal = new ChannelPortHal(*this, port);
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Opened.push_back(portHal);
    *hal = portHal;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestHal::ExclusiveAccess(int command, int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (command != 3)
        return KVAPI_E_NOT_SUPPORTED;
    return m_HeldElsewhere || m_Holders.count(port) != 0 ? KVAPI_E_IN_USE : KVAPI_OK;
}

ChannelPortHal::ChannelPortHal(ChannelTestHal& card, int port) : m_Card(card), m_Port(port)
{
    SetTimeCaps(true, true, true);
    Reg(RegBlock::Rx, 8) = 1u << 4; // 16 MiB receive FIFO
    Reg(RegBlock::Tx, 8) = 1u << 4;
    Reg(RegBlock::Tx, 20) = 16 << 20;
}

ChannelPortHal::~ChannelPortHal()
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    std::replace(m_Card.m_Opened.begin(), m_Card.m_Opened.end(), this, static_cast<ChannelPortHal*>(nullptr));
}

KVAPI_RESULT ChannelPortHal::GetIoConfig(IoConfigItem* items, int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    return m_Card.GetIoConfig(items, count);
}

KVAPI_RESULT ChannelPortHal::SetIoConfig(const IoConfigItem* items, int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    return m_Card.SetIoConfig(items, count);
}

KVAPI_RESULT ChannelPortHal::ExclusiveAccess(int command, int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    const auto it = m_Card.m_Holders.find(port);
    switch (command) {
    case 1:
        if (m_Card.m_HeldElsewhere || (it != m_Card.m_Holders.end() && it->second != this))
            return KVAPI_E_IN_USE;
        m_Card.m_Holders[port] = this;
        return KVAPI_OK;
    case 2:
        if (it != m_Card.m_Holders.end() && it->second == this)
            m_Card.m_Holders.erase(it);
        return KVAPI_OK;
    case 3:
        return m_Card.m_HeldElsewhere || it != m_Card.m_Holders.end() ? KVAPI_E_IN_USE : KVAPI_OK;
    default:
        return KVAPI_E_INVALID_ARG;
    }
}

KVAPI_RESULT ChannelPortHal::Read(void* buffer, int length, int* moved)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    std::deque<uint8_t>& fifo = State().m_RxFifo;
    const int n = std::min<int>(length, static_cast<int>(fifo.size()));
    std::copy_n(fifo.begin(), n, static_cast<uint8_t*>(buffer));
    fifo.erase(fifo.begin(), fifo.begin() + n);
    if (moved != nullptr)
        *moved = n;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::Write(const void* buffer, int length, int* moved)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
        hook = m_Card.m_OnWrite;
    }
    if (hook)
        hook();
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    ChannelTestPort& state = State();
    ++state.m_WriteCalls;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    state.m_TxLog.insert(state.m_TxLog.end(), bytes, bytes + length);
    m_TxLoad += length;
    if (moved != nullptr)
        *moved = length;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxFifoLoad(int& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    bytes = static_cast<int>(State().m_RxFifo.size());
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxFifoLoad(int& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    bytes = m_TxLoad;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ClearRxFlags(int mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_RxLatched &= ~mask;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxFlags(int& status, int& latched)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    status = State().m_RxStatus;
    latched = State().m_RxLatched;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ClearTxFlags(int mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_TxLatched &= ~mask;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxFlags(int& status, int& latched)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    status = State().m_TxStatus;
    latched = State().m_TxLatched;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetRxB4(int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    Reg(RegBlock::Rx, 4) = static_cast<uint32_t>(value);
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxLock(int, bool& a, bool& b)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    a = false;
    b = State().m_GenLock;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ResetRx(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_RxResets.push_back(mode);
    State().m_RxFifo.clear();
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::ResetTx(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    State().m_TxResets.push_back(mode);
    m_TxLoad = 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetStatus(int& packetSize, int& violations, int& clockDetect)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    ChannelTestPort& state = State();
    if (m_Card.m_OnStatus) {
        const auto it = m_Card.m_IoConfig.find({m_Port + 1, KVAPI_IOCONFIG_IOSTD});
        const int ioStd = it != m_Card.m_IoConfig.end() ? it->second.m_Value : -1;
        const int ioStdSub = it != m_Card.m_IoConfig.end() ? it->second.m_SubValue : -1;
        m_Card.m_OnStatus(m_Port, ioStd, ioStdSub, state);
    }
    packetSize = state.m_PacketSize;
    violations = state.m_Violations;
    clockDetect = state.m_ClockDetect;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTsRateBps(int& rate)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    rate = State().m_TsRate;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetRxReg52(int& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Card.m_Mutex);
    value = State().m_RxCounter;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetFifoEmptyLevel(int& bytes)
{
    bytes = 204;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::GetTxReg44(int& value)
{
    value = static_cast<int>(Reg(RegBlock::Tx, 44));
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetTxReg44(int value)
{
    Reg(RegBlock::Tx, 44) = static_cast<uint32_t>(value);
    return KVAPI_OK;
}

KVAPI_RESULT ChannelPortHal::SetTxLoopback(int on)
{
    return WriteTxRegisterField(28, 1u << 8, 8, on == 1 ? 1 : 0);
}

// --- the device --------------------------------------------------------------------------------------

ChannelTestDevice::ChannelTestDevice(int category) : TestFamilyDevice(new ChannelTestHal, category)
{
    m_pCard = static_cast<ChannelTestHal*>(&Hal());
}

void ChannelTestDevice::SetIoConfig(int port, int group, int value, int subValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    m_pCard->SetIoConfigValue(port + 1, group, value, subValue);
}

int ChannelTestDevice::IoConfigValue(int port, int group)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    return m_pCard->m_IoConfig[{port + 1, group}].m_Value;
}

int ChannelTestDevice::IoConfigSubValue(int port, int group)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    return m_pCard->m_IoConfig[{port + 1, group}].m_SubValue;
}

ChannelPortHal* ChannelTestDevice::PortHal(int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_pCard->m_Mutex);
    for (auto it = m_pCard->m_Opened.rbegin(); it != m_pCard->m_Opened.rend(); ++it)
        if (*it != nullptr && (*it)->Port() == port)
            return *it;
    return nullptr;
}

KVAPI_RESULT ChannelTestDevice::GetFailsafeAlive(int port, int& alive)
{
    const Failsafe& f = m_Failsafe[port];
    alive = f.m_Enable != 0 && f.m_SinceAliveMs < f.m_Timeout ? 1 : 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::GetFailsafeConfig(int port, int& enable, int& timeout)
{
    enable = m_Failsafe[port].m_Enable;
    timeout = m_Failsafe[port].m_Timeout;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::SetFailsafeAlive(int port)
{
    m_Failsafe[port].m_SinceAliveMs = 0;
    return KVAPI_OK;
}

KVAPI_RESULT ChannelTestDevice::SetFailsafeConfig(int port, int enable, int timeout)
{
    m_Failsafe[port] = {enable, timeout, 0};
    return KVAPI_OK;
}

void ChannelTestDevice::StepFailsafe(int ms)
{
    for (auto& [port, f] : m_Failsafe)
        f.m_SinceAliveMs += ms;
}

void DescribeClassicCard(ChannelTestDevice& device)
{
    const std::vector<std::vector<int>> caps = {
        {KVAPI_CAP_INPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_HUFFMAN, KVAPI_CAP_SDITIME, KVAPI_CAP_TIMESTAMP64,
         KVAPI_CAP_GENREF, KVAPI_CAP_625I50, KVAPI_CAP_525I59_94},
        {KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_FAILSAFE},
        {KVAPI_CAP_OUTPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI, KVAPI_CAP_ASIPOL, KVAPI_CAP_FAILSAFE, KVAPI_CAP_GENLOCKED,
         KVAPI_CAP_INTTSRATE, KVAPI_CAP_EXTTSRATE, KVAPI_CAP_EXTRATIO},
        {KVAPI_CAP_INPUT, KVAPI_CAP_ASI, KVAPI_CAP_SDI},
    };
    ChannelTestHal& card = device.Card();
    DescribeCard(card, Card(4, 4, caps));
    card.SetPortProperty("HARDWARE_HAS_PQNCO", 2, 1);
    for (int port = 0; port < 4; ++port) {
        const bool output = port == 2;
        device.SetIoConfig(port, KVAPI_IOCONFIG_IODIR, output ? KVAPI_IOCONFIG_OUTPUT : KVAPI_IOCONFIG_INPUT,
                           output ? -1 : KVAPI_IOCONFIG_INPUT);
        device.SetIoConfig(port, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI);
        device.SetIoConfig(port, KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_INTTSRATE);
        for (int group : {KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_GENLOCKED})
            device.SetIoConfig(port, group, KVAPI_IOCONFIG_FALSE);
    }
}

// --- time and events ---------------------------------------------------------------------------------

SteppedChannelTime::SteppedChannelTime()
{
    ChannelTime time;
    time.m_NowMs = &SteppedChannelTime::Now;
    time.m_Sleep = &SteppedChannelTime::Sleep;
    time.m_pCtx = this;
    SetChannelTime(time);
}

SteppedChannelTime::~SteppedChannelTime() { SetChannelTime(ChannelTime{}); }

uint64_t SteppedChannelTime::Now(void* ctx) { return static_cast<SteppedChannelTime*>(ctx)->m_NowMs.load(); }

void SteppedChannelTime::Sleep(void* ctx, int ms)
{
    auto* self = static_cast<SteppedChannelTime*>(ctx);
    self->m_NowMs += static_cast<uint64_t>(ms > 0 ? ms : 0);
    self->m_SleptMs += ms;
    {
        std::lock_guard<std::mutex> lock(self->m_HookMutex);
        if (self->m_OnSleep)
            self->m_OnSleep(ms);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

RecordingEventSource::RecordingEventSource() { SetChannelEventSource(this); }
RecordingEventSource::~RecordingEventSource() { SetChannelEventSource(nullptr); }

KVAPI_RESULT RecordingEventSource::Register(int kind, IDevice*, KvEventCallback callback, uint32_t mask,
                                            void* context, Subscription** handle)
{
    auto* sub = new Subscription{mask, kind, context, callback, -1};
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Registered.push_back({kind, mask});
    m_Live.insert(sub);
    *handle = sub;
    return KVAPI_OK;
}

KVAPI_RESULT RecordingEventSource::Unregister(Subscription* handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Live.erase(handle) == 0)
        return KVAPI_E_NOT_FOUND;
    delete handle;
    return KVAPI_OK;
}

void RecordingEventSource::Fire(uint32_t event, int64_t serial)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Subscription* sub : m_Live) {
        if ((sub->m_Mask & event) == 0 || sub->m_Callback == nullptr)
            continue;
        EventArgs args{};
        args.m_Serial = serial;
        args.m_pContext = sub->m_pContext;
        sub->m_Callback(event, &args);
    }
}

std::vector<RecordingEventSource::Record> RecordingEventSource::Registered()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Registered;
}

int RecordingEventSource::Live()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Live.size());
}

std::vector<uint8_t> WithStamps(const std::vector<uint8_t>& frame, int stampWords, uint64_t stamp)
{
    std::vector<uint8_t> out(static_cast<size_t>(stampWords) * 4);
    if (stampWords >= 1) {
        const auto low = static_cast<uint32_t>(stamp);
        std::memcpy(out.data(), &low, 4);
    }
    if (stampWords >= 2) {
        const auto high = static_cast<uint32_t>(stamp >> 32);
        std::memcpy(out.data() + 4, &high, 4);
    }
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}
