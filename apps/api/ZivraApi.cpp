/*
 * Carries the parameter set, the status record and a few small words between GUI and engine
 * through one shared block per user, and keeps the engine process alive. Loading the library
 * attaches the block and unloading detaches it; in between, the exports reach it through State().
 * Whole images are copied under a SharedBlockLock, while handles and process ids are atomic words
 * used without it. A send through ZivraApi_SetParSet first checks the engine and may restart it,
 * then stores the set. The settings calls work on the caller's set, or on a private ParSet when
 * none is given.
 */
#include "ZivraApi.h"

#include "EngineProcess.h"
#include "RestartBackoff.h"
#include "SettingsFile.h"
#include "SettingsLocation.h"
#include "SharedBlock.h"

#include <RecordText.h>

#include <tinyxml2.h>

#include <kvapi/KvapiResult.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace
{
constexpr const char* kScopeVariable = "ZIVRA_API_SCOPE";

struct ApiState
{
    SharedBlock block;
    std::mutex startLock; // engine starts and the restart decision
    // Guarded by startLock, like logCounter: the code that changes either one runs with that lock
    // held.
    RestartBackoff backoff;
    int logCounter = 0;
    std::mutex imageSetLock;
    std::unique_ptr<ParSet> imageSet; // stands for the shared ParSet image in the settings calls
};

// Made once and never destroyed: the unload hook below still needs it after static destructors ran.
ApiState& State()
{
    // A function-local static is built on first use, so the load hook can call State() without
    // depending on the order in which static objects are constructed.
    static ApiState* state = new ApiState();
    return *state;
}

__attribute__((constructor)) void OnLibraryLoad()
{
    const char* scope = std::getenv(kScopeVariable);
    // Without the objects GUI and engine exchange nothing: say so here, and let every export that
    // needs them answer the failure (ZivraApi_GetAttachError gives the reason to show).
    if (!State().block.Attach(SharedNames::ForUser(scope ? scope : "")))
        std::fprintf(stderr, "Zivra_API: cannot attach the shared objects: %s\n", State().block.Error().c_str());
}

// The answer of an export that needs the shared objects when they are missing.
constexpr int kNotAttached = KVAPI_E_NOT_ATTACHED;

__attribute__((destructor)) void OnLibraryUnload()
{
    State().block.Detach();
}

int64_t NowMs()
{
    // The steady clock never jumps when the wall clock is set, so the intervals the back-off
    // measures stay true.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Liveness test of a stored process id: true while the process runs; an ended one clears the word.
bool StillRunning(std::atomic<uint32_t>& word)
{
    uint32_t pid = word.load();
    if (pid == 0)
        return false;
    if (IsProcessRunning(static_cast<pid_t>(pid)))
        return true;
    // Clears the word only if it still holds the id just tested. If 4100 was found ended but
    // another thread or process has stored 4200 meanwhile, the exchange fails and 4200 stays.
    word.compare_exchange_strong(pid, 0);
    return false;
}

// Caller holds startLock.
int StartEngineLocked(int mode)
{
    ApiState& s = State();
    // Starting from ENOENT makes an empty folder list count as "program not found"; the message
    // below then names the program alone.
    int err = ENOENT;
    pid_t pid = 0;
    std::string tried;
    for (const std::string& folder : EngineSearchFolders(ExecutableFolder(), LibraryFolder()))
    {
        tried = folder + "/" + kEngineProgram;
        // Every attempt takes the next log number.
        const std::string logName = "ZivraLog_" + std::to_string(s.logCounter++) + ".txt";
        // Only ENOENT moves on to the next folder. Success or any other error ends the search, so
        // a program that exists but cannot be started is reported rather than passed over. With
        // the first folder empty and the engine in the second, the attempts take numbers 0 and 1,
        // and the engine gets ZivraLog_1.txt.
        err = SpawnEngine(tried, mode, logName, &pid);
        if (err != ENOENT)
            break;
    }
    // Publishes the id for every process attached to the block, or 0 after a failure. The engine
    // is started even when there is no section to record it in.
    if (SharedSection* section = s.block.Section())
        section->engine_pid.store(err == 0 ? static_cast<uint32_t>(pid) : 0);
    if (err == 0)
    {
        s.backoff.OnStarted(NowMs());
        return 0;
    }
    s.backoff.OnStartFailed();
    std::fprintf(stderr, "Cannot start Process\n%s\n", tried.empty() ? kEngineProgram : tried.c_str());
    return err;
}

// Run before every send: starts the engine again when it ended after reporting a capture device.
void RestartTest(const ParSet& set)
{
    ApiState& s = State();
    SharedSection* section = s.block.Section();
    if (!section)
        return;
    // Held through the start below, so two threads sending at once cannot both launch an engine.
    // The mutex is not recursive, which is why StartEngineLocked leaves the locking to its caller.
    std::lock_guard<std::mutex> lock(s.startLock);
    if (section->engine_pid.load() != 0)
    {
        // When the engine has ended this call also zeroes the word, so later sends skip this block
        // and go straight to the Due test.
        if (StillRunning(section->engine_pid))
            return;
        // -1 (never published) and 1 (no capture device) do not ask for a restart.
        if (set.Stat().no_capture_device == 0)
            s.backoff.OnEnded(NowMs());
    }
    if (s.backoff.Due(NowMs()))
        StartEngineLocked(set.start_mode);
}

// The stand-in for the shared ParSet image in the settings calls made without a set; the caller
// holds imageSetLock. Refreshed from the image on every use.
ParSet& ImageSet()
{
    ApiState& s = State();
    if (!s.imageSet)
        s.imageSet = std::make_unique<ParSet>();
    // The block lock is released at the end of this if statement, so a caller can go on to
    // StoreImage, which takes it again. Without the lock the set keeps its earlier contents.
    if (SharedBlockLock lock{s.block})
        s.imageSet->AssignImage(*s.block.ParImage());
    return *s.imageSet;
}

void StoreImage(const ParSet& set)
{
    ApiState& s = State();
    if (SharedBlockLock lock{s.block})
        std::memcpy(static_cast<void*>(s.block.ParImage()), &set.Image(), sizeof(ParSetImage));
}
} // namespace

namespace
{
// No exception may leave the library: each export answers its failure value instead.
template <typename R, typename F>
R Guarded(R failure, F&& body)
{
    // Callers name R explicitly, so failure constants of other types, such as the tinyxml2 enum,
    // convert to the export's return type.
    try
    {
        return body();
    }
    catch (...)
    {
        return failure;
    }
}
} // namespace

extern "C" {

int ZivraApi_SetParSet(ParSet* set)
{
    return Guarded<int>(0, [&]() -> int {
        if (!State().block.Attached())
            return kNotAttached;
        if (!set)
            return 0;
        // The start mode for a restart comes from the caller's set, not from the shared image,
        // which is only overwritten afterwards.
        RestartTest(*set);
        StoreImage(*set);
        return 0;
    });
}

int ZivraApi_GetParSet(ParSet* set)
{
    return Guarded<int>(0, [&]() -> int {
        if (!set)
            return 0;
        SharedBlock& b = State().block;
        SharedBlockLock lock(b);
        if (!lock)
            return 0;
        set->AssignImage(*b.ParImage());
        return 1;
    });
}

int ZivraApi_SetStreamInfo(ParSet* set)
{
    return Guarded<int>(0, [&]() -> int {
        if (!State().block.Attached())
            return kNotAttached;
        if (!set)
            return 0;
        SharedBlock& b = State().block;
        if (SharedBlockLock lock{b})
            std::memcpy(static_cast<void*>(b.StatImage()), &set->Stat(), sizeof(StatInfo_));
        return 0;
    });
}

int ZivraApi_GetStreamInfo(ParSet* set)
{
    return Guarded<int>(0, [&]() -> int {
        if (!State().block.Attached())
            return kNotAttached;
        if (!set)
            return 0;
        SharedBlock& b = State().block;
        if (SharedBlockLock lock{b})
            set->Stat().AssignImage(*b.StatImage());
        return 0;
    });
}

int ZivraApi_SetParentHandle(int window)
{
    SharedSection* section = State().block.Section();
    if (!section)
        return kNotAttached;
    section->host_window.store(static_cast<uint32_t>(window));
    // The window belongs to the process that stores it; the GUI liveness test follows it.
    section->host_window_owner.store(window != 0 ? static_cast<uint32_t>(getpid()) : 0);
    return 0;
}

int ZivraApi_GetParentHandle(int* window)
{
    SharedSection* section = State().block.Section();
    if (window)
        *window = section ? static_cast<int>(section->host_window.load()) : 0;
    return section ? 0 : kNotAttached;
}

int ZivraApi_SetGuiHandle(void* first, void* second)
{
    SharedSection* section = State().block.Section();
    if (!section)
        return kNotAttached;
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first));
    const auto b = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(second));
    // Each pointer is split over two 32-bit words: 0x00007F1234567890 is stored as low 0x34567890
    // and high 0x00007F12.
    section->gui_handle_first.store(static_cast<uint32_t>(a));
    section->gui_handle_first_high.store(static_cast<uint32_t>(a >> 32));
    section->gui_handle_second.store(static_cast<uint32_t>(b));
    section->gui_handle_second_high.store(static_cast<uint32_t>(b >> 32));
    return 0;
}

int ZivraApi_GetGuiHandle(void** first, void** second)
{
    SharedSection* section = State().block.Section();
    auto read = [section](std::atomic<uint32_t> SharedSection::*low, std::atomic<uint32_t> SharedSection::*high) {
        if (!section)
            return static_cast<void*>(nullptr);
        // The high word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. 0x00007F12 and 0x34567890 join to 0x00007F1234567890 again.
        const uint64_t v = (static_cast<uint64_t>((section->*high).load()) << 32) | (section->*low).load();
        return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
    };
    if (first)
        *first = read(&SharedSection::gui_handle_first, &SharedSection::gui_handle_first_high);
    if (second)
        *second = read(&SharedSection::gui_handle_second, &SharedSection::gui_handle_second_high);
    return section ? 0 : kNotAttached;
}

int ZivraApi_SetMousePointer(SDL_Mouse_t* record)
{
    SharedBlock& b = State().block;
    if (!b.Attached())
        return kNotAttached;
    if (record)
        if (SharedBlockLock lock{b})
            std::memcpy(b.Section()->mouse, record->bytes, sizeof(record->bytes));
    return 0;
}

int ZivraApi_GetMousePointer(SDL_Mouse_t* record)
{
    SharedBlock& b = State().block;
    if (!b.Attached())
        return kNotAttached;
    if (record)
        if (SharedBlockLock lock{b})
            std::memcpy(record->bytes, b.Section()->mouse, sizeof(record->bytes));
    return 0;
}

int ZivraApi_IsAnalyserRunning()
{
    SharedSection* section = State().block.Section();
    return section && StillRunning(section->engine_pid) ? 1 : 0;
}

int ZivraApi_IsGuiWindowRunning()
{
    SharedSection* section = State().block.Section();
    if (!section)
        return 0;
    // Derived anew on each call from the window and its owner. With no window the word becomes 0
    // and the answer is 0 without a process test.
    section->gui_pid.store(section->host_window.load() != 0 ? section->host_window_owner.load() : 0);
    return StillRunning(section->gui_pid) ? 1 : 0;
}

const char* ZivraApi_GetAttachError()
{
    const SharedBlock& b = State().block;
    return b.Attached() ? nullptr : b.Error().c_str();
}

int Start_Zivra(int mode)
{
    return Guarded<int>(ENOMEM, [&]() -> int {
        std::lock_guard<std::mutex> lock(State().startLock);
        return StartEngineLocked(mode);
    });
}

int ZivraApi_XML_Load(const wchar_t* path, void* set)
{
    return Guarded<int>(tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED, [&]() -> int {
        if (!path)
            return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
        const std::string p = WideToUtf8(path);
        if (set)
            return SettingsFile::Load(p, *static_cast<ParSet*>(set));
        std::lock_guard<std::mutex> lock(State().imageSetLock);
        ParSet& image = ImageSet();
        const int result = SettingsFile::Load(p, image);
        // Runs whatever result the load gave. imageSetLock is held from the refresh to this store,
        // so other settings calls in this process cannot change the set in between.
        StoreImage(image);
        return result;
    });
}

int ZivraApi_XML_Save(const wchar_t* path, int defaults, void* set)
{
    return Guarded<int>(KVAPI_E_INTERNAL, [&]() -> int {
        // Keeps a null path distinct from an empty one: null reaches Save as an optional without a
        // value.
        std::optional<std::string> p;
        if (path)
            p = WideToUtf8(path);
        if (set)
            return SettingsFile::Save(p, defaults != 0, *static_cast<ParSet*>(set));
        std::lock_guard<std::mutex> lock(State().imageSetLock);
        return SettingsFile::Save(p, defaults != 0, ImageSet());
    });
}

tinyxml2::XMLDocument* ZivraApi_GetXML_Doc(int which, void* set)
{
    return Guarded<tinyxml2::XMLDocument*>(nullptr, [&]() -> tinyxml2::XMLDocument* {
        if (set)
            return &SettingsFile::Document(*static_cast<ParSet*>(set), which != 0);
        std::lock_guard<std::mutex> lock(State().imageSetLock);
        // Creates the set if needed but, unlike ImageSet(), does not copy the shared image into
        // it.
        if (!State().imageSet)
            State().imageSet = std::make_unique<ParSet>();
        return &SettingsFile::Document(*State().imageSet, which != 0);
    });
}

} // extern "C"

namespace ZivraApi
{
std::string CommonDocumentsFolder()
{
    // The leading :: is essential: without it the name would resolve to this very function and
    // recurse without end. The same holds for SettingsFilePath below.
    return ::CommonDocumentsFolder();
}

std::string SettingsFilePath()
{
    return ::SettingsFilePath();
}
} // namespace ZivraApi
