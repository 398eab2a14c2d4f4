#pragma once
// Names for shared objects made by tests, unique per process, and their removal after the test.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/posix/PosixShmSegment.h"

class PosixShmTestNames {
public:
    ~PosixShmTestNames()
    {
        for (const auto& n : m_PosixNames)
            shm_unlink(n.c_str());
    }

    // A fresh short name; its shared-memory and named-mutex objects are removed at destruction.
    std::string Make(const char* what)
    {
        static int counter = 0;
        std::string name = std::string("kvxp-test-") + what + "-" + std::to_string(getpid()) + "-" +
                            std::to_string(++counter);
        const std::string full = "Global\\" + name;
        m_PosixNames.push_back(PosixShmSegment::PosixName(PosixShmSegment::Kind::SharedMem, full.c_str()));
        m_PosixNames.push_back(PosixShmSegment::PosixName(PosixShmSegment::Kind::NamedMutex, full.c_str()));
        return name;
    }

    // Whether the system still has the shared-memory block of a short name.
    static bool SharedMemExists(const std::string& name)
    {
        const std::string full = "Global\\" + name;
        const int fd = shm_open(PosixShmSegment::PosixName(PosixShmSegment::Kind::SharedMem, full.c_str()).c_str(),
                                O_RDONLY, 0);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

private:
    std::vector<std::string> m_PosixNames;
};
