#include "os/posix/PosixShmSegment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/XpTime.h"

namespace {

constexpr int kLockWaitMs = 2000;  // longest a maker or remover may keep others waiting
constexpr int kAttempts = 100;

size_t PageSize()
{
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : 4096;
}

// Lock on the first byte of the block's open file description: F_RDLCK, F_WRLCK or F_UNLCK.
bool SetLock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool WaitLock(int fd, short type)
{
    for (int waited = 0; waited < kLockWaitMs; ++waited) {
        if (SetLock(fd, type))
            return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return false;
        XpSleepMs(1);
    }
    return false;
}

// True while the name still leads to the object that fd has open.
bool StillLinked(int fd, const std::string& name)
{
    struct stat a {}, b {};
    if (fstat(fd, &a) != 0)
        return false;
    const int other = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (other < 0)
        return false;
    const bool same = fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(other);
    return same;
}

// Only under the exclusive lock: nobody else can remove or replace the name meanwhile.
void RemoveIfLinked(int fd, const std::string& name)
{
    if (StillLinked(fd, name))
        shm_unlink(name.c_str());
}

bool OwnedByUser(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

PosixShmSegment::Status StatusOfErrno(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return PosixShmSegment::Status::NoAccess;
    case ENOSPC:
    case ENOMEM:
    case EFBIG:
        return PosixShmSegment::Status::NoRoom;
    default:
        return PosixShmSegment::Status::Failed;
    }
}

uint64_t Fnv1a64(const char* text)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (; *text != '\0'; ++text) {
        h ^= static_cast<unsigned char>(*text);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

std::string PosixShmSegment::PosixName(Kind kind, const char* fullName)
{
    // Readable start of the name for people looking at the system's list, the hash for uniqueness.
    std::string readable;
    for (const char* p = fullName; *p != '\0' && readable.size() < 40; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        readable += plain ? c : '_';
    }
    char tail[64];
    snprintf(tail, sizeof tail, ".%016llx", static_cast<unsigned long long>(Fnv1a64(fullName)));
    return "/kvxp." + std::to_string(geteuid()) + (kind == Kind::SharedMem ? ".s." : ".m.") + readable + tail;
}

PosixShmSegment::Status PosixShmSegment::Attach(const Request& r, bool* created)
{
    Detach(false);
    if (created != nullptr)
        *created = false;
    if (r.fullName == nullptr || strlen(r.fullName) > kMaxFullName)
        return Status::Failed;
    m_PosixName = PosixName(r.kind, r.fullName);
    const char* name = m_PosixName.c_str();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Status status = Status::Failed;
        if (r.mode != Mode::OpenExisting) {
            const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const Step step = MakeNew(fd, r, status);
                if (step == Step::Done && status == Status::Ok) {
                    if (created != nullptr)
                        *created = true;
                    return status;
                }
                close(fd);
                if (step == Step::Done)
                    return status;
                continue;
            }
            if (errno != EEXIST)
                return StatusOfErrno(errno);
        }
        const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT && r.mode == Mode::OpenExisting)
                return Status::NotFound;
            if (errno == ENOENT)
                continue;  // removed meanwhile: make it
            return StatusOfErrno(errno);
        }
        if (!OwnedByUser(fd)) {
            close(fd);
            return Status::NoAccess;
        }
        if (r.mode == Mode::CreateNew) {
            // It exists; one that nobody holds any more is a crash's leftover and gives way.
            if (SetLock(fd, F_WRLCK)) {
                RemoveIfLinked(fd, m_PosixName);
                close(fd);
                continue;
            }
            close(fd);
            return Status::Exists;
        }
        const Step step = OpenExisting(fd, r, status);
        if (step == Step::Done && status == Status::Ok)
            return status;
        close(fd);
        if (step == Step::Done)
            return status;
        if (step == Step::Removed && r.mode == Mode::OpenExisting)
            return Status::NotFound;
    }
    return Status::Failed;
}

PosixShmSegment::Step PosixShmSegment::MakeNew(int fd, const Request& r, Status& status)
{
    status = Status::Failed;
    if (!WaitLock(fd, F_WRLCK))
        return Step::Done;
    if (!StillLinked(fd, m_PosixName))
        return Step::Retry;  // taken for a leftover and removed before we could lock it
    const auto fail = [&](Status s) {
        shm_unlink(m_PosixName.c_str());
        status = s;
        return Step::Done;
    };
    const size_t page = PageSize();
    const uint32_t dataOffset = static_cast<uint32_t>((sizeof(PosixShmHeader) + page - 1) / page * page);
    const size_t length = static_cast<size_t>(dataOffset) + r.size;
    // Reserve every page now: running out of room later would end the process at the first touch.
    int rc = posix_fallocate(fd, 0, static_cast<off_t>(length));
    if (rc == EOPNOTSUPP || rc == EINVAL)
        rc = ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
    if (rc != 0)
        return fail(StatusOfErrno(rc));
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return fail(StatusOfErrno(errno));
    auto* header = static_cast<PosixShmHeader*>(base);
    header->magic = PosixShmHeader::kMagic;
    header->version = PosixShmHeader::kVersion;
    header->kind = static_cast<uint16_t>(r.kind);
    header->dataOffset = dataOffset;
    header->dataSize = r.size;
    header->nameLength = static_cast<uint32_t>(strlen(r.fullName));
    memcpy(header->name, r.fullName, header->nameLength + 1);
    void* data = static_cast<char*>(base) + dataOffset;
    if (r.init != nullptr && !r.init(data, r.size)) {
        munmap(base, length);
        return fail(Status::Failed);
    }
    std::atomic_ref<uint32_t>(header->state).store(PosixShmHeader::kReady, std::memory_order_release);
    SetLock(fd, F_RDLCK);  // from maker to one user among others
    Keep(fd, base, length, dataOffset, r.size);
    status = Status::Ok;
    return Step::Done;
}

PosixShmSegment::Step PosixShmSegment::OpenExisting(int fd, const Request& r, Status& status)
{
    status = Status::Failed;
    // Nobody holds it: everyone who had it is gone (a crash, or a maker that has not started), and
    // it would have vanished with them.
    if (SetLock(fd, F_WRLCK)) {
        RemoveIfLinked(fd, m_PosixName);
        return Step::Removed;
    }
    if (!WaitLock(fd, F_RDLCK))
        return Step::Done;
    if (!StillLinked(fd, m_PosixName))
        return Step::Retry;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return Step::Done;
    const size_t fileSize = static_cast<size_t>(st.st_size);
    bool ready = false;
    PosixShmHeader h{};
    if (fileSize >= sizeof h) {
        void* p = mmap(nullptr, sizeof h, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return Step::Done;
        auto* mapped = static_cast<PosixShmHeader*>(p);
        ready = std::atomic_ref<uint32_t>(mapped->state).load(std::memory_order_acquire) == PosixShmHeader::kReady;
        memcpy(&h, mapped, sizeof h);
        munmap(p, sizeof h);
    }
    if (!ready) {
        // Its maker is gone before finishing (a live maker would hold the exclusive lock).
        SetLock(fd, F_UNLCK);
        if (SetLock(fd, F_WRLCK)) {
            RemoveIfLinked(fd, m_PosixName);
            return Step::Removed;
        }
        XpSleepMs(1);
        return Step::Retry;
    }
    // The header was written by another process: believe nothing that does not add up.
    const size_t nameLength = strlen(r.fullName);
    const bool valid = h.magic == PosixShmHeader::kMagic && h.version == PosixShmHeader::kVersion &&
                       h.kind == static_cast<uint16_t>(r.kind) && h.nameLength == nameLength &&
                       memcmp(h.name, r.fullName, nameLength) == 0 && h.dataOffset >= sizeof h &&
                       h.dataOffset % PageSize() == 0 && h.dataSize > 0 &&
                       static_cast<size_t>(h.dataOffset) + h.dataSize <= fileSize;
    if (!valid)
        return Step::Done;
    if (r.size > h.dataSize) {
        status = Status::TooSmall;
        return Step::Done;
    }
    const uint32_t size = r.size == 0 ? h.dataSize : r.size;
    const size_t length = static_cast<size_t>(h.dataOffset) + size;
    void* base = mmap(nullptr, length, r.writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        status = StatusOfErrno(errno);
        return Step::Done;
    }
    Keep(fd, base, length, h.dataOffset, size);
    status = Status::Ok;
    return Step::Done;
}

void PosixShmSegment::Keep(int fd, void* base, size_t length, uint32_t dataOffset, uint32_t dataSize)
{
    m_Fd = fd;
    m_pBase = base;
    m_MapLength = length;
    m_pData = static_cast<char*>(base) + dataOffset;
    m_DataSize = dataSize;
}

void PosixShmSegment::Detach(bool keepMapping)
{
    if (m_pBase != nullptr && !keepMapping)
        munmap(m_pBase, m_MapLength);
    m_pBase = nullptr;
    m_pData = nullptr;
    m_MapLength = 0;
    m_DataSize = 0;
    if (m_Fd >= 0) {
        // Give up our share first, then try for the whole: of several leaving at once, at least the
        // last one to let go gets it, so the name never outlives its users.
        SetLock(m_Fd, F_UNLCK);
        if (SetLock(m_Fd, F_WRLCK))
            RemoveIfLinked(m_Fd, m_PosixName);
        close(m_Fd);
        m_Fd = -1;
    }
}
