#pragma once
// What the two pipe ends share on this platform. A pipe is a Unix stream socket in a folder of the
// user's own (mode 0700): $XDG_RUNTIME_DIR/kvapi, or /tmp/kvapi-<uid> when there is no usable
// runtime folder, or ~/.cache/kvapi when another user made that one first. Each end checks the other's user through SO_PEERCRED: only the same user and the
// system account are taken. Pipe names compare without regard to ASCII case, as the system's do.
// The cancel signals are event descriptors, so that every wait watches them together with the socket.

#include <cstdint>
#include <string>

#include "os/XpTime.h"

class XpPipeBasePosix {
public:
    // The socket file of a pipe name: the folder, then "p-" and the name in lower case with every
    // byte other than a-z, 0-9, '_' and '-' written as %XX; a name too long for a socket address is
    // "h-" and a 64-bit hash of it. With create, the folder is made when missing. False when there is
    // no private folder (missing, not a folder, another user's, or a link).
    static bool SocketPath(const std::string& name, bool create, std::string* path);
    static std::string SocketFileName(const std::string& name, size_t room);
    // The user's folder for pipes, checked (and made with create).
    static bool RuntimeDir(bool create, std::string* dir);
    // The first private folder of: runtime/kvapi (runtime being the user's runtime folder), shared
    // (a predictable name that another user may have made first: that is logged with its owner),
    // home (made with its parent when missing). False when none is ours.
    static bool ChooseDir(const std::string& runtime, const std::string& shared, const std::string& home,
                          bool create, std::string* dir);
    // <the account's home folder>/.cache/kvapi; empty when the account has no home.
    static std::string HomeCacheDir();
    // Makes (with create) and checks a folder that only this user can use: a real folder, not a
    // link, owned by this user; a folder of ours that others may use is narrowed to 0700.
    static bool EnsurePrivateDir(const std::string& dir, bool create);
    // The connected peer runs as this user or as the system account.
    static bool PeerAllowed(int fd);

    // An auto-reset signal that poll can watch: -1 when it cannot be made.
    static int MakeSignal();
    static void RaiseSignal(int fd);
    // Takes the signal back; true when it was raised.
    static bool ConsumeSignal(int fd);

    // A time limit in milliseconds from now (XP_INFINITE: none).
    class Deadline {
    public:
        explicit Deadline(uint32_t milliseconds);
        // What is left, for poll: -1 without limit, else 0 and up.
        int Remaining() const;
        bool Infinite() const { return m_Infinite; }

    private:
        bool m_Infinite;
        uint64_t m_End;
    };

    enum class Wake { Ready, Signal, Timeout, Failed };
    // Waits until fd shows events (or hangs up or fails), the signal is raised (it is taken back),
    // or the time is up.
    static Wake WaitFd(int fd, short events, int signalFd, int timeoutMs);

protected:
    XpPipeBasePosix() = default;
    ~XpPipeBasePosix() = default;
};
