/*
 * Runs real programs inside a throwaway environment and gives tests the means to drive and observe
 * them. A Session creates the folders and names, builds the environment from them and spawns the
 * GUI through Processes, and Attach then connects the hook pipe and loads a private copy of the
 * interface library. Process state comes from /proc and waitpid, and waits with a deadline go
 * through WaitUntil. The list of pids in Processes is the shared record of what must still be
 * stopped, so a display started by VirtualDisplay is entered there too. Environment variables are
 * switched under one lock, because they belong to the whole process.
 */
#include "E2eHarness.h"

#include <os/Xp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e
{
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition, std::chrono::milliseconds poll)
{
    // The steady clock keeps the deadline right when the wall clock is set. The condition is not
    // interrupted, so a slow one can overrun the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(poll);
    }
    // One last look after the deadline catches a condition that came true during the final sleep;
    // with a limit of 0 it is the only look.
    return condition();
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened yields an empty string, which StatOf and ProcessName take to
    // mean that the process is gone. Reading to the end matters for /proc, whose files report a
    // size of 0.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool BecomeSubreaper()
{
    // The static runs prctl on the first call only; later calls return that first result, even if
    // it was a failure.
    static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    return done;
}

namespace
{
// Fields of /proc/<pid>/stat after the name: state and parent pid.
bool StatOf(pid_t pid, char& state, pid_t& parent)
{
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself hold spaces and parentheses, so the last ')' ends it. In "42 (a) b) S 7
    // ..." the text from two past that parenthesis is "S 7 ...", giving state S and parent 7.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size())
        return false;
    std::istringstream rest(text.substr(close + 2));
    long ppid = 0;
    rest >> state >> ppid;
    parent = static_cast<pid_t>(ppid);
    return static_cast<bool>(rest);
}

int CodeOf(int status)
{
    // Exit code 3 stays 3, and an end by SIGKILL (9) becomes 137. A program that itself exits with
    // 137 looks the same.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

bool Alive(pid_t pid)
{
    // A zombie keeps its /proc entry until it is reaped, so the entry alone does not prove that
    // the process runs.
    char state = 0;
    pid_t parent = 0;
    return pid > 0 && StatOf(pid, state, parent) && state != 'Z' && state != 'X';
}

std::string ProcessName(pid_t pid)
{
    // The kernel cuts this name to 15 characters; a longer program name would never compare equal.
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::vector<pid_t> Descendants(pid_t root)
{
    // The process table is read once into pairs and the tree is searched in that copy, so a
    // process started during the scan may be absent.
    std::vector<std::pair<pid_t, pid_t>> all; // (pid, parent)
    if (DIR* dir = opendir("/proc"))
    {
        while (const dirent* e = readdir(dir))
        {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            char state = 0;
            pid_t parent = 0;
            // The check for the terminating zero drops entries such as "self", which are not pure
            // numbers. A process that ended since readdir fails in StatOf and is left out.
            if (*end == '\0' && pid > 0 && StatOf(static_cast<pid_t>(pid), state, parent) && state != 'Z')
                all.emplace_back(static_cast<pid_t>(pid), parent);
        }
        closedir(dir);
    }
    // With root 10, children 11 and 12, and 13 below 11, the result is 11, 12, 13; the root is not
    // included. The search in out keeps a pid from being visited twice, so the loop ends even if
    // the copied parent links are inconsistent.
    std::vector<pid_t> out;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty())
    {
        const pid_t p = frontier.back();
        frontier.pop_back();
        for (const auto& [pid, parent] : all)
            if (parent == p && std::find(out.begin(), out.end(), pid) == out.end())
            {
                out.push_back(pid);
                frontier.push_back(pid);
            }
    }
    return out;
}

pid_t Processes::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
                       const fs::path& output, bool ownGroup)
{
    if (argv.empty())
        return -1;
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<char*> args;
    // The arrays point into the caller's strings, which stay alive throughout this call; execve
    // wants non-const pointers and a closing null.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string dir = cwd.string(), out = output.string();
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (ownGroup)
            setpgid(0, 0);
        // With /dev/null as input a program reads end of file at once and cannot wait on the
        // test's terminal.
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0)
        {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // Wait reports 126 when the working folder could not be entered and 127 when the program
        // could not be executed. _exit skips the exit handlers and stream buffers copied from the
        // test process.
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        // execve does no PATH search, so argv[0] must be a usable path. A relative one is resolved
        // after the chdir.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid > 0)
    {
        if (ownGroup)
            setpgid(pid, pid); // both sides set it, so it holds whichever runs first
        m_Pids.push_back(pid);
    }
    return pid;
}

void Processes::Adopt(pid_t pid)
{
    // Duplicates are refused, so a pid can be offered repeatedly.
    if (pid > 0 && std::find(m_Pids.begin(), m_Pids.end(), pid) == m_Pids.end())
        m_Pids.push_back(pid);
}

int Processes::Wait(pid_t pid, std::chrono::milliseconds limit)
{
    int code = kRunning;
    // waitpid with WNOHANG returns 0 while the child runs, which leaves code at kRunning and the
    // poll going. The 0x7fff used for a foreign pid is above anything CodeOf returns.
    WaitUntil(limit, [&] {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            code = CodeOf(status);
        else if (r < 0 && errno == ECHILD)
            code = 0x7fff; // not ours (or reaped already)
        return code != kRunning;
    }, 20ms);
    // Once reaped, a pid may be given to another process, so it must leave the list before StopAll
    // could signal it.
    if (code != kRunning)
        m_Pids.erase(std::remove(m_Pids.begin(), m_Pids.end(), pid), m_Pids.end());
    return code;
}

int Processes::Stop(pid_t pid, std::chrono::milliseconds grace)
{
    // kill treats 0 and negative values as process groups or as everything it may signal, so a pid
    // of -1 from a failed start must not get through.
    if (pid <= 0)
        return kRunning;
    kill(pid, SIGTERM);
    int code = Wait(pid, grace);
    if (code == kRunning)
    {
        kill(pid, SIGKILL);
        code = Wait(pid, 30s);
    }
    return code;
}

void Processes::StopAll()
{
    // Newest first: the display server goes after the programs that use it.
    while (!m_Pids.empty())
    {
        const pid_t pid = m_Pids.back();
        // Whatever it started is handed to us (the subreaper) when it ends; those are stopped too.
        const std::vector<pid_t> below = Descendants(pid);
        // The descendants had to be collected before this call: once the process ends, its
        // children get a new parent and the link to it is lost. Stop also takes the pid off the
        // list, which is what lets the loop finish.
        Stop(pid);
        for (pid_t d : below)
        {
            char state = 0;
            pid_t parent = 0;
            // Reading the parent afresh limits this to processes that are now our children, which
            // waitpid can reap; a pid that has gone or belongs elsewhere is skipped.
            if (StatOf(d, state, parent) && parent == getpid())
            {
                Adopt(d);
                Stop(d);
            }
        }
    }
}

bool VirtualDisplay::Start(Processes& processes, int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The write end goes to Xvfb as descriptor 3 (not close-on-exec), the read end stays here.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = fork();
    if (pid == 0)
    {
        // dup2 gives a descriptor 3 that survives exec. If the pipe already landed on 3, only its
        // flag needs clearing.
        if (fds[1] != 3)
        {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        else
            fcntl(3, F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file when Xvfb
    // exits without a number.
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return false;
    }
    processes.Adopt(pid);
    // Stop, also called by the destructor, uses this pointer, so the Processes object must outlive
    // the display.
    m_Processes = &processes;
    m_Pid = pid;
    std::string number;
    char c = 0;
    // Blocks until Xvfb writes its number and a newline, or closes the pipe; "99\n" makes the name
    // ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
    {
        Stop();
        return false;
    }
    m_Name = ":" + number;
    return true;
}

void VirtualDisplay::Stop()
{
    if (m_Pid > 0 && m_Processes)
        m_Processes->Stop(m_Pid);
    m_Pid = -1;
}

// Defined here, as is the destructor, because the header only declares IXpPipeConnection and
// unique_ptr needs the complete type to delete it.
HookClient::HookClient() = default;

HookClient::~HookClient()
{
    if (m_Pipe)
        m_Pipe->Close();
}

namespace
{
// The SDK names local pipes under XDG_RUNTIME_DIR, read when a pipe is made or opened; the test
// process switches it while it does so.
class RuntimeFolder
{
public:
    explicit RuntimeFolder(const fs::path& runtime)
    {
        // The lock is held for the object's whole life, so nesting two of them on one thread would
        // deadlock.
        s_Lock.lock();
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Remembers unset apart from empty, so that the destructor restores exactly what was
        // there.
        m_Had = old != nullptr;
        m_Old = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        if (m_Had)
            setenv("XDG_RUNTIME_DIR", m_Old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        s_Lock.unlock();
    }

private:
    static inline std::mutex s_Lock;
    bool m_Had = false;
    std::string m_Old;
};
} // namespace

bool HookClient::Connect(const fs::path& runtime, const std::string& channel, std::chrono::milliseconds limit)
{
    // Stays in force until the connection is made or the limit has passed, since each attempt may
    // look up the folder again. Other users of RuntimeFolder wait that long.
    RuntimeFolder folder(runtime);
    m_Pipe.reset(GetXp()->CreatePipeConnection());
    return m_Pipe && m_Pipe->Init() == KVAPI_OK &&
           WaitUntil(limit, [&] { return m_Pipe->Connect(channel.c_str()) == KVAPI_OK; }, 100ms);
}

std::string HookClient::Ask(const std::string& request)
{
    if (!m_Pipe)
        return "<no answer>";
    // The prefix is the text's length in the machine's byte order, without the prefix itself:
    // "status" is sent as 10 bytes, 4 holding the number 6 and then the text.
    std::string message(4, '\0');
    const uint32_t size = static_cast<uint32_t>(request.size());
    std::memcpy(message.data(), &size, 4);
    message += request;
    if (m_Pipe->Write(message.data(), static_cast<int>(message.size()), 10000) != KVAPI_OK)
        return "<no answer>";
    uint32_t n = 0;
    // The program answers within a minute or says it did not; a little more is allowed here.
    if (m_Pipe->Read(&n, 4, 70000) != KVAPI_OK || n > (1u << 20))
        return "<no answer>";
    // A length of 0 is a valid empty answer and differs from "<no answer>". The bound of 1048576
    // bytes checked above keeps a garbled length from causing a huge allocation.
    std::string reply(n, '\0');
    if (n > 0 && m_Pipe->Read(reply.data(), static_cast<int>(n), 10000) != KVAPI_OK)
        return "<no answer>";
    return reply;
}

std::string HookClient::StatusText(int id)
{
    std::istringstream in(Ask("status"));
    // The tab belongs to the key, so id 1 does not match a line starting with "12". For id 12 the
    // line "12\tReady" gives "Ready".
    const std::string key = std::to_string(id) + "\t";
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return {};
}

SharedBlock::~SharedBlock()
{
    if (m_Lib)
        dlclose(m_Lib);
}

bool SharedBlock::Open(const fs::path& library, const fs::path& folder, const std::string& scope, const fs::path& runtime)
{
    // A copy of its own per scope: the library takes its names when it is loaded.
    const fs::path copy = folder / ("libZivra_API_" + scope + ".so");
    std::error_code ec;
    fs::copy_file(library, copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    {
        // Its lock also covers the change of ZIVRA_API_SCOPE below; both variables are back in
        // place when the block ends.
        RuntimeFolder runtimeFolder(runtime);
        const char* old = std::getenv("ZIVRA_API_SCOPE");
        const std::string saved = old ? old : "";
        setenv("ZIVRA_API_SCOPE", scope.c_str(), 1);
        // The separate file matters because dlopen returns the already loaded library for the same
        // file. RTLD_LOCAL keeps the symbols of several copies apart.
        m_Lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (old)
            setenv("ZIVRA_API_SCOPE", saved.c_str(), 1);
        else
            unsetenv("ZIVRA_API_SCOPE");
    }
    if (!m_Lib)
        return false;
    m_GetSet = reinterpret_cast<int (*)(ParSet*)>(dlsym(m_Lib, "ZivraApi_GetParSet"));
    m_GetStatus = reinterpret_cast<int (*)(ParSet*)>(dlsym(m_Lib, "ZivraApi_GetStreamInfo"));
    return m_GetSet && m_GetStatus;
}

bool SharedBlock::ReadSet(ParSet& set)
{
    // Success is 1 here but 0 in ReadStatus; the two library functions differ in what they return.
    return m_GetSet && m_GetSet(&set) == 1;
}

bool SharedBlock::ReadStatus(ParSet& set)
{
    return m_GetStatus && m_GetStatus(&set) == 0;
}

Session::Session(const std::string& tag)
{
    BecomeSubreaper();
    static int counter = 0;
    // Pid and counter keep runs apart: the first session of process 4242 with tag "gui" gets the
    // folder zivra_e2e_gui_4242_0, scope e2e4242_0 and channel zivra_e2e_4242_0.
    const std::string id = std::to_string(getpid()) + "_" + std::to_string(counter++);
    m_Root = fs::temp_directory_path() / ("zivra_e2e_" + tag + "_" + id);
    // Clears what an earlier process with the same pid may have left.
    fs::remove_all(m_Root);
    for (const char* d : {"config", "data", "run", "cwd", "lib"})
        fs::create_directories(m_Root / d);
    fs::permissions(m_Root / "run", fs::perms::owner_all, fs::perm_options::replace);
    m_Scope = "e2e" + id;
    m_Channel = "zivra_e2e_" + id;
}

Session::~Session()
{
    // The programs use these folders, so they must have ended before the removal. The error code
    // keeps a failed removal from throwing out of the destructor.
    m_Processes.StopAll();
    std::error_code ec;
    fs::remove_all(m_Root, ec);
}

std::vector<std::string> Session::Environment(const std::string& display, const std::vector<std::string>& extra) const
{
    std::vector<std::string> env = {
        "DISPLAY=" + display,
        "HOME=" + m_Root.string(),
        "PATH=/usr/bin:/bin",
        "XDG_CONFIG_HOME=" + (m_Root / "config").string(),
        "XDG_DATA_HOME=" + (m_Root / "data").string(),
        "XDG_RUNTIME_DIR=" + Runtime().string(),
        "ZIVRA_API_SCOPE=" + m_Scope,
        "ZIVRA_GUI_TRACE=" + TraceFile().string(),
        "QT_QPA_PLATFORM=xcb",
        // Engines under test must not look for sound.
        "SDL_AUDIODRIVER=dummy",
    };
    // Nothing else is inherited from the test's own environment.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS", "KVAPI_SIM_CONFIG"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    for (const std::string& e : extra)
    {
        // The name keeps its '=', so "HOME=/x" replaces the HOME entry but would leave one called
        // HOMEPAGE alone. Of two extras with one name the later wins.
        const std::string name = e.substr(0, e.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(e);
    }
    return env;
}

pid_t Session::StartZivra(const fs::path& program, const std::string& display, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The hook entry comes first, so an entry in extra can still replace it.
    std::vector<std::string> more{"ZIVRA_TEST_HOOK=" + m_Channel};
    more.insert(more.end(), extra.begin(), extra.end());
    return m_Processes.Spawn(argv, Environment(display, more), WorkingFolder(), Output("zivra"));
}

pid_t Session::EnginePid(pid_t zivra) const
{
    for (pid_t p : Descendants(zivra))
        if (ProcessName(p) == "Zivra_Console")
            return p;
    return -1;
}

bool Session::Attach(const fs::path& library, std::chrono::milliseconds limit)
{
    // The library is copied and loaded only after the hook has connected; a failed connection
    // leaves the block unopened.
    return m_Hook.Connect(Runtime(), m_Channel, limit) && m_Block.Open(library, m_Root / "lib", m_Scope, Runtime());
}

std::vector<fs::path> Session::EngineLogs() const
{
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(WorkingFolder(), ec))
        if (e.path().filename().string().rfind("ZivraLog_", 0) == 0)
            out.push_back(e.path());
    // Directory order is unspecified; EngineLogText relies on this sort to join the logs in name
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

std::string Session::EngineLogText() const
{
    std::string all;
    for (const fs::path& p : EngineLogs())
        all += ReadFile(p);
    return all;
}
} // namespace e2e
