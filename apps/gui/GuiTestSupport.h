#pragma once
// A headless program for tests: the application on a stepped clock, scripted dialogs, fixed driver
// versions, model-only windows, and an interface library that keeps the "shared block" in memory
// and records every call in order.

#include "CMainFrame.h"
#include "CZivraApp.h"
#include "CZivraDoc.h"
#include "CZivraView.h"
#include "DriverVersions.h"
#include "ZivraApiLink.h"
#include "core/Dialogs.h"
#include "core/GuiClock.h"

#include <ParSet.h>

#include <tinyxml2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeZivraApi final : public IZivraApi
{
public:
    FakeZivraApi();

    int SetParSet(ParSet* set) override;
    int GetStreamInfo(ParSet* set) override;
    int SetParentHandle(int window) override;
    int StartEngine(int mode) override;
    int XmlLoad(const wchar_t* path, ParSet* set) override;
    int XmlSave(const wchar_t* path, int defaults, ParSet* set) override;
    tinyxml2::XMLDocument* GetXmlDoc(int which, ParSet* set) override;
    const char* AttachError() override { return attachError; }
    std::string SettingsFilePath() override { return settingsPath; }

    // What the engine would read from the block, and what it publishes.
    std::unique_ptr<ParSet> block;
    std::unique_ptr<StatInfo_> engineStatus;

    // Load results by path (3, file not found, for any other path), and what a load does to the set.
    std::map<std::string, int> loadResults;
    std::string loadError = "XML_ERROR_PARSING_ELEMENT";
    bool loadLeavesPathEmpty = false;
    int startResult = 0;
    const char* attachError = nullptr;
    std::string settingsPath = "/settings/Zivra.xml";

    // The calls, in order: "set", "get", "parent <id>", "start <mode>", "load <path>",
    // "save <path or -> <defaults>".
    std::vector<std::string> calls;
    int sends = 0;
    int saves = 0;
    int parentWindow = 0;

    int CountSince(size_t from, const std::string& call) const;

private:
    tinyxml2::XMLDocument m_Doc;
};

class HeadlessZivra
{
public:
    explicit HeadlessZivra(std::string commandLine = {});
    ~HeadlessZivra();

    // Starts the program; the exit code when it ended during start-up (else -1000), and whether
    // InitInstance answered true.
    int Init();
    bool initResult = false;

    // Steps the clock by ms and pumps once.
    void Step(int64_t ms);
    void Ticks(int count) { for (int i = 0; i < count; ++i) Step(CMainFrame::kRefreshPeriodMs); }

    CZivraApp& App() { return *app; }
    CMainFrame& Frame() { return *app->MainFrame(); }
    CZivraView& View() { return *app->View(); }
    ParSet& Working() { return app->Working(); }
    ParSet& Applied() { return app->Applied(); }

    SteppedGuiClock clock;
    ScriptedDialogs dialogs;
    FakeZivraApi api;
    FixedDriverVersions drivers;
    HeadlessShell shell;
    std::unique_ptr<CZivraApp> app;
    std::filesystem::path folder; // private runtime and config folders

private:
    std::string m_OldRuntime;
};
