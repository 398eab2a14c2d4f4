/*
 * Keeps the mutable state of one card and answers requests on it with driver status words. The
 * fixture stays constant and is read without a lock, while settings, owners, VPD, I2C memory and
 * the IP store change under one mutex. A condition variable connects the calls that free an I2C
 * bus, or signal a cancel, with the handles waiting for that bus. The register page stands apart:
 * it is raw shared memory read with atomic loads.
 */
#include "hw/SimKvaCard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include <kvapi/KvIoConfigList.h>

#include "core/CapsTable.h"
#include "core/IoConfigTable.h"
#include "hw/SimKvaFifoPorts.h"
#include "hw/SimKvaFrames.h"

namespace {

// Writes the low byte first whatever the host's byte order: 2145 (0x861) becomes 61 08 00 00. The
// unsigned copy keeps the shifts well defined for negative values.
void Put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The per-port vectors are sized from the fixture's port list, so a port that passes IsPort is a
// valid index into them. The I2C devices are copied because writes change their memory, while
// m_Fixture must stay as given.
SimKvaCard::SimKvaCard(const SimKvaFixture& fixture, int index)
    : m_Fixture(fixture),
      m_Index(index),
      m_DriverVersion(fixture.m_DriverVersion),
      m_DeviceInfoLayout(fixture.m_DeviceInfoLayout),
      m_Owner(fixture.m_Ports.size(), 0),
      m_HeldElsewhere(fixture.m_Ports.size(), false),
      m_VpdRaw(SimKvaVpdRawSize(fixture), 0xFF),
      m_I2c(fixture.m_I2c),
      m_I2cPointer(fixture.m_I2c.size(), 0),
      m_Registers(new uint32_t[kSimKvaRegisterPageSize / 4]()),
      m_PortState(static_cast<int>(fixture.m_Ports.size()))
{
    SimKvaWriteCardId(m_Fixture, RegisterPage());
    // The mask keeps the three section bits that VpdRead can search one by one. A later item with
    // the same section and keyword replaces an earlier one.
    for (const SimKvaVpdItem& item : fixture.m_Vpd)
        m_Vpd[{item.m_Section & 7, item.m_Keyword}] = item.m_Data;
    for (int port : fixture.m_HeldElsewhere) {
        if (IsPort(port))
            m_HeldElsewhere[static_cast<size_t>(port)] = true;
    }
    // Presets that keep callers outside the frame road from spinning: transmit ready, FIFO size code.
    for (int p = 0; p < PortCount() && p < kSimKvaMaxPorts; ++p) {
        // The sums are byte offsets, and the division by 4 turns them into indexes of 32-bit
        // words.
        m_Registers[(SimKvaTxBlock(p) + 84) / 4] = 0x1;
        m_Registers[(SimKvaRxBlock(p) + 8) / 4] = 0x10;
    }
    // The configuration a port powers up with.
    for (int p = 0; p < PortCount(); ++p) {
        // Only the value and sub-value come from the fixture; both parameters keep their -1.
        for (const auto& [group, setting] : fixture.m_Ports[static_cast<size_t>(p)].m_Fifo.m_IoConfig)
            m_IoConfig[{p, group}] = SimKvaIoConfig{setting.first, setting.second};
    }
    // One FIFO port is enough to create the object for the card. Otherwise the pointer stays null,
    // which users such as WakeWaiters have to check.
    if (std::any_of(fixture.m_Ports.begin(), fixture.m_Ports.end(),
                    [](const SimKvaPortFixture& port) { return port.m_Fifo.m_Enabled; }))
        m_Fifos = std::make_unique<SimKvaFifoPorts>(*this);
    m_Frames = std::make_unique<SimKvaFrames>(*this, fixture.m_SteppedClock, fixture.m_ClockStart);
}

SimKvaCard::~SimKvaCard()
{
    // The ticker goes before the state it reads.
    m_Frames.reset();
}

std::array<int, 4> SimKvaCard::DriverVersion() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DriverVersion;
}

void SimKvaCard::SetDriverVersion(const std::array<int, 4>& version)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DriverVersion = version;
}

int SimKvaCard::DeviceInfoLayout() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DeviceInfoLayout;
}

void SimKvaCard::SetDeviceInfoLayout(int layout)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DeviceInfoLayout = layout;
}

// Needs no lock, since it reads only the constant fixture. The fields fill the record exactly:
// four 16-bit ids (8 bytes), eight 32-bit fields (32), the serial (8) and four PCIe words (16)
// make 64. A new field would therefore need a larger record.
std::vector<uint8_t> SimKvaCard::DeviceInfo() const
{
    std::vector<uint8_t> rec(64, 0);
    for (int i = 0; i < 4; ++i)
        Put16(rec.data() + 2 * i, m_Fixture.m_PciIds[static_cast<size_t>(i)]);
    Put32(rec.data() + 8, m_Fixture.m_PciBus);
    Put32(rec.data() + 12, m_Fixture.m_PciSlot);
    Put32(rec.data() + 16, m_Fixture.m_TypeNumber);
    Put32(rec.data() + 20, m_Fixture.m_Function);
    Put32(rec.data() + 24, m_Fixture.m_HwRevision);
    Put32(rec.data() + 28, m_Fixture.m_FwVersion);
    Put32(rec.data() + 32, m_Fixture.m_FwVariant);
    Put32(rec.data() + 36, m_Fixture.m_FwPackageVersion);
    // The 64-bit serial is stored as low word, then high word. 2145000000 fits in the low word, so
    // its high word is 0.
    Put32(rec.data() + 40, static_cast<int32_t>(m_Fixture.m_Serial));
    Put32(rec.data() + 44, static_cast<int32_t>(static_cast<uint64_t>(m_Fixture.m_Serial) >> 32));
    for (int i = 0; i < 4; ++i)
        Put32(rec.data() + 48 + 4 * i, m_Fixture.m_PcieInfo[static_cast<size_t>(i)]);
    return rec;
}

bool SimKvaCard::Property(const std::string& name, int port, int64_t& value) const
{
    if (port < 0) {
        static const std::map<std::string, int64_t> kCard = {
            {"REF_CLK_FREQ", 54000000}, {"REF_CLK_SUPPORTS_CNT", 1}, {"REF_CLK_WIDTH", 54},
            {"DMA_READ_UP_TO_LAST_BYTE", 0}};
        // Tested before the fixture's own values, so a fixture cannot make the reported count
        // differ from its port list.
        if (name == "PORT_COUNT") {
            value = PortCount();
            return true;
        }
        // A fixture's own value replaces the one every card has.
        if (auto it = m_Fixture.m_ExtraProperties.find(name); it != m_Fixture.m_ExtraProperties.end()) {
            value = it->second;
            return true;
        }
        if (auto it = kCard.find(name); it != kCard.end()) {
            value = it->second;
            return true;
        }
        return false;
    }
    if (!IsPort(port))
        return false;
    const KvCaps& caps = m_Fixture.m_Ports[static_cast<size_t>(port)].m_Caps;
    const auto& own = m_Fixture.m_Ports[static_cast<size_t>(port)].m_Properties;
    // The port's own entry comes first, so it can override the fixed table below: a port that
    // lists CAP_TIMESTAMP64 as 1 answers 1 although the table says 0.
    if (auto it = own.find(name); it != own.end()) {
        value = it->second;
        return true;
    }
    static const std::map<std::string, int64_t> kPort = {
        {"CAP_IFADC", 0},     {"CAP_DVBRAW10B", 0}, {"CAP_TIMESTAMP64", 0},
        {"CAP_SDITIME", 0},   {"CAP_TXONTIME", 0},  {"DMA_MEM_ALIGNMENT", 256}};
    // A name found here never reaches the capability scan below. CAP_TIMESTAMP64 thus answers 0
    // even on a port whose m_Caps holds it, unless the port has its own entry.
    if (auto it = kPort.find(name); it != kPort.end()) {
        value = it->second;
        return true;
    }
    if (name == "REGISTERS_RX" || name == "REGISTERS_TX" || name == "REGISTERS_DMA") {
        value = name == "REGISTERS_RX" ? SimKvaRxBlock(port)
                : name == "REGISTERS_TX" ? SimKvaTxBlock(port)
                                         : SimKvaDmaBlock(port);
        return port < kSimKvaMaxPorts;
    }
    // Finding the prefix at position 0 is a starts-with test. The scan then compares the text
    // after those four characters, so CAP_ASI looks for a row named ASI. A name without a row ends
    // in false, which differs from a known capability the port lacks (true with value 0).
    if (name.rfind("CAP_", 0) == 0) {
        // A capability the driver knows is answered for every port: 1 where the port has it.
        for (int n = 0; n < CapsTable::kNumRows; ++n) {
            if (name.compare(4, std::string::npos, CapsTable::Name(n)) == 0) {
                value = caps.Has(n) ? 1 : 0;
                return true;
            }
        }
    }
    return false;
}

// A stored setting wins, whether it came from the fixture or from SetIoConfig. Only then are
// defaults derived from the port's fixture, and they are not stored, so they are worked out again
// on each call.
uint32_t SimKvaCard::GetIoConfig(int port, int group, SimKvaIoConfig& config) const
{
    if (!IsPort(port))
        return kSimKvaInvalidArg;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (auto it = m_IoConfig.find({port, group}); it != m_IoConfig.end()) {
        config = it->second;
        return kSimKvaOk;
    }
    const SimKvaPortFixture& p = m_Fixture.m_Ports[static_cast<size_t>(port)];
    // Clears whatever the caller passed in, so fields that a default leaves alone read -1.
    config = {};
    // A port marked both input and output reports input until a direction is stored.
    if (group == KVAPI_IOCONFIG_IODIR && (p.m_Input || p.m_Output)) {
        config.m_Value = config.m_SubValue = p.m_Input ? KVAPI_IOCONFIG_INPUT : KVAPI_IOCONFIG_OUTPUT;
        return kSimKvaOk;
    }
    if (group == KVAPI_IOCONFIG_FAILSAFE && p.m_Caps.Has(KVAPI_CAP_FAILSAFE)) {
        config.m_Value = KVAPI_IOCONFIG_FALSE;
        return kSimKvaOk;
    }
    if (group == KVAPI_IOCONFIG_IOSTD) {
        config.m_Value = KVAPI_IOCONFIG_HDSDI;
        config.m_SubValue = KVAPI_IOCONFIG_1080I50;
        return kSimKvaOk;
    }
    return kSimKvaNotSupported;
}

// The first pass needs no lock because it reads only the fixture and the catalog table; the second
// stores everything under one lock, so a reader never sees half a list. The first bad entry
// decides the status. If two entries name the same port and group, the later one wins, and an
// empty list succeeds.
uint32_t SimKvaCard::SetIoConfig(const std::vector<IoConfigEntry>& entries)
{
    const IoConfigTable& table = IoConfigTable::Instance();
    for (const IoConfigEntry& e : entries) {
        if (!IsPort(e.m_Port))
            return kSimKvaInvalidArg;
        KvCaps needed;
        // The order matters: the capabilities are derived only for a combination the table
        // accepts, and then compared with those of the port.
        if (KvapiFailed(table.IsValid(e.m_Group, e.m_Config.m_Value, e.m_Config.m_SubValue)) ||
            KvapiFailed(table.ToCaps(e.m_Group, e.m_Config.m_Value, e.m_Config.m_SubValue, needed)) ||
            !m_Fixture.m_Ports[static_cast<size_t>(e.m_Port)].m_Caps.Contains(needed))
            return kSimKvaConfig;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const IoConfigEntry& e : entries)
        m_IoConfig[{e.m_Port, e.m_Group}] = e.m_Config;
    return kSimKvaOk;
}

uint32_t SimKvaCard::ExclusiveAccess(uint64_t file, int port, int command)
{
    if (!IsPort(port) || command < 1 || command > 3)
        return kSimKvaInvalidArg;
    const auto p = static_cast<size_t>(port);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Owner 0 means free, so a handle must not be 0. Taking a port again with the same handle
    // succeeds, and so does giving back a free one. If handle 7 owns the port, handle 9 gets
    // in-use for all three commands. The held-elsewhere flag refuses every handle, even the
    // recorded owner.
    const bool heldByOther = m_HeldElsewhere[p] || (m_Owner[p] != 0 && m_Owner[p] != file);
    switch (command) {
    case 1:
        if (heldByOther)
            return kSimKvaInUse;
        m_Owner[p] = file;
        return kSimKvaOk;
    case 2:
        if (heldByOther)
            return kSimKvaInUse;
        m_Owner[p] = 0;
        return kSimKvaOk;
    default:
        return heldByOther ? kSimKvaInUse : kSimKvaOk;
    }
}

bool SimKvaCard::IsHeld(int port) const
{
    if (!IsPort(port))
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto p = static_cast<size_t>(port);
    return m_Owner[p] != 0 || m_HeldElsewhere[p];
}

void SimKvaCard::SetHeldElsewhere(int port, bool held)
{
    if (!IsPort(port))
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_HeldElsewhere[static_cast<size_t>(port)] = held;
}

void SimKvaCard::ReleaseAll(uint64_t file)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The held-elsewhere flags belong to no handle and stay as they are.
        for (uint64_t& owner : m_Owner) {
            if (owner == file)
                owner = 0;
        }
        for (auto it = m_I2cOwner.begin(); it != m_I2cOwner.end();) {
            if (it->second == file)
                it = m_I2cOwner.erase(it);
            else
                ++it;
        }
    }
    // Bus waiters sleep on this condition, so without the notification a freed bus would be
    // noticed only at their next time slice.
    m_Changed.notify_all();
}

uint32_t SimKvaCard::VpdRead(int section, const std::string& keyword, std::vector<uint8_t>& data) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The exact section code is tried first, since VpdWrite stores the code as given and may have
    // used a combined one. Section 3 is looked up as 3, then 1, then 2, and the first hit ends the
    // search.
    auto it = m_Vpd.find({section, keyword});
    // A read may name several sections at once (read-only and read-write): each is searched.
    for (int bit = 1; it == m_Vpd.end() && bit <= 4; bit <<= 1)
        if ((section & bit) != 0 && section != bit)
            it = m_Vpd.find({bit, keyword});
    if (it == m_Vpd.end())
        return kSimKvaNotFound;
    data = it->second;
    return kSimKvaOk;
}

uint32_t SimKvaCard::VpdWrite(int section, const std::string& keyword, const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Vpd[{section, keyword}] = std::vector<uint8_t>(data, data + size);
    return kSimKvaOk;
}

// Erases the exact section code only. Unlike VpdRead it does not split a combined code, so
// deleting with 3 leaves an item stored under 1.
uint32_t SimKvaCard::VpdDelete(int section, const std::string& keyword)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Vpd.erase({section, keyword}) > 0 ? kSimKvaOk : kSimKvaNotFound;
}

uint32_t SimKvaCard::VpdReadRaw(int start, int length, uint8_t* out) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Negative values are refused before the casts, which would turn them into huge sizes, and
    // adding as size_t avoids int overflow. With a 256-byte area, start 250 allows length 6 but
    // not 7. Length 0 at the very end is valid and copies nothing.
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > m_VpdRaw.size())
        return kSimKvaInvalidArg;
    if (length > 0)
        std::memcpy(out, m_VpdRaw.data() + start, static_cast<size_t>(length));
    return kSimKvaOk;
}

uint32_t SimKvaCard::VpdWriteRaw(int start, int length, const uint8_t* data)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > m_VpdRaw.size())
        return kSimKvaInvalidArg;
    if (length > 0)
        std::memcpy(m_VpdRaw.data() + start, data, static_cast<size_t>(length));
    return kSimKvaOk;
}

// A handle that already owns the bus gets it again at once, but nothing is counted: one unlock
// frees it. Bus -1 is a key of its own, so holding it does not block the bus of a port. A free bus
// is granted without asking for a cancel.
uint32_t SimKvaCard::I2cLock(uint64_t file, int port, int timeoutMs, const std::function<bool()>& cancelled)
{
    if (port != -1 && !IsPort(port))
        return kSimKvaInvalidArg;
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto free = [&] {
        auto it = m_I2cOwner.find(port);
        return it == m_I2cOwner.end() || it->second == file;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (!free()) {
        // Called with the card's mutex held, so the callback must not call a card method that
        // takes the same mutex.
        if (cancelled())
            return kSimKvaTimeout;
        // Waits in slices so that a cancel that raced the wake-up is still seen.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        // With a timeout of 50 ms and no wake-up, the waits end at about 20, 40 and 50 ms, then
        // the call gives up. A timeout of 0 checks the bus once and returns. A negative one skips
        // the deadline and ends only by a free bus or a cancel.
        if (timeoutMs >= 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return kSimKvaTimeout;
            until = std::min(until, deadline);
        }
        // Releases the mutex while sleeping, which lets the owner unlock. The loop tests the bus
        // again after every wake-up, so a spurious one does no harm.
        m_Changed.wait_until(lock, until);
    }
    m_I2cOwner[port] = file;
    return kSimKvaOk;
}

uint32_t SimKvaCard::I2cUnlock(uint64_t file, int port)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_I2cOwner.find(port);
        // Unlocking a bus that is free or owned by another handle changes nothing and still
        // answers OK.
        if (it != m_I2cOwner.end() && it->second == file)
            m_I2cOwner.erase(it);
    }
    m_Changed.notify_all();
    return kSimKvaOk;
}

// Set the cancel condition before calling this. Taking and dropping the mutex waits out a thread
// that is between its cancel check and its sleep; otherwise the notification could fall into that
// gap and be lost until the slice ends. The FIFOs are woken separately.
void SimKvaCard::WakeWaiters()
{
    { std::lock_guard<std::mutex> lock(m_Mutex); }
    m_Changed.notify_all();
    if (m_Fifos != nullptr)
        m_Fifos->Wake();
}

uint32_t SimKvaCard::I2cWrite(int port, int address, const uint8_t* data, int length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_I2c.size(); ++i) {
        SimKvaI2cDevice& dev = m_I2c[i];
        // Bit 0 of an I2C address byte is the read/write flag, so the mask drops it: 0xA0 and 0xA1
        // reach the same device. The first device that matches port and address takes the request.
        if (dev.m_Port != port || dev.m_Address != (address & 0xFFE))
            continue;
        // An EEPROM-like device: the first byte sets the pointer, the others are stored from it.
        if (length > 0 && !dev.m_Memory.empty()) {
            // Addresses wrap at the end of the memory. With 8 bytes, writing {6, a, b, c} stores a
            // at 6, b at 7 and c at 0.
            int at = data[0] % static_cast<int>(dev.m_Memory.size());
            for (int k = 1; k < length; ++k) {
                dev.m_Memory[static_cast<size_t>(at)] = data[k];
                at = (at + 1) % static_cast<int>(dev.m_Memory.size());
            }
            // The pointer stays at the start address, not behind the last byte, so the next read
            // returns what was just written. A one-byte write moves only the pointer.
            m_I2cPointer[i] = data[0] % static_cast<int>(dev.m_Memory.size());
        }
        return kSimKvaOk;
    }
    return kSimKvaNotFound;
}

uint32_t SimKvaCard::I2cRead(int port, int address, uint8_t* out, int length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_I2c.size(); ++i) {
        SimKvaI2cDevice& dev = m_I2c[i];
        if (dev.m_Port != port || dev.m_Address != (address & 0xFFE))
            continue;
        const int size = static_cast<int>(dev.m_Memory.size());
        // Wraps as the write does but leaves the pointer alone, so repeated reads return the same
        // bytes. A device without memory reads as zeros, which also avoids a modulo by zero.
        for (int k = 0; k < length; ++k)
            out[k] = size > 0 ? dev.m_Memory[static_cast<size_t>((m_I2cPointer[i] + k) % size)] : 0;
        return kSimKvaOk;
    }
    return kSimKvaNotFound;
}

void SimKvaCard::StoreIp(int function, int sub, int port, int id, const std::vector<int32_t>& words)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_IpStore[{function, sub, port, id}] = words;
}

std::vector<int32_t> SimKvaCard::LoadIp(int function, int sub, int port, int id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_IpStore.find({function, sub, port, id});
    // A missing key gives an empty list, so a caller cannot tell it from a stored empty one.
    return it != m_IpStore.end() ? it->second : std::vector<int32_t>{};
}

int SimKvaCard::NextIpId()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_NextIpId++;
}

uint32_t SimKvaCard::ReadRegister(int offset) const
{
    // A bad or unaligned offset reads as 0, the same as a register that holds 0. Alignment matters
    // because the atomic access below needs a whole word.
    if (offset < 0 || offset + 4 > kSimKvaRegisterPageSize || (offset & 3) != 0)
        return 0;
    // The page is also reached through the raw pointer of RegisterPage, which the mutex does not
    // cover, so the word is loaded atomically. Acquire order pairs with a writer's release store.
    return std::atomic_ref<uint32_t>(m_Registers[static_cast<size_t>(offset) / 4]).load(std::memory_order_acquire);
}
