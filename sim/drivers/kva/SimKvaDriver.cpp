/*
 * Plays the kernel side of a KVA card: IoControl counts and decodes a request, Dispatch answers it
 * from a script, a helper or the card's state, and the result is traced before the request
 * completes. Event waits are the exception: they sit in m_EventWaits until InjectEvent, Remove or
 * a cancel takes them out. m_Mutex guards the queues, subscriptions, trace and counters. It has to
 * be free when a request is completed or the card is called, because the card's event sink comes
 * back through InjectEvent, which locks it again.
 */
#include "drivers/kva/SimKvaDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "core/IoConfigTable.h"
#include "drivers/kva/SimKvaDriverExtra.h"
#include "drivers/kva/SimKvaDriverIp.h"
#include "device/KvaDriverClass.h"
#include "drivers/kva/SimKvaBytes.h"
#include "hw/SimKvaFifoPorts.h"
#include "hw/SimKvaFrames.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"
#include "hw/SimKvaReceiver.h"

namespace {

// The driver's own layouts; written apart from the HAL's so that a slip on either side shows.
constexpr int kFnDeviceInfo1 = 3101;
constexpr int kFnVpd = 3102;
constexpr int kFnVersion = 3103;
constexpr int kFnI2c = 3104;
constexpr int kFnMap = 3105;
constexpr int kFnUnmap = 3106;
constexpr int kFnEventWait = 3107;
constexpr int kFnSubscribe = 3108;
constexpr int kFnUnsubscribe = 3109;
constexpr int kFnReadFifo = 3110;
constexpr int kFnWriteFifo = 3111;
constexpr int kFnGetIoConfig = 3113;
constexpr int kFnSetIoConfig = 3114;
constexpr int kFnPortCmd = 3115;
constexpr int kFnTxPort = 3116;
constexpr int kFnFrame = 3127;
constexpr int kFnRxPort = 3117;
constexpr int kFnPhy = 3118;
constexpr int kFnIpTx = 3119;
constexpr int kFnIpRx = 3120;  // code 0xB02C70C2
constexpr int kFnNwVersion = 3125;
constexpr int kFnSubType = 3128;
constexpr int kFnDeviceInfo3 = 3132;
constexpr int kFnDeviceInfo2 = 3137;  // code 0xB02C7106
constexpr int kFnDeviceInfo = 3143;
constexpr int kFnPropValue = 3146;
constexpr int kFnPropString = 3147;
constexpr int kFnTable = 3148;

// Fixed field for a name and its NUL, so the longest name that fits has 49 characters.
constexpr size_t kNameField = 50;
// Port word, then the group name at 4; the name ends at 54 and the last two bytes are not read.
constexpr size_t kIoGetEntry = 56;
// Value name at 0, sub-value name at 50, two 64-bit parameters at 104 and 112; the rest stays
// zero.
constexpr size_t kIoReplyEntry = 136;
// Port word, three names at 4, 54 and 104, 64-bit parameters at 160 and 168, and a flag byte at
// 192.
constexpr size_t kIoSetEntry = 200;
constexpr int kMaxI2c = 512;
constexpr size_t kTraceDepth = 4096;
constexpr size_t kTraceWords = 64;

// Functions that carry a sub-command in their first word.
bool HasSub(int function)
{
    // The answer steers how Dispatch fills m_Sub and m_Port, and through m_Sub which script
    // matches. A function left out here keeps sub -1, so a script for it must be given with sub
    // -1.
    switch (function) {
    case kFnVpd: case kFnI2c: case 3112: case kFnPortCmd: case kFnTxPort: case kFnRxPort: case kFnPhy:
    case kFnIpTx: case kFnIpRx: case 3127: case 3136: case 3139: case 3140: case 3141: case 3142:
    case 3149:
        return true;
    default:
        return false;
    }
}

// Functions of the driver's request table; anything else is unknown.
bool IsKnown(int function)
{
    // Being listed lets a request go on to the method check, the scripts and the handlers; it does
    // not promise an answer. A code outside the ranges, such as 3121, is refused before the
    // scripts are searched, so scripting it has no effect.
    return (function >= 3101 && function <= 3120) || function == 3124 || function == 3125 ||
           (function >= 3127 && function <= 3129) || function == 3131 || function == 3132 ||
           function == 3136 || (function >= 3137 && function <= 3149);
}

int32_t Get32(const uint8_t* p) { return SimGet32(p); }
int64_t Get64(const uint8_t* p) { return SimGet64(p); }
void Put32(uint8_t* p, int32_t v) { SimPut32(p, v); }
void Put64(uint8_t* p, int64_t v) { SimPut64(p, v); }

// A NUL-terminated name inside its field, or false.
bool FieldName(const uint8_t* field, size_t size, std::string& name)
{
    const auto* text = reinterpret_cast<const char*>(field);
    // The search stops at the field's end, so a name without a NUL is refused instead of being
    // read on into the next field.
    const size_t len = strnlen(text, size);
    if (len >= size)
        return false;
    name.assign(text, len);
    return true;
}

}  // namespace

// The mere presence of KVAPI_SIM_TRACE switches printing on, whatever its value, and it is read
// once per driver.
SimKvaDriver::SimKvaDriver(const SimKvaFixture& fixture, int index)
    : m_Card(new SimKvaCard(fixture, index)), m_Index(index), m_PrintTrace(std::getenv("KVAPI_SIM_TRACE") != nullptr)
{
    // The card's signal changes go to the event waits; a removal it schedules is the driver's.
    m_Card->Frames().SetEventSink([this](int32_t type, int32_t a, int32_t b) { InjectEvent(type, a, b); });
    m_Card->Frames().SetRemovalHandler([this] { Remove(); });
}

SimKvaDriver::~SimKvaDriver()
{
    // Nothing of the card calls back into a driver being taken apart.
    m_Card->Frames().Shutdown();
    // Both callbacks captured a plain this that does not keep the driver alive, so they are
    // cleared before the members go.
    m_Card->Frames().SetEventSink(nullptr);
    m_Card->Frames().SetRemovalHandler(nullptr);
}

std::string SimKvaDriver::ClassPath(int index)
{
    return "\\\\?\\sim#kva1xx#" + std::to_string(index) + "#" + XpGuidToString(kKva1xxInterfaceClass);
}

std::string SimKvaDriver::LegacyPath(int index)
{
    return std::string(kKva1xxLegacyPrefix) + std::to_string(index);
}

std::shared_ptr<SimKvaDriver> SimKvaDriver::Plug(const SimKvaFixture& fixture, int index)
{
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<SimKvaDriver> driver(new SimKvaDriver(fixture, index));
    std::vector<XpDriverInterface> interfaces;
    const std::string friendly = "KVA-" + std::to_string(fixture.m_TypeNumber) + " #" + std::to_string(index);
    // A fixture can withhold the class interface to stand for a card reachable by its legacy name
    // alone; the legacy path is registered in either case.
    if (!fixture.m_LegacyNameOnly)
        interfaces.push_back({true, kKva1xxInterfaceClass, ClassPath(index), friendly});
    interfaces.push_back({false, XpGuid{}, LegacyPath(index), friendly});
    if (KvapiFailed(XpDriverRegistry::Get().Add(driver, interfaces)))
        return nullptr;
    return driver;
}

// Setting m_Removed and emptying the queue happen under one lock. A wait queued afterwards is
// therefore not lost: IoControl looks at m_Removed once Dispatch has returned and aborts it. A
// second call returns at once.
void SimKvaDriver::Remove()
{
    std::deque<std::shared_ptr<XpDriverIo>> waits;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Removed)
            return;
        m_Removed = true;
        waits.swap(m_EventWaits);
    }
    // The removal record: type 1, value 2.
    for (const std::shared_ptr<XpDriverIo>& io : waits) {
        Put32(io->GetOut(), 1);
        Put32(io->GetOut() + 4, 2);
        Put32(io->GetOut() + 8, 0);
        io->Complete(XP_ERROR_SUCCESS, 12);
    }
    XpDriverRegistry::Get().Remove(this);
    // m_Removed is already set here, so a FIFO write that checks its stop condition again sees the
    // removal through IsRemoved.
    m_Card->WakeWaiters();
    m_Card->Frames().Shutdown();
}

bool SimKvaDriver::IsRemoved() const
{
    // Takes the non-recursive m_Mutex, so it must not be called with that lock held; the FIFO
    // write's stop condition calls it from outside the lock.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Removed;
}

// Scripts queue up and each is used once, the oldest match first. The reply bytes and the count
// are independent: a 16-byte reply with the default count of 0 is copied to the buffer, yet the
// request reports zero bytes.
void SimKvaDriver::ScriptNext(int function, int sub, uint32_t status, const std::vector<uint8_t>& reply, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Scripts.push_back({function, sub, status, reply, count});
}

int SimKvaDriver::InjectEvent(int32_t type, int32_t a, int32_t b)
{
    // Matching waits are moved here under the lock and completed after it is released. The return
    // value counts the waits whose Complete returned true.
    std::vector<std::shared_ptr<XpDriverIo>> done;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Other types get bit 0, which no mask can match, so an event of type 2 reaches just the
        // waits whose mask is -1.
        const int32_t bit = type == 1 ? 0x1 : type == 4 ? 0x4 : 0;
        for (auto it = m_EventWaits.begin(); it != m_EventWaits.end();) {
            // A file without a subscription keeps mask 0, and its waits stay queued. A match takes
            // out each wait of that file, not just the first.
            int32_t mask = 0;
            for (const Subscription& s : m_Subscriptions) {
                if (s.m_File == (*it)->GetFileId())
                    mask = s.m_Mask;
            }
            if (mask == -1 || (mask & bit) != 0) {
                done.push_back(*it);
                it = m_EventWaits.erase(it);
            } else {
                ++it;
            }
        }
    }
    int completed = 0;
    for (const std::shared_ptr<XpDriverIo>& io : done) {
        Put32(io->GetOut(), type);
        Put32(io->GetOut() + 4, a);
        Put32(io->GetOut() + 8, b);
        completed += io->Complete(XP_ERROR_SUCCESS, 12) ? 1 : 0;
    }
    return completed;
}

size_t SimKvaDriver::PendingEventWaits() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_EventWaits.size();
}

int SimKvaDriver::CancelledEventWaits() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_CancelledWaits;
}

std::vector<SimKvaTraceEntry> SimKvaDriver::Trace() const
{
    // The copy is made under the lock, so the caller can walk it while new requests are being
    // traced.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_Trace.begin(), m_Trace.end()};
}

void SimKvaDriver::ClearTrace()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Trace.clear();
}

std::map<std::string, int64_t> SimKvaDriver::RequestsByThread() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ByThread;
}

void SimKvaDriver::ResetRequestsByThread()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ByThread.clear();
}

int SimKvaDriver::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Open;
}

uint32_t SimKvaDriver::OnOpen(uint64_t, bool)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Open;
    return XP_ERROR_SUCCESS;
}

void SimKvaDriver::OnClose(uint64_t fileId)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_Open;
        // With the subscription gone, a later event finds mask 0 for any wait this file still has
        // in the queue.
        std::erase_if(m_Subscriptions, [&](const Subscription& s) { return s.m_File == fileId; });
    }
    // The file id is also the owner handed to ExclusiveAccess and I2cLock, so the card can tell
    // which holdings belong to the closing handle.
    m_Card->ReleaseAll(fileId);
}

// Takes the wait out of the queue so that no later InjectEvent or Remove picks it up. Requests of
// other kinds are not in the queue and are reached through the card instead.
void SimKvaDriver::CancelIo(const std::shared_ptr<XpDriverIo>& io)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto before = m_EventWaits.size();
        std::erase(m_EventWaits, io);
        // A changed size shows that io really was a queued event wait; cancelling any other
        // request leaves the counter alone.
        if (m_EventWaits.size() != before)
            ++m_CancelledWaits;
    }
    // An I2C lock or FIFO write may be waiting inside the card on another thread. Both were given
    // a condition that reads IsCancelRequested, and waking them lets it be checked again.
    m_Card->WakeWaiters();
    m_Card->Frames().CancelRequest();
}

void SimKvaDriver::Record(SimKvaTraceEntry entry)
{
    // Printing comes first because the entry is moved into the trace below, and it keeps the slow
    // output outside the lock.
    if (m_PrintTrace) {
        std::fprintf(stderr, "kvsim card %d: code 0x%08X fn %d sub %d port %d in %zu room %zu name '%s' -> 0x%08X, %zu bytes\n",
                     m_Index, entry.m_Code, entry.m_Function, entry.m_Sub, entry.m_Port, entry.m_InSize,
                     entry.m_OutRoom, entry.m_Name.c_str(), entry.m_Status, entry.m_Reply);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // At 4096 entries the oldest makes room for the new one, so a long run keeps its latest
    // requests.
    if (m_Trace.size() >= kTraceDepth)
        m_Trace.pop_front();
    m_Trace.push_back(std::move(entry));
}

// Runs on the caller's thread from decoding to completion, so a blocking card call blocks that
// caller. Only an event wait outlives this function, and another thread may complete it while the
// code here is still running.
void SimKvaDriver::IoControl(const std::shared_ptr<XpDriverIo>& io)
{
    const auto start = std::chrono::steady_clock::now();
    {
        // Linux shows at most 15 characters of a name; a thread's first request of a run makes its
        // entry, every later one only counts.
        char name[16] = {};
        // If the name cannot be read, the request is counted under the empty name.
        if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
            name[0] = '\0';
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_ByThread[name];
    }
    SimKvaTraceEntry trace;
    trace.m_Code = io->GetCode();
    trace.m_InSize = io->GetInSize();
    trace.m_OutRoom = io->GetOutSize();
    trace.m_File = io->GetFileId();
    // Whole words only, at most 64: a 10-byte request records two words and leaves out its last
    // two bytes. They are taken before Dispatch, so refused requests show them too.
    for (size_t at = 0; at + 4 <= io->GetInSize() && trace.m_Words.size() < kTraceWords; at += 4)
        trace.m_Words.push_back(Get32(io->GetIn() + at));
    size_t reply = 0;
    bool pending = false;
    m_Card->Frames().Refresh();
    const uint32_t status = Dispatch(io, trace, reply, pending);
    trace.m_Status = status;
    // A wait is traced once, when it is queued, with zero bytes and the time queueing took; the
    // event that ends it later does not change the entry.
    trace.m_Reply = pending ? 0 : reply;
    trace.m_DurationNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // Recording before the final Complete means that a caller whose request was answered directly
    // finds its entry in Trace() as soon as the request ends.
    Record(std::move(trace));
    if (pending) {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // A cancel that came before the wait was queued must still end it.
            if (io->IsCancelRequested() || m_Removed) {
                // This also catches a wait that was queued after Remove had emptied the queue,
                // which nothing else would complete. Erasing an io that is no longer queued does
                // nothing.
                std::erase(m_EventWaits, io);
                cancelled = true;
            }
        }
        if (cancelled)
            io->Complete(XP_ERROR_OPERATION_ABORTED, 0);
        return;
    }
    // A failure reports no bytes even if reply was already set, as when an I2C read fails after
    // its buffer was prepared; the trace entry keeps that count.
    io->Complete(status, status == kSimKvaOk ? reply : 0);
}

// Checks run from the general to the particular: code, function, method, then scripts, then the
// helper, then the function's own case. The returned status ends the request unless pending is
// set, which the event wait alone does here. reply starts at 0 and counts bytes written to out; in
// and out lengths must be checked before either buffer is touched.
uint32_t SimKvaDriver::Dispatch(const std::shared_ptr<XpDriverIo>& iop, SimKvaTraceEntry& t, size_t& reply, bool& pending)
{
    XpDriverIo& io = *iop;
    const uint32_t code = io.GetCode();
    const uint8_t* in = io.GetIn();
    const size_t inSize = io.GetInSize();
    uint8_t* out = io.GetOut();
    const size_t room = io.GetOutSize();
    // The code splits as a Windows CTL_CODE does: device type in the upper 16 bits, then access,
    // function and method. For 0xB02C70C2 the access bits are 0x4000, the function is 0x30C0 >> 2
    // = 3120 and the method is 2. A code refused here keeps function 0 in the trace.
    if ((code >> 16) != kKvaDeviceType || (code & 0xC000) != 0x4000)
        return kSimKvaNotSupported;
    const int function = static_cast<int>((code & 0x3FFC) >> 2);
    const int method = static_cast<int>(code & 3);
    t.m_Function = function;
    t.m_Method = method;
    if (!IsKnown(function))
        return kSimKvaNotSupported;
    // The exception is one complete code, not a method, so no other function can be reached with a
    // different method through it.
    const bool legacyVersion = code == kKvaCodeVersionBuffered;
    const int expected = function == 3110 || function == 3112 ? 1 : 2;
    if (method != expected && !legacyVersion)
        return kSimKvaNotSupported;
    // Sub-command and port have to be in the trace entry before the script search, which compares
    // m_Sub. A request too short to hold them keeps -1.
    if (HasSub(function) && inSize >= 4)
        t.m_Sub = Get32(in);
    if (inSize >= 8 && (HasSub(function) || function == 3145))
        t.m_Port = Get32(in + 4);

    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A script wins over every length check and over the card, so a scripted request leaves
        // the card's state untouched. It is still traced like any other.
        auto it = std::find_if(m_Scripts.begin(), m_Scripts.end(), [&](const Script& s) {
            return s.m_Function == function && (s.m_Sub == -1 || s.m_Sub == t.m_Sub);
        });
        if (it != m_Scripts.end()) {
            // Copied out first, since erasing invalidates the iterator.
            const Script s = *it;
            m_Scripts.erase(it);
            // Bytes and count are each cut to the caller's room, so a script larger than the
            // buffer cannot write past it.
            const size_t n = std::min(s.m_Reply.size(), room);
            if (n > 0)
                std::memcpy(out, s.m_Reply.data(), n);
            reply = std::min(s.m_Count, room);
            return s.m_Status;
        }
    }

    auto needIn = [&](size_t n) { return inSize >= n; };
    // Besides checking the room it zeroes the n bytes and sets reply. Cases below rely on this for
    // fields they never write. On failure the buffer and reply are left as they were.
    auto needOut = [&](size_t n) {
        if (room < n)
            return false;
        std::memset(out, 0, n);
        reply = n;
        return true;
    };
    SimKvaCard& card = *m_Card;
    const int ports = card.PortCount();
    // When the helper returns true its status is final, so a function it answers never reaches the
    // switch.
    if (uint32_t status = 0; SimKvaAnswerExtra(card, function, in, inSize, out, room, reply, status))
        return status;

    switch (function) {
    case kFnVersion:
    case kFnNwVersion: {
        if (!needOut(16))
            return kSimKvaBufTooSmall;
        const std::array<int, 4> v = card.DriverVersion();
        for (int i = 0; i < 4; ++i)
            Put32(out + 4 * i, v[static_cast<size_t>(i)]);
        return kSimKvaOk;
    }
    case kFnSubType:
        if (!needOut(4))
            return kSimKvaBufTooSmall;
        Put32(out, card.Fixture().m_SubType);
        return kSimKvaOk;
    case kFnDeviceInfo:
    case kFnDeviceInfo2:
    case kFnDeviceInfo3:
    case kFnDeviceInfo1: {
        const int layout = card.DeviceInfoLayout();
        // The card's layout value selects which device-info function it serves; asking through
        // another one is refused, which lets a caller probe for the right one.
        const bool served = (function == kFnDeviceInfo && layout == 3143) ||
                            (function == kFnDeviceInfo2 && layout == static_cast<int>(kKvaCodeDeviceInfo2)) ||
                            (function == kFnDeviceInfo3 && layout == 3132) ||
                            (function == kFnDeviceInfo1 && layout == 3101);
        if (!served)
            return kSimKvaNotSupported;
        const std::vector<uint8_t> rec = card.DeviceInfo();
        if (function == kFnDeviceInfo || function == kFnDeviceInfo2) {
            if (!needOut(64))
                return kSimKvaBufTooSmall;
            std::memcpy(out, rec.data(), 64);
            if (function == kFnDeviceInfo2)
                Put32(out + 36, 0);  // this layout has no firmware package version
        } else if (function == kFnDeviceInfo3) {
            if (!needOut(48))
                return kSimKvaBufTooSmall;
            std::memcpy(out, rec.data(), 48);
        } else {
            // {ids, bus, slot, type, hw revision, fw version, fw variant, serial}
            if (!needOut(40))
                return kSimKvaBufTooSmall;
            // The shorter record leaves out two words of the full one: bytes 20 to 23 and the
            // firmware package version at 36. The three copies add up to 20 + 12 + 8 = 40 bytes.
            std::memcpy(out, rec.data(), 20);
            std::memcpy(out + 20, rec.data() + 24, 12);
            std::memcpy(out + 32, rec.data() + 40, 8);
        }
        return kSimKvaOk;
    }
    case kFnMap:
        if (inSize != 8)
            return kSimKvaInvalidArg;
        if (!needOut(16))
            return kSimKvaBufTooSmall;
        // The address is one in this process and goes into the second eight bytes; the first eight
        // stay zero.
        Put64(out + 8, static_cast<int64_t>(reinterpret_cast<uintptr_t>(card.RegisterPage())));
        return kSimKvaOk;
    case kFnUnmap:
        return inSize == 8 ? kSimKvaOk : kSimKvaInvalidArg;
    case kFnEventWait: {
        // InjectEvent and Remove later write three words to this buffer without looking at its
        // size, so the room has to be checked before queueing.
        if (room < 12)
            return kSimKvaBufTooSmall;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Once the lock is released, another thread may complete the wait, even before Dispatch
        // returns. Holding the shared pointer keeps the request alive while it is queued.
        m_EventWaits.push_back(iop);
        pending = true;
        return kSimKvaOk;
    }
    case kFnSubscribe: {
        if (!needIn(4))
            return kSimKvaInvalidArg;
        const int32_t mask = Get32(in);
        t.m_Words = {mask};
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A new mask replaces the old one, so each file has at most one subscription and
        // InjectEvent finds a single mask for it.
        std::erase_if(m_Subscriptions, [&](const Subscription& s) { return s.m_File == io.GetFileId(); });
        m_Subscriptions.push_back({io.GetFileId(), mask});
        return kSimKvaOk;
    }
    case kFnUnsubscribe: {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase_if(m_Subscriptions, [&](const Subscription& s) { return s.m_File == io.GetFileId(); });
        return kSimKvaOk;
    }
    case kFnPortCmd: {
        if (!needIn(8))
            return kSimKvaInvalidArg;
        const int sub = Get32(in);
        const int port = Get32(in + 4);
        if (sub == 1) {
            if (!needIn(12))
                return kSimKvaInvalidArg;
            return card.ExclusiveAccess(io.GetFileId(), port, Get32(in + 8));
        }
        if (sub == 6 || sub == 8)
            return DispatchPortFrames(io, t, reply);
        if (sub == 9)
            return SimKvaReceiverAudioStatus(card, port, out, room, reply);
        // A card without FIFO ports skips this block and ends at the refusal below.
        if ((sub == 4 || sub == 5) && card.Fifos() != nullptr) {
            // The genlock record of a classic card's port.
            if (!card.IsPort(port))
                return kSimKvaInvalidArg;
            int32_t words[6] = {};
            if (sub == 5) {
                // Sub-command and port take 8 bytes and the six words 24, which makes 32.
                if (!needIn(32))
                    return kSimKvaInvalidArg;
                for (int i = 0; i < 6; ++i)
                    words[i] = Get32(in + 8 + 4 * i);
                card.Fifos()->SetGenlockConfig(port, words);
                return kSimKvaOk;
            }
            if (!needOut(24))
                return kSimKvaBufTooSmall;
            card.Fifos()->GenlockConfig(port, words);
            for (int i = 0; i < 6; ++i)
                Put32(out + 4 * i, words[i]);
            return kSimKvaOk;
        }
        if (sub == 2) {
            if (!card.IsPort(port))
                return kSimKvaInvalidArg;
            if (!needOut(8))
                return kSimKvaBufTooSmall;
            // Only the first word carries the answer; the second stays zero.
            Put32(out, card.IsHeld(port) ? 1 : 0);
            return kSimKvaOk;
        }
        return kSimKvaNotSupported;
    }
    case kFnPropValue:
    case kFnPropString:
    case kFnTable: {
        const size_t size = function == kFnTable ? 92 : 88;
        // The length must match exactly. The fields are the type at 0, the port at 20 and the name
        // at 24; a table request has four bytes more.
        if (inSize != size)
            return kSimKvaInvalidArg;
        if (!FieldName(in + 24, kNameField, t.m_Name))
            return kSimKvaInvalidArg;
        const int type = Get32(in);
        const int port = Get32(in + 20);
        t.m_Port = port;
        // Port -1 is accepted along with 0 to ports - 1, so a property can be asked for without
        // naming a port.
        if (port < -1 || port >= ports)
            return kSimKvaInvalidArg;
        // Type -1 fits any card; another number must be this card's own, otherwise the answer is
        // "not found" and not "invalid".
        if (type != -1 && type != card.Fixture().m_TypeNumber)
            return kSimKvaNotFound;
        if (function == kFnTable) {
            // No sub-devices and no sub-ports on these cards.
            if (Get32(in + 76) < 0)
                return kSimKvaInvalidArg;
            return kSimKvaNotFound;
        }
        int64_t value = 0;
        // The short circuit means a string property is never looked up: it is reported as not
        // found whatever its name.
        if (function == kFnPropString || !card.Property(t.m_Name, port, value)) {
            if (m_PrintTrace)
                std::fprintf(stderr, "kvsim card %d: no property '%s' (port %d)\n", m_Index, t.m_Name.c_str(), port);
            return kSimKvaNotFound;
        }
        if (!needOut(16))
            return kSimKvaBufTooSmall;
        Put64(out + 8, value);
        return kSimKvaOk;
    }
    case kFnGetIoConfig: {
        if (!needIn(4))
            return kSimKvaInvalidArg;
        const int32_t count = Get32(in);
        // The count is bounded before it is multiplied, so the sizes cannot overflow. Two entries
        // need exactly 4 + 2 * 56 = 116 bytes in and room for 2 * 136 = 272 out.
        if (count < 1 || count > 1024 || inSize != 4 + kIoGetEntry * static_cast<size_t>(count))
            return kSimKvaInvalidArg;
        if (room < kIoReplyEntry * static_cast<size_t>(count))
            return kSimKvaBufTooSmall;
        // The answer is built apart and copied once every entry has succeeded, so an error in the
        // last entry leaves the caller's buffer unchanged.
        std::vector<uint8_t> answer(kIoReplyEntry * static_cast<size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = in + 4 + kIoGetEntry * static_cast<size_t>(i);
            std::string group;
            int groupCode = -1;
            if (!FieldName(e + 4, kNameField, group) ||
                KvapiFailed(IoConfigTable::Instance().NameToCode(group.c_str(), groupCode)))
                return kSimKvaInvalidArg;
            // A trace entry has one port and one name, so the first entry stands for the whole
            // request.
            if (i == 0) {
                t.m_Port = Get32(e);
                t.m_Name = group;
            }
            SimKvaIoConfig config;
            const uint32_t st = card.GetIoConfig(Get32(e), groupCode, config);
            if (st != kSimKvaOk)
                return st;
            uint8_t* r = answer.data() + kIoReplyEntry * static_cast<size_t>(i);
            IoConfigTable::Instance().CodeToName(config.m_Value, reinterpret_cast<char*>(r), kNameField);
            IoConfigTable::Instance().CodeToName(config.m_SubValue, reinterpret_cast<char*>(r + kNameField), kNameField);
            Put64(r + 104, config.m_Param1);
            Put64(r + 112, config.m_Param2);
        }
        std::memcpy(out, answer.data(), answer.size());
        reply = answer.size();
        return kSimKvaOk;
    }
    case kFnSetIoConfig: {
        if (!needIn(8))
            return kSimKvaInvalidArg;
        const int32_t count = Get32(in);
        // Unlike the read, a count of 0 is valid here: 8 bytes then pass an empty list to the
        // card.
        if (count < 0 || count > 1024 || inSize != 8 + kIoSetEntry * static_cast<size_t>(count))
            return kSimKvaInvalidArg;
        // All entries are decoded before the card sees any, so one malformed name or unknown word
        // in the list changes nothing.
        std::vector<SimKvaCard::IoConfigEntry> entries;
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = in + 8 + kIoSetEntry * static_cast<size_t>(i);
            std::string names[3];
            if (!FieldName(e + 4, kNameField, names[0]) || !FieldName(e + 54, kNameField, names[1]) ||
                !FieldName(e + 104, kNameField, names[2]))
                return kSimKvaInvalidArg;
            int codes[3] = {-1, -1, -1};
            for (int k = 0; k < 3; ++k) {
                // A well-formed name that the table does not know is a configuration error,
                // whereas an unterminated one above is an invalid argument.
                if (KvapiFailed(IoConfigTable::Instance().NameToCode(names[k].c_str(), codes[k])))
                    return kSimKvaConfig;
            }
            SimKvaCard::IoConfigEntry entry{Get32(e), codes[0], {codes[1], codes[2], Get64(e + 160), Get64(e + 168)}};
            entries.push_back(entry);
            if (i == 0) {
                t.m_Port = entry.m_Port;
                // The flag byte at 192 appears in the trace as " own" and is not passed to the
                // card.
                t.m_Name = names[0] + "/" + names[1] + "/" + names[2] + (e[192] != 0 ? " own" : "");
            }
        }
        return card.SetIoConfig(entries);
    }
    case kFnVpd: {
        if (!needIn(4))
            return kSimKvaInvalidArg;
        const int sub = Get32(in);
        // The second word is a section or a start offset here, so the port that the general
        // decoding took from it is withdrawn.
        t.m_Port = -1;
        if (sub == 4 || sub == 5) {
            if (!needIn(12))
                return kSimKvaInvalidArg;
            const int start = Get32(in + 4);
            const int length = Get32(in + 8);
            // This must precede the casts to size_t below, where a negative length would become a
            // huge one.
            if (length < 0)
                return kSimKvaInvalidArg;
            if (sub == 5) {
                if (inSize < 12 + static_cast<size_t>(length))
                    return kSimKvaInvalidArg;
                return card.VpdWriteRaw(start, length, in + 12);
            }
            if (room < 4 + static_cast<size_t>(length))
                return kSimKvaBufTooSmall;
            const uint32_t st = card.VpdReadRaw(start, length, out + 4);
            // The length word and reply are set only after a successful read; the data already
            // sits behind the word.
            if (st == kSimKvaOk) {
                Put32(out, length);
                reply = 4 + static_cast<size_t>(length);
            }
            return st;
        }
        if (sub < 1 || sub > 3 || !needIn(32))
            return sub < 1 || sub > 3 ? kSimKvaNotSupported : kSimKvaInvalidArg;
        // Only the low three bits count, so 9 selects section 1.
        const int section = Get32(in + 4) & 7;
        const int kwLen = Get32(in + 8);
        // The limit of 15 keeps the terminator inside the 16 bytes from 12 to 27, and has to be
        // tested before kwLen is used as an index.
        if (kwLen < 0 || kwLen > 15 || in[12 + kwLen] != 0)
            return kSimKvaInvalidArg;
        t.m_Name.assign(reinterpret_cast<const char*>(in + 12), static_cast<size_t>(kwLen));
        const std::string& keyword = t.m_Name;
        if (sub == 3)
            return inSize == 32 ? card.VpdDelete(section, keyword) : kSimKvaInvalidArg;
        if (!needIn(36))
            return kSimKvaInvalidArg;
        if (sub == 2) {
            const int length = Get32(in + 32);
            if (length < 0 || inSize < 36 + static_cast<size_t>(length))
                return kSimKvaInvalidArg;
            return card.VpdWrite(section, keyword, in + 36, static_cast<size_t>(length));
        }
        if (inSize != 36)
            return kSimKvaInvalidArg;
        const int maximum = Get32(in + 32);
        if (maximum < 0)
            return kSimKvaInvalidArg;
        std::vector<uint8_t> data;
        const uint32_t st = card.VpdRead(section, keyword, data);
        if (st != kSimKvaOk)
            return st;
        // The first word gives the full size even when the data is cut, so the caller can tell
        // that more exists. A 20-byte value with a maximum of 8 answers the word 20 and 8 bytes,
        // 12 in all.
        const size_t n = std::min(data.size(), static_cast<size_t>(maximum));
        if (room < 4 + n)
            return kSimKvaBufTooSmall;
        Put32(out, static_cast<int32_t>(data.size()));
        if (n > 0)
            std::memcpy(out + 4, data.data(), n);
        reply = 4 + n;
        return kSimKvaOk;
    }
    case kFnI2c: {
        if (!needIn(8))
            return kSimKvaInvalidArg;
        const int sub = Get32(in);
        const int port = Get32(in + 4);
        if (port != -1 && !card.IsPort(port))
            return kSimKvaInvalidArg;
        switch (sub) {
        case 1:
            if (!needIn(12))
                return kSimKvaInvalidArg;
            // The lock belongs to the file, not the thread. The condition lets a cancelled request
            // stop waiting for it.
            return card.I2cLock(io.GetFileId(), port, Get32(in + 8), [&] { return io.IsCancelRequested(); });
        case 2:
            return card.I2cUnlock(io.GetFileId(), port);
        case 3: {
            if (!needIn(16))
                return kSimKvaInvalidArg;
            const int length = Get32(in + 12);
            if (length < 0 || length > kMaxI2c)
                return kSimKvaInvalidArg;
            // Data starts at offset 4; the word before it is left zero.
            if (!needOut(4 + static_cast<size_t>(length)))
                return kSimKvaBufTooSmall;
            return card.I2cRead(port, Get32(in + 8), out + 4, length);
        }
        case 4: {
            if (!needIn(16))
                return kSimKvaInvalidArg;
            const int length = Get32(in + 12);
            if (length < 0 || length > kMaxI2c || inSize < 16 + static_cast<size_t>(length))
                return kSimKvaInvalidArg;
            return card.I2cWrite(port, Get32(in + 8), in + 16, length);
        }
        // A write followed by a read in one request: the word at 8 goes with the write, the one at
        // 12 with the read. Both lengths and the reply room are checked before the write, so a
        // refused request has no effect on the bus. A failed write skips the read.
        case 5: {
            if (!needIn(24))
                return kSimKvaInvalidArg;
            const int wrLen = Get32(in + 16);
            const int rdLen = Get32(in + 20);
            if (wrLen < 0 || wrLen > kMaxI2c || rdLen < 0 || rdLen > kMaxI2c ||
                inSize < 24 + static_cast<size_t>(wrLen))
                return kSimKvaInvalidArg;
            if (!needOut(4 + static_cast<size_t>(rdLen)))
                return kSimKvaBufTooSmall;
            const uint32_t st = card.I2cWrite(port, Get32(in + 8), in + 24, wrLen);
            return st != kSimKvaOk ? st : card.I2cRead(port, Get32(in + 12), out + 4, rdLen);
        }
        default:
            return kSimKvaNotSupported;
        }
    }
    case kFnTxPort:
    case kFnRxPort:
    case kFnPhy:
    case kFnIpTx:
    case kFnIpRx: {
        if (!needIn(8))
            return kSimKvaInvalidArg;
        const int sub = Get32(in);
        const int port = Get32(in + 4);
        // The helper comes before the port checks, so it also sees ports that would be refused
        // below. Transmit and receive port functions get an answer from it or none.
        if (uint32_t status = 0; SimKvaAnswerIpPars(card, function, sub, port, in, inSize, out, room, reply, status))
            return status;
        if (!card.IsPort(port))
            return kSimKvaInvalidArg;
        if (!card.IsIpPort(port) || function == kFnTxPort || function == kFnRxPort)
            return kSimKvaNotSupported;
        std::vector<int32_t> args;
        // Up to eight words after the sub-command and port are kept; later ones are dropped.
        for (size_t at = 8; at + 4 <= inSize && args.size() < 8; at += 4)
            args.push_back(Get32(in + at));
        if (function == kFnPhy) {
            switch (sub) {
            case 1:
                if (!needOut(6))
                    return kSimKvaBufTooSmall;
                std::memcpy(out, card.Fixture().m_Ports[static_cast<size_t>(port)].m_Mac.data(), 6);
                return kSimKvaOk;
            case 2: case 4: case 6: case 8: {
                const size_t size = sub == 2 || sub == 8 ? 8 : 4;
                if (!needOut(size))
                    return kSimKvaBufTooSmall;
                // What the matching set-up stored: 3 for 2, 5 for 4.
                const std::vector<int32_t> stored = card.LoadIp(function, sub + 1, port, 0);
                // The two words come back in swapped order: a set-up of {a, b} is answered as b,
                // a. If nothing was stored, the zeroes from needOut stand; sub-commands 6 and 8
                // answer zeroes in any case.
                if (sub == 2 && stored.size() >= 2) {
                    Put32(out, stored[1]);
                    Put32(out + 4, stored[0]);
                } else if (sub == 4 && !stored.empty()) {
                    Put32(out, stored[0]);
                }
                return kSimKvaOk;
            }
            case 3: case 5: case 7: case 9:
                if (args.size() < (sub == 9 ? 1u : 2u))
                    return kSimKvaInvalidArg;
                card.StoreIp(function, sub, port, 0, args);
                return kSimKvaOk;
            default:
                return kSimKvaNotSupported;
            }
        }
        // The transmit and receive paths: sub-command 1 opens one, every getter answers its size.
        const int id = args.empty() ? 0 : args[0];
        size_t size = 0;
        switch (sub) {
        case 1: size = 4; break;
        case 4: case 7: size = 8; break;
        case 8: size = function == kFnIpRx ? 4 : 0; break;
        case 14: size = function == kFnIpRx ? 208 : 0; break;
        case 17: size = function == kFnIpRx ? 20 : 0; break;
        default: size = 0; break;
        }
        // Size 0 marks a sub-command that sets something: its arguments are stored and no bytes
        // are answered. Sub-command 8 is thus a 4-byte getter on the receive path and a stored
        // setting on the transmit path.
        if (size == 0) {
            card.StoreIp(function, sub, port, id, args);
            return kSimKvaOk;
        }
        if (!needOut(size))
            return kSimKvaBufTooSmall;
        // The room was checked first, so a buffer that is too small uses up no id. The other
        // getters answer zeroes.
        if (sub == 1)
            Put32(out, card.NextIpId());
        return kSimKvaOk;
    }
    case kFnFrame:
        return DispatchFrame(io, t, reply);
    case kFnReadFifo:
    case kFnWriteFifo: {
        if (!needIn(4))
            return kSimKvaInvalidArg;
        const int port = Get32(in);
        t.m_Port = port;
        SimKvaFifoPorts* fifos = card.Fifos();
        // The null test comes first because a card may have no FIFO ports at all.
        if (fifos == nullptr || !fifos->IsFifoPort(port))
            return kSimKvaNotSupported;
        // In both directions the data is in the out buffer; the input holds just the port. moved
        // carries the bytes transferred back into reply.
        size_t moved = 0;
        // A write to a full FIFO of a sending port waits, as a DMA would, until a cancel or the removal.
        const uint32_t status = function == kFnReadFifo
                                    ? fifos->Read(port, out, room, moved)
                                    : fifos->Write(port, out, room, [&] { return io.IsCancelRequested() || IsRemoved(); },
                                                   moved);
        reply = moved;
        return status;
    }
    case 3139:
        if (inSize >= 8 && Get32(in) == 2)
            return SimKvaReceiverCapturedAnc(card, Get32(in + 4), out, room, reply);
        return kSimKvaNotSupported;
    default:
        // Known to the driver but not modelled by this card: decoded, traced and refused.
        return kSimKvaNotSupported;
    }
}
