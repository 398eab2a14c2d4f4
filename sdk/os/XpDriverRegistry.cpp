/*
 * Keeps the list of simulated device interfaces and the handles open on them. Add ties one or more
 * paths to a node per device; OpenFile finds the node by path, and the node applies the sharing
 * rules and asks the device to admit the handle. Requests then pass from the handle to the device
 * and stay listed on the handle so that a close or a removal can end them. The registry, each node
 * and each handle have their own mutex, and calls into the device are made with these released.
 */
#include "os/XpDriverRegistry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "os/IXpDriverDevice.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverStatus.h"

// One registered device: the object every handle on it reaches, and the handles open on it.
class XpDriverNode : public std::enable_shared_from_this<XpDriverNode> {
public:
    explicit XpDriverNode(std::shared_ptr<IXpDriverDevice> device) : m_Device(std::move(device)) {}

    const std::shared_ptr<IXpDriverDevice>& GetDevice() const { return m_Device; }
    bool IsRemoved() const { return m_Removed.load(); }

    // Opens in two steps. The sharing counts are taken under the lock first, so two competing
    // exclusive opens cannot both pass, and then the device is asked without the lock. The file is
    // handed out only once the device has agreed.
    uint32_t Open(bool overlapped, bool shared, std::shared_ptr<XpDriverFile>* file)
    {
        static std::atomic<uint64_t> nextId{0};
        std::shared_ptr<XpDriverFile> made;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Removed.load())
                return XP_ERROR_FILE_NOT_FOUND;
            // With one shared handle open, another shared open passes and an exclusive one is
            // refused. With an exclusive handle open, both kinds are refused.
            if ((!shared && m_OpenCount > 0) || m_ExclusiveCount > 0)
                return XP_ERROR_SHARING_VIOLATION;
            try {
                made.reset(new XpDriverFile(shared_from_this(), ++nextId, overlapped, shared));
                // Files hold the node strongly, so the node holds them weakly to avoid a cycle.
                // Dead entries are dropped here to keep the list from growing with each open.
                std::erase_if(m_Files, [](const std::weak_ptr<XpDriverFile>& f) { return f.expired(); });
                m_Files.push_back(made);
            } catch (const std::bad_alloc&) {
                return XP_ERROR_NOT_ENOUGH_MEMORY;
            }
            ++m_OpenCount;
            if (!shared)
                ++m_ExclusiveCount;
        }
        const uint32_t refusal = m_Device->OnOpen(made->GetId(), overlapped);
        if (refusal != XP_ERROR_SUCCESS) {
            // Close gives back the counts taken above. m_Admitted is still false, so the device
            // gets no OnClose for a handle it refused.
            made->Close();
            return refusal;
        }
        {
            std::lock_guard<std::mutex> lock(made->m_Mutex);
            made->m_Admitted = true;
        }
        *file = std::move(made);
        return XP_ERROR_SUCCESS;
    }

    void Release(bool shared)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_OpenCount;
        if (!shared)
            --m_ExclusiveCount;
    }

    // The device is gone: later opens fail, and every request still pending on its handles ends.
    void MarkRemoved()
    {
        std::vector<std::weak_ptr<XpDriverFile>> files;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Set under the same lock that Open uses, so an open either sees the flag or has its
            // file in the copied list.
            m_Removed.store(true);
            files = m_Files;
        }
        // Runs without m_Mutex: if f turns out to be the last reference, its destructor calls
        // Close, which calls Release, and that takes m_Mutex.
        for (const std::weak_ptr<XpDriverFile>& weak : files) {
            if (std::shared_ptr<XpDriverFile> f = weak.lock())
                f->CancelIo(false, XP_ERROR_DEVICE_REMOVED);
        }
    }

private:
    const std::shared_ptr<IXpDriverDevice> m_Device;
    std::mutex m_Mutex;
    std::atomic<bool> m_Removed{false};  // set under m_Mutex
    int m_OpenCount = 0;                 // guarded by m_Mutex
    int m_ExclusiveCount = 0;            // guarded by m_Mutex
    std::vector<std::weak_ptr<XpDriverFile>> m_Files;  // guarded by m_Mutex
};

// ---------------------------------------------------------------------------------------------------

XpDriverFile::XpDriverFile(std::shared_ptr<XpDriverNode> node, uint64_t id, bool overlapped, bool shared)
    : m_Node(std::move(node)), m_Id(id), m_Overlapped(overlapped), m_Shared(shared)
{
}

// Dropping the last reference closes the handle; after an explicit Close this does nothing.
XpDriverFile::~XpDriverFile()
{
    Close();
}

std::shared_ptr<XpDriverIo> XpDriverFile::MakeIo(uint32_t code, int portIndex, const void* in, size_t inSize,
                                                 size_t outSize)
{
    return XpDriverIo::Make(m_Id, code, portIndex, in, inSize, outSize, m_Node->GetDevice());
}

std::shared_ptr<XpDriverIo> XpDriverFile::MakeDirectIo(uint32_t code, int portIndex, const void* in, size_t inSize,
                                                       void* out, size_t outSize)
{
    return XpDriverIo::MakeDirect(m_Id, code, portIndex, in, inSize, out, outSize, m_Node->GetDevice());
}

// The caller must hold m_Mutex, which guards m_Closed. On a handle that is both closed and
// removed, the invalid-handle error wins.
uint32_t XpDriverFile::Refusal()
{
    if (m_Closed)
        return XP_ERROR_INVALID_HANDLE;
    if (m_Node->IsRemoved())
        return XP_ERROR_DEVICE_REMOVED;
    return XP_ERROR_SUCCESS;
}

void XpDriverFile::Submit(const std::shared_ptr<XpDriverIo>& io)
{
    uint32_t refusal;
    {
        // The device's removal and the handle's close look at m_Outstanding under this lock, so a
        // request is either refused here or reached by them.
        std::lock_guard<std::mutex> lock(m_Mutex);
        refusal = Refusal();
        if (refusal == XP_ERROR_SUCCESS) {
            // Finished requests are not unlisted when they complete; they are swept out here, on
            // the next submission.
            std::erase_if(m_Outstanding, [](const std::shared_ptr<XpDriverIo>& o) { return o->IsDone(); });
            try {
                m_Outstanding.push_back(io);
            } catch (const std::bad_alloc&) {
                refusal = XP_ERROR_NO_SYSTEM_RESOURCES;
            }
        }
    }
    if (refusal != XP_ERROR_SUCCESS) {
        // A refused request still ends through Complete, so a waiter wakes and finds the error in
        // the request itself. The device never sees it.
        io->Complete(refusal, 0);
        return;
    }
    const std::shared_ptr<IXpDriverDevice>& device = m_Node->GetDevice();
    device->IoControl(io);
    // A cancel (the handle closed, the device removed) that reached the device before the request
    // did found nothing to forget, and the device may have kept the request since: tell it again.
    if (io->IsCancelRequested())
        device->CancelIo(io);
}

// Collects the matching requests under the lock and cancels them after releasing it, because
// Cancel calls into the device. With callingThreadOnly set, only requests created by this thread
// are taken.
void XpDriverFile::CancelIo(bool callingThreadOnly, uint32_t status)
{
    std::vector<std::shared_ptr<XpDriverIo>> cancel;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (const std::shared_ptr<XpDriverIo>& io : m_Outstanding) {
            if (!io->IsDone() && (!callingThreadOnly || io->GetIssuer() == self))
                cancel.push_back(io);
        }
    }
    for (const std::shared_ptr<XpDriverIo>& io : cancel)
        XpDriverIo::Cancel(io, status);
}

uint32_t XpDriverFile::Read(void* buffer, int size, int* done)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (const uint32_t refusal = Refusal(); refusal != XP_ERROR_SUCCESS)
            return refusal;
    }
    // The device is called without m_Mutex, so a slow read does not hold up other calls on the
    // handle. A plain read is not in m_Outstanding, so CancelIo does not reach it.
    return m_Node->GetDevice()->Read(m_Id, buffer, size, done);
}

uint32_t XpDriverFile::Write(const void* buffer, int size, int* done)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (const uint32_t refusal = Refusal(); refusal != XP_ERROR_SUCCESS)
            return refusal;
    }
    return m_Node->GetDevice()->Write(m_Id, buffer, size, done);
}

// Only the first call does the work. The order matters: marking the handle closed stops new
// submissions, then the pending requests are ended, and only after that does the device hear
// OnClose, so it gets no further request from Submit's accepted path once the list has been taken.
void XpDriverFile::Close()
{
    std::vector<std::shared_ptr<XpDriverIo>> pending;
    bool admitted;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Closed)
            return;
        m_Closed = true;
        admitted = m_Admitted;
        pending.swap(m_Outstanding);
    }
    for (const std::shared_ptr<XpDriverIo>& io : pending)
        XpDriverIo::Cancel(io, XP_ERROR_OPERATION_ABORTED);
    m_Node->Release(m_Shared);
    if (admitted)
        m_Node->GetDevice()->OnClose(m_Id);
}

// ---------------------------------------------------------------------------------------------------

XpDriverRegistry& XpDriverRegistry::Get()
{
    // Never destroyed: drivers torn down at exit, in whatever order, may still remove themselves.
    static XpDriverRegistry* const registry = new XpDriverRegistry;
    return *registry;
}

// Folds only A to Z, independent of the locale. "DEV1" equals "dev1", while other bytes must match
// exactly.
bool XpDriverRegistry::SamePath(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

KVAPI_RESULT XpDriverRegistry::Add(const std::shared_ptr<IXpDriverDevice>& device,
                                   const std::vector<XpDriverInterface>& interfaces)
{
    if (device == nullptr)
        return KVAPI_E_INVALID_ARG;
    for (size_t i = 0; i < interfaces.size(); ++i) {
        const std::string& path = interfaces[i].path;
        // The longest accepted path is 255 bytes, and an embedded NUL is rejected.
        if (path.empty() || path.size() >= 256 || path.find('\0') != std::string::npos)
            return KVAPI_E_INVALID_ARG;
        for (size_t j = 0; j < i; ++j) {
            if (SamePath(path, interfaces[j].path))
                return KVAPI_E_IN_USE;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Every path is checked before any entry is added, so a clash leaves the registry as it
        // was.
        for (const XpDriverInterface& iface : interfaces) {
            for (const Entry& e : m_Entries) {
                if (SamePath(e.iface.path, iface.path))
                    return KVAPI_E_IN_USE;
            }
        }
        try {
            std::shared_ptr<XpDriverNode> node;
            // A device that is already registered keeps its node, so its sharing counts and its
            // removal cover all of its paths, old and new.
            for (const Entry& e : m_Entries) {
                if (e.node->GetDevice() == device)
                    node = e.node;
            }
            if (node == nullptr)
                node = std::make_shared<XpDriverNode>(device);
            m_Entries.reserve(m_Entries.size() + interfaces.size());
            for (const XpDriverInterface& iface : interfaces) {
                m_Entries.push_back(Entry{iface, node});
                // Replaces any instance number the caller supplied. The counter is not wound back
                // by Remove, so a path added again gets a new number.
                m_Entries.back().iface.instance = ++m_LastInstance;
            }
        } catch (const std::bad_alloc&) {
            return KVAPI_E_OUT_OF_MEM;
        }
        // One step per call, however many interfaces were added.
        ++m_Generation;
    }
    m_Changed.notify_all();
    return KVAPI_OK;
}

void XpDriverRegistry::Remove(const IXpDriverDevice* device)
{
    std::shared_ptr<XpDriverNode> node;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Entry& e : m_Entries) {
            if (e.node->GetDevice().get() == device)
                node = e.node;
        }
        if (node == nullptr)
            return;
        // The entries go first, so new lookups fail before the pending requests are ended. An
        // OpenFile that already fetched the node is stopped by the removed flag if it reaches
        // Open's check later.
        std::erase_if(m_Entries, [&](const Entry& e) { return e.node == node; });
        ++m_Generation;
    }
    m_Changed.notify_all();
    // Called after m_Mutex is released, because ending requests calls into the device.
    node->MarkRemoved();
}

bool XpDriverRegistry::FindByClass(const XpGuid& interfaceClass, int index, XpDriverInterface* found) const
{
    if (index < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Entry& e : m_Entries) {
        // The index is lowered only on entries of the wanted class. For classes A, B, A and index
        // 1, the first A lowers it to 0, B leaves it alone and the second A is returned.
        if (e.iface.hasClass && e.iface.interfaceClass == interfaceClass && index-- == 0) {
            if (found != nullptr)
                *found = e.iface;
            return true;
        }
    }
    return false;
}

bool XpDriverRegistry::FindByPath(const std::string& path, XpDriverInterface* found) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Entry& e : m_Entries) {
        if (SamePath(e.iface.path, path)) {
            if (found != nullptr)
                *found = e.iface;
            return true;
        }
    }
    return false;
}

std::vector<XpDriverInterface> XpDriverRegistry::List() const
{
    std::vector<XpDriverInterface> all;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Entry& e : m_Entries)
        all.push_back(e.iface);
    return all;
}

uint64_t XpDriverRegistry::GetGeneration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Generation;
}

uint64_t XpDriverRegistry::WaitChange(uint64_t seen, uint32_t milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Noting the wake count on entry lets WakeWaiters end this wait without faking a change: with
    // seen at 7, an Add returns 8, while a wake or a timeout returns 7.
    const uint64_t wakes = m_Wakes;
    m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [&] { return m_Generation != seen || m_Wakes != wakes; });
    return m_Generation;
}

// Releases only threads already waiting. A later WaitChange starts from the raised count and
// sleeps as usual.
void XpDriverRegistry::WakeWaiters()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Wakes;
    }
    m_Changed.notify_all();
}

uint32_t XpDriverRegistry::OpenFile(const std::string& path, bool overlapped, bool shared,
                                    std::shared_ptr<XpDriverFile>* file)
{
    std::shared_ptr<XpDriverNode> node;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Entry& e : m_Entries) {
            if (SamePath(e.iface.path, path))
                node = e.node;
        }
    }
    if (node == nullptr)
        return XP_ERROR_FILE_NOT_FOUND;
    // The registry lock is released by now, so a device may use the registry from its OnOpen. The
    // local pointer keeps the node alive if the device is removed meanwhile.
    return node->Open(overlapped, shared, file);
}
