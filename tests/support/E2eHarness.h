#pragma once
// What the end-to-end tests share: a virtual X display, a private world for one run of the programs
// (temporary XDG folders, a runtime folder, a shared-block scope and a test channel of their own),
// processes started and reaped by pid, waits with deadlines, the test channel of the GUI and the
// shared block read through the interface library.
//
// The test process becomes a child subreaper, so an engine whose GUI was killed is handed to the
// test, which can then read its exit code and never leaves it behind.

// The records come before Xlib anywhere this is included, whose macros (Success, None) they would meet.
#include <ParSet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

class IXpPipeConnection;

namespace e2e
{
using namespace std::chrono_literals;

// Polls until the condition holds; the limit only keeps a broken run from hanging.
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition,
               std::chrono::milliseconds poll = 50ms);

std::string ReadFile(const std::filesystem::path& path);

// Makes the calling process a child subreaper (once); false when the kernel refuses.
bool BecomeSubreaper();

// What a process of ours answers: its exit code, 128 + the signal that ended it, or kRunning.
inline constexpr int kRunning = -1;

// Processes started by a test, each reaped by its pid. Orphans of our children that the kernel
// hands to the (subreaper) test are looked up by parent pid, never by name.
class Processes
{
public:
    Processes() = default;
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;
    ~Processes() { StopAll(); }

    // Starts argv[0] with exactly this environment, in cwd, its output appended to the file.
    // ownGroup puts it at the head of a process group of its own.
    pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::filesystem::path& cwd, const std::filesystem::path& output, bool ownGroup = false);

    // Waits up to limit for the process to end; its code, or kRunning.
    int Wait(pid_t pid, std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL after grace; reaps it and returns its code.
    int Stop(pid_t pid, std::chrono::milliseconds grace = 10s);
    // Stops every process started here and everything they started, by pid.
    void StopAll();
    // Takes a process the kernel handed to us (an orphaned grandchild) into the list.
    void Adopt(pid_t pid);

    const std::vector<pid_t>& Started() const { return m_Pids; }

private:
    std::vector<pid_t> m_Pids;
};

// The live processes whose parent is pid, and theirs, from /proc.
std::vector<pid_t> Descendants(pid_t pid);
// The short name of a process ("Zivra_Console"), empty when it is gone.
std::string ProcessName(pid_t pid);
// True while the process exists and is not a zombie.
bool Alive(pid_t pid);

// Xvfb on a free display number (-displayfd).
class VirtualDisplay
{
public:
    ~VirtualDisplay() { Stop(); }
    bool Start(Processes& processes, int width = 1600, int height = 1000);
    void Stop();
    const std::string& Name() const { return m_Name; }
    pid_t Pid() const { return m_Pid; }

private:
    Processes* m_Processes = nullptr;
    pid_t m_Pid = -1;
    std::string m_Name;
};

// The GUI's test channel: requests and answers as length-prefixed texts.
class HookClient
{
public:
    HookClient();
    ~HookClient();
    // The channel lives in the program's runtime folder; tries until the limit.
    bool Connect(const std::filesystem::path& runtime, const std::string& channel, std::chrono::milliseconds limit = 60s);
    // The answer, or "<no answer>".
    std::string Ask(const std::string& request);
    // The status bar's text of an element id, empty when it has none.
    std::string StatusText(int id);

private:
    std::unique_ptr<IXpPipeConnection> m_Pipe;
};

// The shared block of one scope, read through a private copy of the interface library (one process
// can hold one scope per loaded copy).
class SharedBlock
{
public:
    ~SharedBlock();
    bool Open(const std::filesystem::path& library, const std::filesystem::path& folder, const std::string& scope,
              const std::filesystem::path& runtime);
    // The latest parameter set the GUI sent.
    bool ReadSet(ParSet& set);
    // The latest status record the engine published (into set.Stat()).
    bool ReadStatus(ParSet& set);

private:
    void* m_Lib = nullptr;
    int (*m_GetSet)(ParSet*) = nullptr;
    int (*m_GetStatus)(ParSet*) = nullptr;
};

// One run of the programs: temporary folders (config, data, runtime, working folder), a scope and
// a test channel. The folders go when it ends; the processes are stopped first.
class Session
{
public:
    explicit Session(const std::string& tag);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The environment of a program of this run on the display; extra entries are "NAME=value" and
    // replace entries of the same name.
    std::vector<std::string> Environment(const std::string& display, const std::vector<std::string>& extra = {}) const;
    // Starts Zivra with the test hook on; its output goes to Output("zivra").
    pid_t StartZivra(const std::filesystem::path& program, const std::string& display,
                     const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {});
    // The engine that Zivra started (a descendant named Zivra_Console), or -1.
    pid_t EnginePid(pid_t zivra) const;

    const std::filesystem::path& Root() const { return m_Root; }
    std::filesystem::path Runtime() const { return m_Root / "run"; }
    std::filesystem::path WorkingFolder() const { return m_Root / "cwd"; }
    std::filesystem::path Output(const std::string& name) const { return m_Root / ("out_" + name + ".txt"); }
    std::filesystem::path TraceFile() const { return m_Root / "trace.txt"; }
    const std::string& Scope() const { return m_Scope; }
    const std::string& Channel() const { return m_Channel; }
    // The engine's log files (start mode 2) in the working folder, in name order.
    std::vector<std::filesystem::path> EngineLogs() const;
    std::string EngineLogText() const;

    Processes& Procs() { return m_Processes; }
    HookClient& Hook() { return m_Hook; }
    SharedBlock& Block() { return m_Block; }
    // Connects the hook and opens the block of this run.
    bool Attach(const std::filesystem::path& library, std::chrono::milliseconds limit = 60s);

private:
    std::filesystem::path m_Root;
    std::string m_Scope;
    std::string m_Channel;
    Processes m_Processes;
    HookClient m_Hook;
    SharedBlock m_Block;
};
} // namespace e2e
