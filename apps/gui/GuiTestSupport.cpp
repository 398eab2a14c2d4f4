/*
 * Runs the whole application inside a test process on fakes for its clock, dialogs, drivers, shell
 * and interface library. The fake library logs its commands as text, keeps the last sent set in
 * block and hands out engineStatus, so a test prepares results, steps the clock and then reads the
 * log. The harness gives each instance its own folder and runtime directory and puts the
 * environment back when destroyed.
 */
#include "GuiTestSupport.h"

#include <RecordText.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
std::string Narrow(const wchar_t* w)
{
    std::string out;
    for (; w && *w; ++w)
        out.push_back(static_cast<char>(*w));
    return out;
}
} // namespace

FakeZivraApi::FakeZivraApi() : block(std::make_unique<ParSet>()), engineStatus(std::make_unique<StatInfo_>())
{
    engineStatus->no_capture_device = 0;
}

int FakeZivraApi::SetParSet(ParSet* set)
{
    calls.push_back("set");
    ++sends;
    block->AssignImage(set->Image());
    return 0;
}

int FakeZivraApi::GetStreamInfo(ParSet* set)
{
    calls.push_back("get");
    set->Stat().AssignImage(*engineStatus);
    return 0;
}

int FakeZivraApi::SetParentHandle(int window)
{
    calls.push_back("parent " + std::to_string(window));
    parentWindow = window;
    return 0;
}

int FakeZivraApi::StartEngine(int mode)
{
    calls.push_back("start " + std::to_string(mode));
    return startResult;
}

int FakeZivraApi::XmlLoad(const wchar_t* path, ParSet* set)
{
    const std::string p = Narrow(path);
    calls.push_back("load " + p);
    const auto it = loadResults.find(p);
    const int result = it == loadResults.end() ? tinyxml2::XML_ERROR_FILE_NOT_FOUND : it->second;
    // Drops the document and error of an earlier load, so GetXmlDoc reflects the latest one.
    m_Doc.Clear();
    if (result == 0)
    {
        SetFieldText(set->settings_path, std::string_view(loadLeavesPathEmpty ? "" : p));
    }
    else if (result == tinyxml2::XML_ERROR_FILE_NOT_FOUND)
    {
        // A missing file still leaves its path in the set, whereas the other failures below blank
        // it.
        SetFieldText(set->settings_path, std::string_view(p));
    }
    else
    {
        SetFieldText(set->settings_path, std::string_view());
        // The mismatched tags make tinyxml2 record a parse error that callers can read through
        // GetXmlDoc. That error comes from this text, not from the scripted result, so the two
        // codes can differ.
        m_Doc.Parse("<a><b></a>");
    }
    return result;
}

int FakeZivraApi::XmlSave(const wchar_t* path, int defaults, ParSet* set)
{
    calls.push_back("save " + (path ? Narrow(path) : std::string("-")) + " " + std::to_string(defaults));
    ++saves;
    (void)set;
    return 0;
}

tinyxml2::XMLDocument* FakeZivraApi::GetXmlDoc(int, ParSet*)
{
    return &m_Doc;
}

int FakeZivraApi::CountSince(size_t from, const std::string& call) const
{
    int n = 0;
    // Passing an earlier calls.size() as from counts only what was logged after that moment.
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i] == call)
            ++n;
    return n;
}

HeadlessZivra::HeadlessZivra(std::string commandLine)
{
    static int counter = 0;
    // The process id separates parallel test processes, the counter separates instances within
    // one.
    folder = std::filesystem::temp_directory_path() /
             ("zivra_gui_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(folder / "run");
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
        m_OldRuntime = old;
    // Must come before the application is built, so that it finds the private directory from the
    // start.
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    app = std::make_unique<CZivraApp>(clock, dialogs, CZivraApp::Services{api, drivers, shell});
    app->SetProfilePath((folder / "config" / "GUI.ini").string());
    app->SetCommandLine(std::move(commandLine));
}

HeadlessZivra::~HeadlessZivra()
{
    // The application goes first, while its folder and runtime directory still exist.
    app.reset();
    if (m_OldRuntime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", m_OldRuntime.c_str(), 1);
    std::error_code ec;
    // The error_code form reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(folder, ec);
}

int HeadlessZivra::Init()
{
    try
    {
        initResult = app->InitInstance();
    }
    catch (const AppExit& e)
    {
        return e.code;
    }
    return -1000;
}

void HeadlessZivra::Step(int64_t ms)
{
    clock.Advance(ms);
    app->Pump();
}
