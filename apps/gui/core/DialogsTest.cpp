/*
 * Checks the scripted dialogs against their log file and the filter conversion against a table of
 * inputs and results. The first test works in a temporary folder and removes it at the end.
 */
#include "Dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
std::string Read(const std::filesystem::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

TEST(ScriptedDialogsTest, AnswersFromTheScriptAndLogsOneLineEach)
{
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("zivra_dialogs" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ScriptedDialogs d((folder / "log").string());
    d.QueueAnswer(kAnswerCancel);
    EXPECT_EQ(d.MessageBox("a\nb", "Zivra", MessageIcon::Warning, MessageButtons::OkCancel), kAnswerCancel);
    // The one queued answer is used up, so this call gets the default for YesNo.
    EXPECT_EQ(d.MessageBox("c", "Zivra", MessageIcon::None, MessageButtons::YesNo), kAnswerYes);
    d.QueuePath(std::string("/x.kvsdi"));
    EXPECT_EQ(d.OpenFile("Open", "*.kvsdi"), "/x.kvsdi");
    EXPECT_EQ(d.SaveFile("Save", "*"), std::nullopt);
    EXPECT_EQ(Read(folder / "log"), "message\tZivra\ta\\nb\nmessage\tZivra\tc\nopen\tOpen\t*.kvsdi\nsave\tSave\t*\n");
    std::filesystem::remove_all(folder);
}

TEST(DialogsTest, FileFiltersInTheToolkitsForm)
{
    // The rows also cover the edges: an empty filter, an empty first name, which ends the list at
    // once, and a name without a pattern.
    const struct
    {
        const char* in;
        const char* out;
    } rows[] = {
        {"captured KVSDI Files (*.kvsdi)|*.kvsdi||", "captured KVSDI Files (*.kvsdi)"},
        {"Logs|*.csv;*.txt|All (*.*)|*.*||", "Logs (*.csv *.txt);;All (*.*)"},
        {"", ""},
        {"|*.x||", ""},
        {"Lonely name", "Lonely name"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QtStyleFileFilter(r.in), r.out) << r.in;
}
