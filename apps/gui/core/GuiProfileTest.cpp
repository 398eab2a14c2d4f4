/*
 * Tests for GuiProfile that go through real files and real environment variables. The file tests
 * work in a scratch folder named after the process id and remove it at the end. One test saves a
 * placement and reads it back through a second profile, one feeds in lines and placements that
 * must be refused, and one changes XDG_CONFIG_HOME and puts it back afterwards.
 */
#include "GuiProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// Returns an empty folder. The process id keeps test runs going on at the same time apart, and
// remove_all clears what an earlier run with the same id may have left, which would upset the
// count of files.
std::filesystem::path TempFolder(const char* name)
{
    auto p = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}
} // namespace

TEST(GuiProfileTest, PlacementRoundTripsThroughAWholeFile)
{
    const auto folder = TempFolder("zivra_profile");
    // Only the outer folder exists at this point, so Save has to create "a" itself.
    const std::string path = (folder / "a" / "GUI.ini").string();
    GuiProfile p;
    p.SetPlacement({ShowState::Maximised, {1, 2, 803, 604}});
    ASSERT_TRUE(p.Save(path));
    // A fresh profile, so the placement can only have come from the file.
    GuiProfile q;
    EXPECT_EQ(q.Load(path), 0);
    ASSERT_TRUE(q.Placement());
    EXPECT_EQ(*q.Placement(), (WindowPlacement{ShowState::Maximised, {1, 2, 803, 604}}));
    // Only the file itself is left: the temporary one was renamed into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "a"), {}), 1);
    std::filesystem::remove_all(folder);
}

TEST(GuiProfileTest, UnreadableLinesAndPlacementsAreSkipped)
{
    const auto folder = TempFolder("zivra_profile_bad");
    const auto path = folder / "GUI.ini";
    {
        // The inner block closes the stream, so the text is on disk before Load reads it.
        std::ofstream f(path);
        f << "orphan=1\n[Workspace]\nno equals sign\n=value\n; comment\nOther = kept \n";
    }
    GuiProfile p;
    // The three are "orphan=1", which comes before any section, the line without an equals sign,
    // and "=value" with its empty key. The comment line is not counted.
    EXPECT_EQ(p.Load(path.string()), 3);
    // The spaces around the key and the value are trimmed.
    EXPECT_EQ(p.Get("Workspace", "Other"), "kept");
    EXPECT_FALSE(p.Placement());
    // In turn: too few numbers, a first number of 3, a third coordinate below the first, too many
    // numbers, a letter, and a number too large for 32 bits.
    for (const char* bad : {"0,1,2,3", "3,0,0,10,10", "0,10,10,5,20", "0,0,0,10,10,5", "0,a,0,10,10", "0,0,0,99999999999,1"})
    {
        p.Set("Workspace", "WindowPlacement", bad);
        EXPECT_FALSE(p.Placement()) << bad;
    }
    EXPECT_EQ(GuiProfile().Load((folder / "missing.ini").string()), 0);
    std::filesystem::remove_all(folder);
}

TEST(GuiProfileTest, DefaultPathFollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(GuiProfile::DefaultPath("Vorlix", "Zivra", "GUI"), "/cfg/Vorlix/Zivra/GUI.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // Gives HOME a value when it has none, since the fallback path and the expected string below
    // both need one.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(GuiProfile::DefaultPath("Vorlix", "Zivra", "GUI"),
              std::string(std::getenv("HOME")) + "/.config/Vorlix/Zivra/GUI.ini");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
