#pragma once
// The named objects that the GUI and the engine share through this library: the 10 MiB block with
// the ParSet image at 0 and the StatInfo_ image at 0x500000, the mutex "Lock_Mutex" that guards the
// image copies, and the library's shared section. All are files of mode 0600 in the user's runtime
// folder ($XDG_RUNTIME_DIR, where no one else can make a name first), mapped with mmap; without
// such a folder they are POSIX shared memory with per-user names. An object that is not this user's
// own and private is refused, and Attach says which one and why.
//
// Every process that attaches holds a shared lock on a "users" lock file for as long as it stays
// attached; a process that finds no other holder is the first (it makes fresh, zeroed objects, even
// over ones left behind by processes that died) and, on detach, the last (it removes the objects).
// Attach and detach are serialised by a second lock file. Both are flock() locks, so the kernel
// drops them when a process dies.

#include "SharedSection.h"

#include <ParSet.h>
#include <StatInfo_.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

struct SharedNames
{
    std::string folder; // the runtime folder, or empty for POSIX shared memory
    std::string block;
    std::string mutex;
    std::string section;
    std::string setupLock;
    std::string usersLock;

    // Names of the current user; a scope (letters, digits, '_', '-', '.') keeps separate instances
    // apart, such as tests running side by side.
    static SharedNames ForUser(std::string_view scope = {});

    // open / shm_open of one of the names above (close-on-exec, never through a link).
    int Open(const std::string& name, int flags, mode_t mode) const;
    void Unlink(const std::string& name) const;
    // Where the object lives, for messages: its file, or its file under /dev/shm.
    std::string Where(const std::string& name) const;
};

class SharedBlock
{
public:
    static constexpr size_t kBlockSize = 0xA00000;
    static constexpr size_t kParSetOffset = 0;
    static constexpr size_t kStatInfoOffset = 0x500000;

    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Maps the objects, creating them when no other process is attached. False leaves nothing
    // mapped (the exchange then has nothing to copy from or to) and Error() names the object and why.
    bool Attach(const SharedNames& names);
    const std::string& Error() const { return m_Error; }
    // Unmaps the objects; the last attached process removes them.
    void Detach();

    bool Attached() const { return m_pBlock != nullptr; }
    // This process made the objects when it attached.
    bool Created() const { return m_Created; }

    ParSetImage* ParImage() const;
    StatInfo_* StatImage() const;
    SharedSection* Section() const { return m_pSection; }

    // Takes "Lock_Mutex". A holder that died counts as released: the lock is then acquired.
    bool Lock(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Unlock();

private:
    struct MutexObject;

    bool MapObjects(bool create);
    void UnmapObjects();
    void RemoveObjects() const;

    SharedNames m_Names;
    void* m_pBlock = nullptr;
    MutexObject* m_pMutex = nullptr;
    SharedSection* m_pSection = nullptr;
    int m_UsersFd = -1;
    pid_t m_AttachedPid = 0;
    bool m_Created = false;
    std::string m_Error;
};

// Holds "Lock_Mutex" for a scope.
class SharedBlockLock
{
public:
    explicit SharedBlockLock(SharedBlock& block) : m_Block(block), m_Locked(block.Attached() && block.Lock()) {}
    ~SharedBlockLock()
    {
        if (m_Locked)
            m_Block.Unlock();
    }
    SharedBlockLock(const SharedBlockLock&) = delete;
    SharedBlockLock& operator=(const SharedBlockLock&) = delete;
    explicit operator bool() const { return m_Locked; }

private:
    SharedBlock& m_Block;
    bool m_Locked;
};
