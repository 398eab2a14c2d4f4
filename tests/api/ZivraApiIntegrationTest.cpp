// The interface library between two real processes: this test plays the GUI, the stand-in program
// Zivra_Console (beside this test program, where the library looks first) plays the engine.
// The library is loaded at run time, after the test has chosen a scope of shared objects of its own.

#include <ParSet.h>
#include <RecordText.h>
#include <ZivraApi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
// The library's exports as function pointers. Their types come from the header through decltype,
// so a changed signature shows up when the test is compiled, while the addresses are looked up at
// run time.
struct Api
{
    decltype(&ZivraApi_SetParSet) SetParSet;
    decltype(&ZivraApi_GetParSet) GetParSet;
    decltype(&ZivraApi_SetStreamInfo) SetStreamInfo;
    decltype(&ZivraApi_GetStreamInfo) GetStreamInfo;
    decltype(&ZivraApi_SetParentHandle) SetParentHandle;
    decltype(&ZivraApi_GetParentHandle) GetParentHandle;
    decltype(&ZivraApi_SetGuiHandle) SetGuiHandle;
    decltype(&ZivraApi_GetGuiHandle) GetGuiHandle;
    decltype(&ZivraApi_SetMousePointer) SetMousePointer;
    decltype(&ZivraApi_GetMousePointer) GetMousePointer;
    decltype(&ZivraApi_IsAnalyserRunning) IsAnalyserRunning;
    decltype(&ZivraApi_IsGuiWindowRunning) IsGuiWindowRunning;
    decltype(&Start_Zivra) Start;
    decltype(&ZivraApi_XML_Load) XmlLoad;
    decltype(&ZivraApi_XML_Save) XmlSave;
    decltype(&ZivraApi_GetXML_Doc) GetXmlDoc;
    bool loaded = false;

    // The library is loaded on first use and kept for the whole process, so all tests share one
    // scope and its shared blocks; what one test publishes can still be there in the next.
    static Api& Get()
    {
        static Api api = Load();
        return api;
    }

private:
    template <typename T>
    static void Bind(void* lib, T& fn, const char* name, bool& ok)
    {
        // The result is gathered in ok, so one absent name marks the whole table as not loaded
        // while the other names are still bound.
        fn = reinterpret_cast<T>(dlsym(lib, name));
        ok = ok && fn != nullptr;
    }

    static Api Load()
    {
        // Set before dlopen so the library finds it from the start, and inherited by the engine
        // processes, which must use the same scope. The process id, as in "it1234", keeps parallel
        // test runs apart.
        setenv("ZIVRA_API_SCOPE", ("it" + std::to_string(getpid())).c_str(), 1);
        // Value-initialised, so every pointer is null if loading fails; TearDown relies on that
        // when it tests IsAnalyserRunning.
        Api a{};
        void* lib = dlopen(ZIVRA_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        bool ok = true;
        Bind(lib, a.SetParSet, "ZivraApi_SetParSet", ok);
        Bind(lib, a.GetParSet, "ZivraApi_GetParSet", ok);
        Bind(lib, a.SetStreamInfo, "ZivraApi_SetStreamInfo", ok);
        Bind(lib, a.GetStreamInfo, "ZivraApi_GetStreamInfo", ok);
        Bind(lib, a.SetParentHandle, "ZivraApi_SetParentHandle", ok);
        Bind(lib, a.GetParentHandle, "ZivraApi_GetParentHandle", ok);
        Bind(lib, a.SetGuiHandle, "ZivraApi_SetGuiHandle", ok);
        Bind(lib, a.GetGuiHandle, "ZivraApi_GetGuiHandle", ok);
        Bind(lib, a.SetMousePointer, "ZivraApi_SetMousePointer", ok);
        Bind(lib, a.GetMousePointer, "ZivraApi_GetMousePointer", ok);
        Bind(lib, a.IsAnalyserRunning, "ZivraApi_IsAnalyserRunning", ok);
        Bind(lib, a.IsGuiWindowRunning, "ZivraApi_IsGuiWindowRunning", ok);
        Bind(lib, a.Start, "Start_Zivra", ok);
        Bind(lib, a.XmlLoad, "ZivraApi_XML_Load", ok);
        Bind(lib, a.XmlSave, "ZivraApi_XML_Save", ok);
        Bind(lib, a.GetXmlDoc, "ZivraApi_GetXML_Doc", ok);
        a.loaded = ok;
        return a;
    }
};

// Waits for a condition; the limit only keeps a broken test from hanging, nothing is timed.
template <typename F>
bool Eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    // The condition is tested before the clock, so it runs at least once, even with a limit of
    // zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ZivraApiIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.loaded) << dlerror();
        unsetenv("ZIVRA_STANDIN_STATUS");
        unsetenv("ZIVRA_STANDIN_EXIT_AT_ONCE");
        char base[] = "/tmp/zivra-it-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        dir = base;
        ASSERT_NE(getcwd(previousDir, sizeof(previousDir)), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0); // log files of the engine land here
    }

    void TearDown() override
    {
        // An engine left over by a failed test is ended here; a passing test ended its own.
        if (api.IsAnalyserRunning && api.IsAnalyserRunning() && lastEnginePid > 0)
            kill(static_cast<pid_t>(lastEnginePid), SIGKILL);
        // Waits for the end so that the next test does not begin with this engine still running.
        if (api.IsAnalyserRunning)
            Eventually([this] { return api.IsAnalyserRunning() == 0; }, std::chrono::seconds(10));
        unsetenv("ZIVRA_STANDIN_STATUS");
        unsetenv("ZIVRA_STANDIN_EXIT_AT_ONCE");
        // Leaves the temporary directory before it is deleted.
        if (chdir(previousDir) != 0)
            ADD_FAILURE() << "cannot return to " << previousDir;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // One GUI tick: send the set, read the status back.
    void Exchange(ParSet& set)
    {
        // GetStreamInfo writes the status into the same set, so Stat() holds the engine's latest
        // record afterwards, or whatever was published before if no engine has answered yet.
        api.SetParSet(&set);
        api.GetStreamInfo(&set);
        if (set.Stat().frames_lost > 0)
            lastEnginePid = set.Stat().frames_lost;
    }

    // Sends exchanges until the stand-in has answered the set's decoder_level.
    bool EngineAnswers(ParSet& set, int64_t notPid = 0)
    {
        return Eventually([&] {
            Exchange(set);
            return set.Stat().analysis_rate == set.decoder_level && set.Stat().frames_lost != notPid &&
                   set.Stat().frames_lost > 0;
        });
    }

    Api& api = Api::Get();
    std::string dir;
    char previousDir[4096] = {};
    int64_t lastEnginePid = 0;
};

TEST_F(ZivraApiIntegrationTest, EngineReadsTheSetAndPublishesItsStatus)
{
    setenv("ZIVRA_STANDIN_STATUS", "1", 1); // "no capture device": not restarted once it ends
    api.SetParentHandle(0x2A0001);
    ASSERT_EQ(api.Start(0), 0);
    EXPECT_EQ(api.IsAnalyserRunning(), 1);

    auto set = std::make_unique<ParSet>();
    set->decoder_level = 25;
    ASSERT_TRUE(EngineAnswers(*set));
    EXPECT_EQ(set->Stat().cpu_load, 0x2A0001);
    EXPECT_EQ(set->Stat().no_capture_device, 1);
    set->decoder_level = 15;
    ASSERT_TRUE(EngineAnswers(*set));

    set->export_options = 0;
    ++set->export_request; // the stand-in ends on this request
    ASSERT_TRUE(Eventually([&] {
        Exchange(*set);
        return api.IsAnalyserRunning() == 0;
    }));
    // Further sends are what would start an engine again, so three of them show that none does
    // after "no capture device".
    for (int i = 0; i < 3; ++i)
        Exchange(*set);
    EXPECT_EQ(api.IsAnalyserRunning(), 0);
}

TEST_F(ZivraApiIntegrationTest, AnEngineThatEndsAfterReportingADeviceIsStartedAgain)
{
    ASSERT_EQ(api.Start(0), 0);
    auto set = std::make_unique<ParSet>();
    set->decoder_level = 10;
    ASSERT_TRUE(EngineAnswers(*set));
    ASSERT_EQ(set->Stat().no_capture_device, 0);
    // Kept because the ended engine's status stays readable and must not count as the new engine's
    // answer.
    const int64_t firstPid = set->Stat().frames_lost;

    set->export_options = 0;
    ++set->export_request;
    // The next send after its end starts a new engine, which answers like the first.
    set->decoder_level = 35;
    // The new engine takes the already raised export_request as its own baseline, so the request
    // that ended the first does not end it too.
    ASSERT_TRUE(EngineAnswers(*set, firstPid));
    EXPECT_NE(set->Stat().frames_lost, firstPid);
    EXPECT_EQ(api.IsAnalyserRunning(), 1);

    // End the second one without sending again, so that nothing restarts it.
    setenv("ZIVRA_STANDIN_STATUS", "1", 1);
    // Differs from the second engine's baseline and so ends it. That engine read its environment
    // at its start, so the setenv above does not reach it.
    ++set->export_request;
    set->Stat().no_capture_device = 1;
    // A single send; the wait below only asks whether the engine runs, as Exchange would send
    // again.
    api.SetParSet(set.get());
    EXPECT_TRUE(Eventually([&] { return api.IsAnalyserRunning() == 0; }));
}

TEST_F(ZivraApiIntegrationTest, AnEngineThatEndsBeforePublishingIsNotStartedAgain)
{
    // What a fresh block holds until the engine publishes (earlier tests of this process may have
    // published into the same block).
    auto set = std::make_unique<ParSet>();
    api.SetStreamInfo(set.get());

    setenv("ZIVRA_STANDIN_EXIT_AT_ONCE", "1", 1);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_TRUE(Eventually([&] { return api.IsAnalyserRunning() == 0; }));
    unsetenv("ZIVRA_STANDIN_EXIT_AT_ONCE");

    for (int i = 0; i < 5; ++i)
    {
        Exchange(*set);
        EXPECT_EQ(set->Stat().no_capture_device, -1);
        EXPECT_EQ(api.IsAnalyserRunning(), 0);
    }
}

TEST_F(ZivraApiIntegrationTest, LogModeNumbersOneFilePerStart)
{
    setenv("ZIVRA_STANDIN_EXIT_AT_ONCE", "1", 1);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(api.Start(2), 0);
        // Each engine has to end before the next Start, so that every call starts a process of its
        // own.
        ASSERT_TRUE(Eventually([&] { return api.IsAnalyserRunning() == 0; }));
    }
    std::set<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        // The directory was empty at SetUp, so every entry has to be a log file; any other name
        // fails the test.
        const std::string name = entry.path().filename().string();
        int n = -1;
        ASSERT_EQ(std::sscanf(name.c_str(), "ZivraLog_%d.txt", &n), 1) << name;
        std::ifstream in(entry.path());
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.rfind("Zivra_Console stand-in ", 0), 0u) << name;
        numbers.insert(n);
    }
    ASSERT_EQ(numbers.size(), 3u);
    // Three different numbers with a span of 2 must be consecutive, such as 4, 5, 6. The first
    // number itself is left open.
    EXPECT_EQ(*numbers.rbegin() - *numbers.begin(), 2);
}

TEST_F(ZivraApiIntegrationTest, SharedWordsAndSettingsThroughTheExports)
{
    int dummy = 0;
    api.SetGuiHandle(&dummy, &api);
    void* first = nullptr;
    void* second = nullptr;
    api.GetGuiHandle(&first, &second);
    EXPECT_EQ(first, &dummy);
    EXPECT_EQ(second, &api);

    SDL_Mouse_t mouse{};
    // Gives 32 different bytes, the largest 31 * 7 = 217, so a shifted or shortened copy would be
    // noticed.
    for (int i = 0; i < 32; ++i)
        mouse.bytes[i] = static_cast<uint8_t>(i * 7);
    api.SetMousePointer(&mouse);
    SDL_Mouse_t back{};
    api.GetMousePointer(&back);
    EXPECT_EQ(std::memcmp(&mouse, &back, sizeof(mouse)), 0);

    api.SetParentHandle(0x2A0002);
    EXPECT_EQ(api.IsGuiWindowRunning(), 1); // the window's owner is this very process
    api.SetParentHandle(0);
    EXPECT_EQ(api.IsGuiWindowRunning(), 0);

    EXPECT_EQ(api.GetParSet(nullptr), 0);
    EXPECT_EQ(api.SetParSet(nullptr), 0);

    const std::wstring path = L"Zivra.xml";
    auto set = std::make_unique<ParSet>();
    // The temporary directory holds no Zivra.xml yet, and 3 is the result expected for that. The
    // save that follows passes no path, and the next load finds its file under the name given
    // here.
    EXPECT_EQ(api.XmlLoad(path.c_str(), set.get()), 3);
    EXPECT_EQ(api.XmlSave(nullptr, 1, set.get()), 0);
    auto loaded = std::make_unique<ParSet>();
    EXPECT_EQ(api.XmlLoad(path.c_str(), loaded.get()), 0);
    EXPECT_EQ(Utf16ToUtf8(FieldText(loaded->panes[1].pane_type_name)), "Video");
    EXPECT_NE(api.GetXmlDoc(1, loaded.get()), nullptr);
    // The two index values must give different documents for the same set.
    EXPECT_NE(api.GetXmlDoc(1, loaded.get()), api.GetXmlDoc(0, loaded.get()));
}
} // namespace
