/*
 * Exercises the layer checker at two levels: whole-tree scans through CheckTree and the rule
 * functions MayInclude and LayerOfPath by themselves. The scan tests write a few source files into
 * a fresh temporary directory, scan it and compare the violations found; the directory is deleted
 * after each test. The last test scans the real source tree at KV_SOURCE_ROOT, so a forbidden
 * include anywhere CheckTree looks fails this suite.
 */
#include "LayerCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SmallTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kv_layercheck_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Root = pattern;
    }
    void TearDown() override { fs::remove_all(m_Root); }

    void Write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((m_Root / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // CheckTree reads it.
        std::ofstream(m_Root / rel) << text;
    }

    fs::path m_Root;
};

// Three kinds of include must pass: one into a lower layer, one in angle brackets and one of a
// header beside the including file.
TEST_F(SmallTree, DownwardIncludesPass)
{
    Write("sdk/core/Low.h", "#pragma once\n");
    Write("sdk/frame/High.cpp", "#include \"core/Low.h\"\n#include <kvapi/KvapiResult.h>\n#include \"High.h\"\n");
    Write("sdk/frame/High.h", "#pragma once\n#include \"core/Low.h\"\n");
    EXPECT_TRUE(LayerCheck::CheckTree(m_Root).empty());
}

TEST_F(SmallTree, PlantedUpwardIncludeIsNamed)
{
    Write("sdk/frame/High.h", "#pragma once\n");
    Write("sdk/core/Low.cpp", "// a low file\n#include <vector>\n#include \"frame/High.h\"\n");
    const auto v = LayerCheck::CheckTree(m_Root);
    // ASSERT stops the test here on a wrong count, because the lines below index v[0].
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ("sdk/core/Low.cpp", v[0].file);
    EXPECT_EQ(3, v[0].line);
    EXPECT_EQ("sdk/core", v[0].fromLayer);
    EXPECT_EQ("sdk/frame", v[0].toLayer);
    EXPECT_EQ("sdk/core/Low.cpp:3: sdk/core includes \"frame/High.h\" of sdk/frame", v[0].ToString());
}

TEST(LayerRules, Table)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Several pairs appear in both directions: matrix may include frame but not the reverse, while
    // frame and pixel, like apps and sim, may not include each other at all.
    const Case cases[] = {
        {"sdk/core", "sdk/include", true},   {"sdk/core", "sdk/os", false},
        {"sdk/os", "sdk/core", true},        {"sdk/video", "sdk/os", true},
        {"sdk/frame", "sdk/video", true},    {"sdk/frame", "sdk/pixel", false},
        {"sdk/pixel", "sdk/frame", false},   {"sdk/device", "sdk/frame", false},
        {"sdk/matrix", "sdk/frame", true},   {"sdk/frame", "sdk/matrix", false},
        {"sdk/matrix", "sdk/channel", true}, {"sdk/channel", "sdk/matrix", false},
        {"sdk/startup", "sdk/mod", true},    {"sdk/include", "sdk/core", false},
        {"sdk/core", "apps", false},         {"sdk/device", "sim", false},
        {"apps", "sdk/matrix", true},        {"apps", "sim", false},
        {"sim", "sdk/startup", true},        {"sim", "apps", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.allowed, LayerCheck::MayInclude(c.from, c.to)) << c.from << " -> " << c.to;
    // Under sdk the layer is the first two path components, apps is a layer by itself, and a path
    // outside the layers gives an empty string.
    EXPECT_EQ("sdk/os", LayerCheck::LayerOfPath("sdk/os/posix/XpThreadPosix.cpp"));
    EXPECT_EQ("sdk/include", LayerCheck::LayerOfPath("sdk/include/kvapi/KvVidStd.h"));
    EXPECT_EQ("apps", LayerCheck::LayerOfPath("apps/api/ZivraApi.cpp"));
    EXPECT_EQ("", LayerCheck::LayerOfPath("tests/os/XpPeer.cpp"));
}

TEST(LayerCheckTree, TheProjectKeepsItsLayers)
{
    std::vector<std::string> errors;
    const auto v = LayerCheck::CheckTree(KV_SOURCE_ROOT, &errors);
    // Read errors are checked separately, since an empty violation list proves nothing about files
    // that could not be read.
    EXPECT_TRUE(errors.empty());
    for (const auto& e : v)
        ADD_FAILURE() << e.ToString();
}

} // namespace
