// The configuration file of the simulated hardware: what it describes, and the messages for files
// that are missing, do not parse or hold a value out of range.

#include "hw/SimKvaConfig.h"

#include <gtest/gtest.h>

#include <kvapi/KvCaps.h>

namespace {

// Gives the text a fixed file name, so that expected messages can start with setup.xml.
bool Parse(const std::string& text, std::vector<SimKvaFixture>& cards, std::string& error)
{
    return SimKvaParseConfig(text.data(), text.size(), "setup.xml", cards, error);
}

// One text covers both starting points: a default card with changes, and a card that has only what
// it states.
TEST(SimKvaConfig, DescribesSeveralCards)
{
    std::vector<SimKvaFixture> cards;
    std::string error;
    ASSERT_TRUE(Parse(R"(<kvsim>
  <kvacard default="1" type="2150" serial="2150000007" driverVersion="4.20.0" deviceInfo="3132">
    <port n="6" dir="input" caps="INPUT SDI HDSDI IP" ip="1" mac="02:00:00:00:00:06"/>
    <port n="1" dir="input" caps="INPUT SDI 12GSDI 2160P50" subports="4 5"/>
    <vpd section="2" keyword="ZZ" value="hi"/>
    <i2c port="1" address="0x52" size="16"/>
    <fault kind="heldElsewhere" port="2"/>
  </kvacard>
  <kvacard type="2101" legacyNameOnly="1"/>
</kvsim>)", cards, error)) << error;
    ASSERT_EQ(cards.size(), 2u);
    const SimKvaFixture& a = cards[0];
    EXPECT_EQ(a.m_TypeNumber, 2150);
    // Above 2147483647, so this holds only if the serial passes through as a 64-bit number.
    EXPECT_EQ(a.m_Serial, 2150000007);
    // The file gives three parts; the fourth is filled with 0.
    EXPECT_EQ(a.m_DriverVersion, (std::array<int, 4>{4, 20, 0, 0}));
    EXPECT_EQ(a.m_DeviceInfoLayout, 3132);
    // Port 6 is listed before port 1. The count must come from the highest number, not from the
    // two elements, and the default card must not bring more than six.
    ASSERT_EQ(a.m_Ports.size(), 6u);
    EXPECT_TRUE(a.m_Ports[0].m_Input);
    EXPECT_TRUE(a.m_Ports[5].m_Ip);
    EXPECT_TRUE(a.m_Ports[5].m_Caps.Has(KVAPI_CAP_IP));
    EXPECT_EQ(a.m_Ports[5].m_Mac[5], 6);
    // Linked ports stay 1-based, as written in the file.
    EXPECT_EQ(a.m_Ports[0].m_SubPorts, (std::vector<int>{4, 5}));
    EXPECT_TRUE(a.m_Ports[0].m_Caps.Has(KVAPI_CAP_12GSDI));
    // back() finds the item from the file because it is appended after those of the default card;
    // the same goes for the I2C device below.
    EXPECT_EQ(a.m_Vpd.back().m_Keyword, "ZZ");
    EXPECT_EQ(a.m_I2c.back().m_Address, 0x52);
    // This fault keeps its number unchanged, while the other kinds are stored one lower.
    EXPECT_EQ(a.m_HeldElsewhere, std::vector<int>{2});
    EXPECT_TRUE(cards[1].m_LegacyNameOnly);
    EXPECT_TRUE(cards[1].m_Ports.empty());
    // No serial is given, so it comes from the card's index: 2100000000 + 1.
    EXPECT_EQ(cards[1].m_Serial, 2100000001);

    // An empty root is a valid setup without cards. The list still holds the two cards from above,
    // so this also shows that it is replaced.
    ASSERT_TRUE(Parse("<kvsim/>", cards, error));
    EXPECT_TRUE(cards.empty());
}

TEST(SimKvaConfig, BadFilesNameFileLineAndField)
{
    // Line breaks in a text push the faulty element down, so the expected number shows that the
    // element's own line is reported. Some messages are given only up to the part that matters.
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"<kvsim>\n<kvacard type=\"0\"/></kvsim>", "setup.xml:2: type: out of range: 0"},
        {"<kvsim>\n\n<kvacard><port n=\"17\"/></kvacard></kvsim>", "setup.xml:3: n: out of range: 17"},
        {"<kvsim><kvacard>\n<port n=\"1\" caps=\"INPUT WARP\"/></kvacard></kvsim>",
         "setup.xml:2: caps: unknown capability \"WARP\""},
        {"<kvsim><kvacard driverVersion=\"4.x\"/></kvsim>", "setup.xml:1: driverVersion: not a version: \"4.x\""},
        {"<kvsim><kvacard deviceInfo=\"3102\"/></kvsim>", "setup.xml:1: deviceInfo: not one of"},
        {"<kvsim><kvacard><i2c address=\"0x51\"/></kvacard></kvsim>", "setup.xml:1: address: bit 0 must be clear"},
        {"<kvsim><kvacard>\n<gadget/></kvacard></kvsim>", "setup.xml:2: gadget: unknown element"},
        {"<kvsim><kvacard", "setup.xml:1: xml: "},
        {"<other/>", "setup.xml:1: kvsim: the root element must be <kvsim>"},
        {"<kvsim><kvacard>\n<port n=\"1\" subports=\"2 x\"/></kvacard></kvsim>", "setup.xml:2: subports: not a list of ports"},
        {"<kvsim><kvacard>\n<port n=\"1\" subports=\"3\"/><port n=\"2\"/></kvacard></kvsim>",
         "setup.xml:2: subports: port 3 cannot be linked here"},
    };
    for (const auto& r : rows) {
        // Starts with one card, so the check for an empty list proves that a failure clears it.
        std::vector<SimKvaFixture> cards(1);
        std::string error;
        EXPECT_FALSE(Parse(r.text, cards, error)) << r.text;
        // rfind with position 0 can match only at the start, which makes this a prefix comparison.
        EXPECT_EQ(error.rfind(r.message, 0), 0u) << error;
        EXPECT_TRUE(cards.empty());
    }
    std::vector<SimKvaFixture> cards;
    std::string error;
    EXPECT_FALSE(SimKvaReadConfig("/nonexistent/kvsim.xml", cards, error));
    EXPECT_EQ(error, "/nonexistent/kvsim.xml:0: file: cannot be read");
}

}  // namespace

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hw/SimHardware.h"
#include "signal/FrameSource.h"
#include "signal/KvsdiRecording.h"

namespace {

// What a program's start installs: a configuration that cannot be read installs no card at all.
TEST(SimKvaConfig, EnvironmentInstallsTheNamedSetupOrNothing)
{
    const std::string path = testing::TempDir() + "kvsim-config-test.xml";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<kvsim><kvacard default=\"1\"/><kvacard default=\"1\" type=\"2102\"/></kvsim>", f);
    // Closing writes out the buffered text, which must be on disk before the setup is read.
    std::fclose(f);
    ::setenv("KVAPI_SIM_CONFIG", path.c_str(), 1);
    SimHardware::InstallFromEnvironment();
    EXPECT_EQ(SimHardware::CardCount(), 2u);
    // Index 1 is the second card, the one whose type the file changes from the default.
    EXPECT_EQ(SimHardware::Card(1)->Card().Fixture().m_TypeNumber, 2102);
    ::setenv("KVAPI_SIM_CONFIG", (path + ".missing").c_str(), 1);
    SimHardware::InstallFromEnvironment();
    // Two cards were installed a moment ago, so 0 shows that the failed setup also takes the
    // earlier ones away.
    EXPECT_EQ(SimHardware::CardCount(), 0u);
    ::unsetenv("KVAPI_SIM_CONFIG");
    SimHardware::InstallFromEnvironment();
    // Without the variable one card is installed, which differs from the case of a variable naming
    // an unreadable file.
    EXPECT_EQ(SimHardware::CardCount(), 1u);
    std::remove(path.c_str());
    // The installed cards are shared by the whole process, so they are removed before another test
    // runs.
    SimHardware::RemoveAll();
}

}  // namespace

namespace {

// The first part reads a valid card and checks where numbers shift from 1-based to 0-based; the
// second runs through one-line setups that must fail.
TEST(SimKvaConfig, SourcesClockAndFrameFaults)
{
    std::vector<SimKvaFixture> cards;
    std::string error;
    ASSERT_TRUE(Parse(R"(<kvsim>
  <kvacard default="1">
    <clock mode="stepped" start="4294000000"/>
    <source std="2160P50" linkStd="1" ports="1 2 3 4" phase="1000" drift="-12.5"/>
    <source kind="loopback" output="5" ports="2"/>
    <fault kind="signalLoss" port="3"/>
    <fault kind="dmaError" port="1" count="2" status="0xE0000007"/>
    <fault kind="detectionFailure" port="2"/>
    <fault kind="signalLoss" port="4" atFrame="100"/>
    <fault kind="removal" atTime="540000000"/>
  </kvacard>
</kvsim>)", cards, error)) << error;
    ASSERT_EQ(cards.size(), 1u);
    const SimKvaFixture& f = cards[0];
    EXPECT_TRUE(f.m_SteppedClock);
    // Too large for a signed 32-bit int, so the start has to be kept in a wider type.
    EXPECT_EQ(f.m_ClockStart, 4294000000);
    ASSERT_EQ(f.m_Sources.size(), 2u);
    // The number behind KVAPI_VIDSTD_2160P50, found through its name.
    EXPECT_EQ(f.m_Sources[0].m_VidStd, 48);
    EXPECT_EQ(f.m_Sources[0].m_LinkStd, 1);
    EXPECT_EQ(f.m_Sources[0].m_Ports, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.m_Sources[0].m_Phase, 1000);
    EXPECT_DOUBLE_EQ(f.m_Sources[0].m_DriftPpm, -12.5);
    EXPECT_EQ(f.m_Sources[1].m_Kind, SimKvaSourceFixture::Kind::Loopback);
    // Output 5 in the file is index 4 here, shifted like the port lists.
    EXPECT_EQ(f.m_Sources[1].m_Output, 4);
    // Faults stay in file order, so the indexes below follow the elements above.
    ASSERT_EQ(f.m_FrameFaults.size(), 5u);
    EXPECT_EQ(f.m_FrameFaults[0].m_Kind, SimKvaFrameFault::Kind::SignalLoss);
    EXPECT_EQ(f.m_FrameFaults[0].m_Port, 2);
    EXPECT_EQ(f.m_FrameFaults[1].m_Count, 2);
    EXPECT_EQ(f.m_FrameFaults[1].m_Status, 0xE0000007u);
    EXPECT_EQ(f.m_FrameFaults[2].m_Kind, SimKvaFrameFault::Kind::DetectionFailure);
    EXPECT_EQ(f.m_FrameFaults[2].m_Port, 1);
    // Without atFrame the value stays -1. The file cannot state a negative frame, so -1 clearly
    // means not given.
    EXPECT_EQ(f.m_FrameFaults[2].m_AtFrame, -1);
    EXPECT_EQ(f.m_FrameFaults[3].m_Port, 3);
    EXPECT_EQ(f.m_FrameFaults[3].m_AtFrame, 100);
    // This removal names no port, which is allowed for this kind alone.
    EXPECT_EQ(f.m_FrameFaults[4].m_Kind, SimKvaFrameFault::Kind::Removal);
    EXPECT_EQ(f.m_FrameFaults[4].m_AtTime, 540000000);

    struct Bad {
        const char* xml;
        const char* message;
    };
    const Bad bad[] = {
        {R"(<kvsim><kvacard><source std="1081I50" ports="1"/></kvacard></kvsim>)", "setup.xml:1: std: unknown video standard \"1081I50\""},
        {R"(<kvsim><kvacard><source ports="1 x"/></kvacard></kvsim>)", "setup.xml:1: ports: not a port number: \"x\""},
        {R"(<kvsim><kvacard><source std="2160P50" ports="1"/></kvacard></kvsim>)", "setup.xml:1: linkStd: a 2160-line pattern needs 0, 1 (four 3G links) or 3 (one 12G link)"},
        {R"(<kvsim><kvacard><source std="2160P50" linkStd="2" ports="1"/></kvacard></kvsim>)", "setup.xml:1: linkStd: a 2160-line pattern needs 0, 1 (four 3G links) or 3 (one 12G link)"},
        {R"(<kvsim><kvacard><source std="2160P60" linkStd="3" ports="1"/></kvacard></kvsim>)", "setup.xml:1: std: the 2160-line pattern is made for 2160P50"},
        {R"(<kvsim><kvacard><source kind="tape" ports="1"/></kvacard></kvsim>)", "setup.xml:1: kind: not pattern, loopback or recording: \"tape\""},
        {R"(<kvsim><kvacard><source ports="1" drift="fast"/></kvacard></kvsim>)", "setup.xml:1: drift: not a drift in ppm within 1000: \"fast\""},
        {R"(<kvsim><kvacard><fault kind="meltdown" port="1"/></kvacard></kvsim>)", "setup.xml:1: kind: unknown fault \"meltdown\""},
        {R"(<kvsim><kvacard><fault kind="skew" port="0"/></kvacard></kvsim>)", "setup.xml:1: port: out of range: 0"},
        {R"(<kvsim><kvacard><fault kind="removal"/></kvacard></kvsim>)", "setup.xml:1: kind: a removal needs atFrame or atTime"},
        {R"(<kvsim><kvacard><fault kind="skew" port="1" atFrame="-3"/></kvacard></kvsim>)", "setup.xml:1: atFrame: out of range: -3"},
        {R"(<kvsim><kvacard><clock mode="warp"/></kvacard></kvsim>)", "setup.xml:1: mode: not real or stepped: \"warp\""},
    };
    // On the first pass cards still holds the card read above, so finding it empty shows that it
    // was cleared.
    for (const Bad& b : bad) {
        EXPECT_FALSE(Parse(b.xml, cards, error));
        EXPECT_EQ(error, b.message);
        EXPECT_TRUE(cards.empty());
    }
}

}  // namespace

namespace {

// A recording source names its file beside the configuration; the file is opened and checked when
// the configuration is read, so a bad one stops the setup there with the line and the reason.
TEST(SimKvaConfig, RecordingSourcesAreCheckedWhenRead)
{
    // The process id keeps runs that go on at the same time from sharing a folder.
    const std::string folder = testing::TempDir() + "kvsim-rec-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    KvsdiRecordingOptions o;
    o.vidStd = KVAPI_VIDSTD_625I50;
    o.frames = 2;
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(folder + "/bars.kvsdi", o, error)) << error;
    const std::string config = folder + "/setup.xml";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Truncating removes what the previous setup left.
    auto write = [&](const std::string& text) {
        std::ofstream(config, std::ios::trunc) << text;
    };
    write(R"(<kvsim><kvacard default="1">
  <source kind="recording" path="bars.kvsdi" ports="2 3" phase="500"/>
</kvacard></kvsim>)");
    std::vector<SimKvaFixture> cards;
    ASSERT_TRUE(SimKvaReadConfig(config, cards, error)) << error;
    ASSERT_EQ(cards[0].m_Sources.size(), 1u);
    // Refers into cards, so it must not be used after the next SimKvaReadConfig, which clears the
    // list.
    const SimKvaSourceFixture& s = cards[0].m_Sources[0];
    EXPECT_EQ(s.m_Kind, SimKvaSourceFixture::Kind::Recording);
    // The setup gives just "bars.kvsdi"; the folder in front comes from the path of the
    // configuration.
    EXPECT_EQ(s.m_Path, folder + "/bars.kvsdi");
    // The setup states no std, so this value can come only from the recording.
    EXPECT_EQ(s.m_VidStd, KVAPI_VIDSTD_625I50);
    EXPECT_EQ(s.m_Ports, (std::vector<int>{1, 2}));
    ASSERT_NE(s.m_Recording, nullptr);
    EXPECT_EQ(s.m_Recording->VidStd(), KVAPI_VIDSTD_625I50);

    // Cuts into the second of the two frames. The message below counts 2159990 bytes left over,
    // ten fewer than the 2160000 of a whole frame.
    std::filesystem::resize_file(folder + "/bars.kvsdi", std::filesystem::file_size(folder + "/bars.kvsdi") - 10);
    struct Bad {
        const char* xml;
        std::string message;
    };
    // The last row also gives std, which a recording refuses, but the file is opened first, so the
    // path error is the one reported. Its absolute path appears without the folder in front.
    const Bad bad[] = {
        {R"(<kvsim><kvacard><source kind="recording" ports="1"/></kvacard></kvsim>)", ":1: path: missing"},
        {R"(<kvsim><kvacard>
<source kind="recording" path="bars.kvsdi" ports="1"/></kvacard></kvsim>)",
         ":2: path: " + folder + "/bars.kvsdi: truncated: 2159990 bytes after the last whole frame"},
        {R"(<kvsim><kvacard><source kind="recording" path="none.kvsdi" ports="1"/></kvacard></kvsim>)",
         ":1: path: " + folder + "/none.kvsdi: cannot be opened"},
        {R"(<kvsim><kvacard><source kind="recording" path="/dev/null" std="1080I50" ports="1"/></kvacard></kvsim>)",
         ":1: path: /dev/null: not a regular file"},
    };
    for (const Bad& b : bad) {
        write(b.xml);
        EXPECT_FALSE(SimKvaReadConfig(config, cards, error));
        // The message starts with the full path of the configuration, followed by the line and
        // field from the table.
        EXPECT_EQ(error.rfind(config + b.message, 0), 0u) << error;
        EXPECT_TRUE(cards.empty());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
