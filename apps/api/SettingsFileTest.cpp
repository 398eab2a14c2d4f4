/*
 * Runs settings through real files in a temporary folder and checks what comes back. A typical
 * test fills a set, saves it, then loads the file into a second set, so what is compared has
 * passed through the XML and is not left over in memory. Others feed handwritten XML to the
 * loader, or put a link, a FIFO, a broken file or an overlong name where the settings should be.
 * The path that a load records in the set ties the two halves together, because a save without a
 * path depends on it.
 */
#include "SettingsFile.h"

#include "ApiTestSupport.h"

#include <PaneType.h>
#include <RecordText.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <kvapi/KvapiResult.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Cuts a fixed-size UTF-16 field at its terminator, and at n units at most, so that comparisons
// ignore what the field holds after the text.
std::u16string Text(const char16_t* field, size_t n)
{
    return std::u16string(field, std::char_traits<char16_t>::length(field) < n ? std::char_traits<char16_t>::length(field) : n);
}

// GoogleTest builds a new fixture for each test, so folder, path and set start fresh and no test
// sees another's file.
class SettingsFileTest : public ::testing::Test
{
protected:
    // Loads the given file content into `set`.
    int LoadText(const std::string& xml, ParSet& into)
    {
        // The text goes to the fixture's own path, so a test can afterwards check whether a save
        // without a path touched that same file.
        WriteFile(path, xml);
        return SettingsFile::Load(path, into);
    }

    // Must stay declared before path, whose initialiser calls dir.File; members are initialised in
    // declaration order.
    TempDir dir;
    std::string path = dir.File("Zivra.xml");
    std::unique_ptr<ParSet> set = std::make_unique<ParSet>();
};

TEST_F(SettingsFileTest, DefaultsWriteTheFixedPaneLayout)
{
    SettingsFile::Save(path, true, *set);
    EXPECT_EQ(Text(set->panes[3].pane_type_name, 25), u"Anc Data");
    EXPECT_EQ(Text(set->panes[3].pane_setting_name, 25), u"Anc Data List");

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    // The XML declaration has to be the first node; ToDeclaration gives null for a node of another
    // kind.
    ASSERT_NE(doc.FirstChild()->ToDeclaration(), nullptr);
    const auto* panel6 = doc.FirstChildElement("Zivra_Config")
                             ->FirstChildElement("TAB_ANALYSER")
                             ->FirstChildElement("MENU_PanelTypeAndSettings")
                             ->FirstChildElement("Panel6");
    ASSERT_NE(panel6, nullptr);
    // Panel numbers match the pane index directly: Panel6 belongs to panes[6], and index 0 is not
    // a panel checked here.
    EXPECT_STREQ(panel6->Attribute("type"), "Vectorscope");
    EXPECT_STREQ(panel6->Attribute("setting"), "Scale 100");

    // A second set is needed because the save already put the layout into the first one, which
    // would hide a value missing from the file.
    auto loaded = std::make_unique<ParSet>();
    ASSERT_EQ(SettingsFile::Load(path, *loaded), 0);
    EXPECT_EQ(Text(loaded->panes[1].pane_type_name, 25), u"Video");
    EXPECT_EQ(Text(loaded->panes[1].pane_setting_name, 25), u"Frame");
    EXPECT_EQ(Text(loaded->panes[5].pane_setting_name, 25), u"YCbCr");
}

TEST_F(SettingsFileTest, InTheAnalyserCategoryPaneNamesComeFromTheCodes)
{
    struct Case
    {
        int32_t type, setting;
        const char16_t* typeName;
        const char16_t* settingName;
    };
    // Each row gives a pane's codes and the names they must turn into. The last row covers codes
    // outside the lists, which give "-" for both names and do not make the save fail.
    const Case cases[6] = {
        {PaneType::Video, PaneSetting::Field12, u"Video", u"Field 1+2"},
        {PaneType::AudioMeter, PaneSetting::Stereoscope, u"Audio Meter", u"Stereoscope"},
        {PaneType::AncData, PaneSetting::EdhCrcKind, u"Anc Data", u"EDH/CRC Errors"},
        {PaneType::Waveform2, PaneSetting::CompRgb, u"Waveform 2", u"RGB"},
        {PaneType::CieDiagram, PaneSetting::Bt2020, u"CIE Diagram", u"BT.2020"},
        {PaneType::SurroundMeter, PaneSetting::SurroundMeter, u"-", u"-"}, // not a code of the lists
    };
    // Category 1 makes the save take the names from the numeric codes, so the test sets no name
    // fields.
    set->ribbon_category = 1;
    for (int k = 0; k < 6; ++k)
    {
        set->panes[k + 1].pane_type = cases[k].type;
        set->panes[k + 1].pane_setting = cases[k].setting;
    }
    SettingsFile::Save(path, false, *set);
    auto loaded = std::make_unique<ParSet>();
    ASSERT_EQ(SettingsFile::Load(path, *loaded), 0);
    for (int k = 0; k < 6; ++k)
    {
        // The names must appear in the saving set too, not just in the file: Save takes the set by
        // reference and fills them in.
        EXPECT_EQ(Text(set->panes[k + 1].pane_type_name, 25), cases[k].typeName) << k;
        EXPECT_EQ(Text(loaded->panes[k + 1].pane_type_name, 25), cases[k].typeName) << k;
        EXPECT_EQ(Text(loaded->panes[k + 1].pane_setting_name, 25), cases[k].settingName) << k;
    }
}

TEST_F(SettingsFileTest, TransformedValuesSurviveARoundTrip)
{
    struct Case
    {
        int32_t channels, overlay, opacity, channel_pair;
    };
    // The channels values 1, 3, 7 and 15 have the lowest one, two, three and four bits set;
    // overlay alternates between 1 and 2.
    const Case cases[] = {{1, 1, 0, 1}, {3, 2, 25, 3}, {7, 1, 250, 9}, {15, 2, 125, 15}};
    for (const Case& c : cases)
    {
        set->channels = c.channels;
        set->overlay = c.overlay;
        set->opacity = c.opacity;
        set->channel_pair = c.channel_pair;
        SettingsFile::Save(path, false, *set);
        auto loaded = std::make_unique<ParSet>();
        ASSERT_EQ(SettingsFile::Load(path, *loaded), 0);
        EXPECT_EQ(loaded->channels, c.channels);
        EXPECT_EQ(loaded->overlay, c.overlay);
        EXPECT_EQ(loaded->opacity, c.opacity);
        EXPECT_EQ(loaded->channel_pair, c.channel_pair);
        // The file holds 5 for both intensities, as checked below, yet they load as 120 and 8, so
        // each has its own conversion.
        EXPECT_EQ(loaded->intensity1, 120);
        EXPECT_EQ(loaded->intensity2, 8);
        // Loading also spreads the overlay and opacity values to the OSD items of the panes; two
        // items of pane 2 serve as samples.
        EXPECT_EQ(loaded->panes[2].osd_items[0].mode, c.overlay);
        EXPECT_EQ(loaded->panes[2].osd_items[4].opacity, c.opacity);
    }
    // The file now holds the save of the last case, since each pass overwrote the same path.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const auto* graph =
        doc.FirstChildElement("Zivra_Config")->FirstChildElement("TAB_GRAPH_SETTINGS")->FirstChildElement("MENU_GraphSettings");
    EXPECT_EQ(graph->IntAttribute("intensity1"), 5);
    EXPECT_EQ(graph->IntAttribute("intensity2"), 5);
}

TEST_F(SettingsFileTest, SecondMappingChoiceWins)
{
    // Both mapping attributes are 1, a conflict that a reader must settle: mapping_2si wins and
    // the mapping becomes 0, in the set and in its sources.
    ASSERT_EQ(LoadText("<Zivra_Config><TAB_InputSelect><MENU_4K_Options quad_link_4k=\"1\" mapping_quadrant=\"1\" "
                       "mapping_2si=\"1\" view_quad_split=\"1\"/></TAB_InputSelect></Zivra_Config>",
                       *set),
              0);
    EXPECT_EQ(set->mapping_quadrant, 0);
    EXPECT_EQ(set->sources[1].quad_mapping, 0);
    EXPECT_EQ(set->quad_link_4k, 1);
    // This value is converted on the way in: 1 in the file becomes 2 in the set, while
    // quad_link_4k stays 1.
    EXPECT_EQ(set->view_quad_split, 2);
}

TEST_F(SettingsFileTest, ElementTextStandsForEveryValueOfTheElement)
{
    ASSERT_EQ(LoadText("<Zivra_Config><TAB_InputSelect><MENU_InputSource><Source1 card_type=\"372\">12</Source1>"
                       "</MENU_InputSource></TAB_InputSelect></Zivra_Config>",
                       *set),
              0);
    // A key joins type, port, serial and quad-link value with dots. The text 12 fills all four
    // parts and even overrides the card_type attribute of 372.
    EXPECT_EQ(Text(set->source_keys[1], 64), u"12.12.12.12");
    EXPECT_EQ(set->source_count, 1);
}

TEST_F(SettingsFileTest, RecordedFileSourcesKeepTheirPath)
{
    // The accented letter and the space check that the path survives the conversion between UTF-16
    // and the file's text.
    const std::u16string recording = u"/media/r\u00e9cords/take 1.kvsdi";
    set->sources[1].card_type = kCardTypeFile;
    set->sources[1].card_port = kFileSourcePort;
    SetFieldText(set->sources[1].file_path, std::u16string_view(recording));
    set->sources[2].card_type = 372;
    set->sources[2].card_port = 2;
    // Larger than 4294967295, so the serial survives only if it is kept in 64 bits all the way.
    set->sources[2].card_serial = 5100123456LL;
    set->sources[2].quadlink_capable = 99;
    SettingsFile::Save(path, false, *set);

    auto loaded = std::make_unique<ParSet>();
    ASSERT_EQ(SettingsFile::Load(path, *loaded), 0);
    // The two file-source constants show up as 1000 and 1002; serial and quad-link value were not
    // set and come out as 0.
    EXPECT_EQ(Text(loaded->source_keys[1], 64), u"1000.1002.0.0");
    EXPECT_EQ(Text(loaded->source_file_paths[1], 260), recording);
    EXPECT_EQ(Text(loaded->source_keys[2], 64), u"372.2.5100123456.99");
    EXPECT_EQ(loaded->source_count, 2);

    // Saved again from another ribbon category, the sources come from the keys: the recorded
    // file must come back as a file source with its path.
    loaded->ribbon_category = 1;
    SettingsFile::Save(path, false, *loaded);
    auto again = std::make_unique<ParSet>();
    ASSERT_EQ(SettingsFile::Load(path, *again), 0);
    EXPECT_EQ(Text(again->source_keys[1], 64), u"1000.1002.0.0");
    EXPECT_EQ(Text(again->source_file_paths[1], 260), recording);
    EXPECT_EQ(Text(again->source_keys[2], 64), u"372.2.5100123456.99");
}

TEST_F(SettingsFileTest, ABrokenFileIsNeverOverwrittenByALaterSave)
{
    // The text stops inside a tag, so parsing fails although the file exists and can be opened.
    const std::string broken = "<Zivra_Config><TAB_InputSelect><MENU_OSD opacity=\"4\"";
    const int rc = LoadText(broken, *set);
    EXPECT_NE(rc, 0);
    // A missing file is the one error after which the path is still recorded, so this failure must
    // not be reported as that.
    EXPECT_NE(rc, tinyxml2::XML_ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(set->settings_path, "");
    SettingsFile::Save(std::nullopt, false, *set);
    EXPECT_EQ(ReadFile(path), broken);
}

TEST_F(SettingsFileTest, ASaveThatStopsHalfWayLeavesTheEarlierFileWhole)
{
    SettingsFile::Save(path, true, *set);
    const std::string earlier = ReadFile(path);
    // The file must be longer than the 64-byte limit below, or the child's save of similar content
    // might fit and prove nothing.
    ASSERT_GT(earlier.size(), 64u);

    // A child whose files may not grow past 64 bytes: its save fails while writing.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // By default this signal kills a process that passes its file size limit. Ignored, the
        // write returns an error instead and Save's own failure handling runs.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        SettingsFile::Save(path, false, *set);
        // Ends the child without running destructors or exit handlers, so it neither carries on
        // with the test run nor cleans up objects that the parent still uses.
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False if a signal ended the child, so a crash during the failed save is caught here.
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_EQ(ReadFile(path), earlier);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u); // nothing half-written left beside it
}

TEST_F(SettingsFileTest, ASaveThroughALinkUpdatesTheFileItNames)
{
    const std::string real = dir.File("real.xml");
    WriteFile(real, "");
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    SettingsFile::Save(path, true, *set);
    // Renaming a new file over the link's own name would replace the link with a plain file and
    // leave real.xml empty.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    auto loaded = std::make_unique<ParSet>();
    EXPECT_EQ(SettingsFile::Load(real, *loaded), 0);
    EXPECT_EQ(Text(loaded->panes[1].pane_type_name, 25), u"Video");
}

// A file whose own name is near the longest allowed still saves, through the path the load recorded.
TEST_F(SettingsFileTest, AFileWithAVeryLongNameIsSaved)
{
    // Relative to the working folder, as the GUI loads it, so the path fits the set's field.
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    std::filesystem::current_path(dir.Path());
    struct Back
    {
        std::filesystem::path to;
        // Runs on a failed ASSERT too, which returns early, and before the fixture's temporary
        // folder is destroyed.
        ~Back() { std::filesystem::current_path(to); }
    } back{before};
    // Linux file systems commonly allow 255 bytes in a name. A helper file named by adding a
    // suffix would pass that: 252 plus four characters is already 256.
    for (size_t length : {249u, 252u, 255u})
    {
        SCOPED_TRACE(length);
        const std::string longPath = std::string(length - 4, 'z') + ".xml";
        // The bare root element is enough for the load to count as a settings file and record the
        // path.
        WriteFile(longPath, "<Zivra_Config/>");
        auto loaded = std::make_unique<ParSet>();
        ASSERT_EQ(SettingsFile::Load(longPath, *loaded), 0);
        ASSERT_EQ(std::string(loaded->settings_path), longPath);
        EXPECT_EQ(SettingsFile::Save(std::nullopt, true, *loaded), KVAPI_OK);
        auto again = std::make_unique<ParSet>();
        ASSERT_EQ(SettingsFile::Load(longPath, *again), 0);
        EXPECT_EQ(Text(again->panes[6].pane_type_name, 25), u"Vectorscope");
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // One file per length, so no helper file stayed behind.
    EXPECT_EQ(files, 3u);
}

// A save that cannot be done says so, and a link whose file does not exist yet stays a link.
TEST_F(SettingsFileTest, ASaveThatCannotBeDoneFails)
{
    // The folder does not exist, and the save is expected to fail, not to create it.
    EXPECT_NE(SettingsFile::Save(dir.File("missing/Zivra.xml"), true, *set), KVAPI_OK);
    EXPECT_NE(SettingsFile::Save(dir.File(std::string(300, 'n')), true, *set), KVAPI_OK);
    // A link that names itself can never be resolved, so following links has to end in an error
    // and not run on.
    ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
    EXPECT_NE(SettingsFile::Save(dir.File("loop"), true, *set), KVAPI_OK);
}

TEST_F(SettingsFileTest, ASaveThroughALinkToAFileNotYetMadeCreatesThatFile)
{
    std::filesystem::create_directory(dir.File("sub"));
    // A relative link target counts from the folder that holds the link, not from the working
    // folder, so both forms are tried.
    for (const std::string& to : {dir.File("sub/abs.xml"), std::string("sub/rel.xml")})
    {
        SCOPED_TRACE(to);
        const std::string link = dir.File("link.xml");
        ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        EXPECT_EQ(SettingsFile::Save(link, true, *set), KVAPI_OK);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        const std::string real = to[0] == '/' ? to : dir.File(to);
        auto loaded = std::make_unique<ParSet>();
        EXPECT_EQ(SettingsFile::Load(real, *loaded), 0);
        EXPECT_EQ(Text(loaded->panes[1].pane_type_name, 25), u"Video");
        // Removes the link and not its target; otherwise the symlink call of the next pass would
        // fail because the name exists.
        std::filesystem::remove(link);
    }
}

// A FIFO (or a device) as settings file is refused at once, never waited on.
TEST_F(SettingsFileTest, AFileThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    // Opening a FIFO for reading normally blocks until a writer appears, which nothing here
    // provides.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A child does the work, so that a hang shows as a failed test instead of a stuck suite.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // If a call hangs, the alarm signal ends the child after 30 seconds and WIFEXITED below is
        // false.
        alarm(30);
        auto own = std::make_unique<ParSet>();
        const int load = SettingsFile::Load(path, *own);
        const int save = SettingsFile::Save(path, true, *own);
        // The three conditions are folded into the exit code, since an expectation that fails in
        // the child would not reach the parent's test result.
        _exit(load == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED && own->settings_path[0] == 0 && save != KVAPI_OK ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st{};
    // lstat looks at the path itself, to show that the refused save did not swap the FIFO for a
    // regular file.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsFileTest, AMissingFileRecordsItsPathForTheDefaults)
{
    EXPECT_EQ(SettingsFile::Load(path, *set), tinyxml2::XML_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(set->settings_path), path);
    // No path is given, so the defaults reach the file only through the path that the failed load
    // recorded.
    SettingsFile::Save(std::nullopt, true, *set);
    auto loaded = std::make_unique<ParSet>();
    EXPECT_EQ(SettingsFile::Load(path, *loaded), 0);
    EXPECT_EQ(Text(loaded->panes[2].pane_type_name, 25), u"Audio Meter");
}

TEST_F(SettingsFileTest, AFileOfAnotherKindIsLeftAlone)
{
    // Well-formed XML with a familiar child element but a different root: the root alone decides
    // whether values are taken.
    const std::string other = "<Other><TAB_InputSelect/></Other>";
    set->opacity = 77;
    EXPECT_EQ(LoadText(other, *set), 0);
    EXPECT_EQ(set->opacity, 77);
    // The load's 0 does not mean the path was recorded; a save without a path must still leave
    // this file as it was.
    SettingsFile::Save(std::nullopt, false, *set);
    EXPECT_EQ(ReadFile(path), other);
}

TEST_F(SettingsFileTest, MissingOrOutlandishValues)
{
    // Preset to a nonzero value so that the 0 expected below proves a reset: once the root is
    // present, a missing section does not keep the old value.
    set->peak_meter_groups = 5;
    set->opacity = 77;
    ASSERT_EQ(LoadText("<Zivra_Config><TAB_InputSelect><MENU_OSD opacity=\"99999999999\" overlay=\"2147483647\"/>"
                       "<MENU_Audio channel_pair=\"-2147483648\"/></TAB_InputSelect>"
                       "<TAB_GRAPH_SETTINGS><MENU_GraphSettings intensity1=\"2147483647\"/></TAB_GRAPH_SETTINGS>"
                       "</Zivra_Config>",
                       *set),
              0);
    EXPECT_EQ(set->peak_meter_groups, 0); // no audio settings in the file
    // 99999999999 does not fit 32 bits and is held at the largest value, without wrapping.
    EXPECT_EQ(set->opacity, INT32_MAX);
    // Values at the very ends of the range must come through unchanged, so a conversion on load
    // may not overflow on them.
    EXPECT_EQ(set->overlay, INT32_MAX);
    EXPECT_EQ(set->channel_pair, INT32_MIN);
    EXPECT_EQ(set->intensity1, INT32_MAX);
    EXPECT_EQ(set->channels, 1); // no channel count in the file
    EXPECT_EQ(Text(set->panes[1].pane_type_name, 25), u"-");
}
} // namespace
