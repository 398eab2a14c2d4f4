#pragma once
// One running program per user: a lock file in the runtime folder, held with flock for the life of
// the process. The lock goes with the process, however it ends; a child never inherits it.

#include <string>

class SingleInstance
{
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process holds the lock named name (now or already). A lock file that cannot be
    // made at all does not keep the program from running: that is logged and answers true.
    bool Acquire(const std::string& name);

    // $XDG_RUNTIME_DIR, else a folder of the user's own under /tmp.
    static std::string RuntimeFolder();

private:
    int m_Fd = -1;
};
