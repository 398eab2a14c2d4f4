/*
 * Checks the text built with and without an error result, and the cut of an overlong message.
 */
#include "engine/MxDemoExc.h"

#include <gtest/gtest.h>

namespace
{
TEST(MxDemoExc, TextNamesSourceLineMessageAndError)
{
    const MxDemoExc ok = FormatMxDemoExc(0, "MxZivra4K_Common", 88, "Failed to start the matrix");
    EXPECT_EQ(ok.Text(), "MxZivra4K_Common(88): Failed to start the matrix");
    EXPECT_EQ(ok.Result(), 0);

    const MxDemoExc failed = FormatMxDemoExc(KVAPI_E_IN_USE, "main", 321, "Failed register %s", "video callback function");
    EXPECT_EQ(failed.Text(), "main(321): Failed register video callback function (ERROR=KVAPI_E_IN_USE)");
    EXPECT_EQ(failed.Result(), KVAPI_E_IN_USE);

    // The prefix takes 9 characters, so 1,014 of the 2,000 fit into the 1,023 and the error part
    // is left out.
    const std::string longText(2000, 'x');
    const MxDemoExc cut = FormatMxDemoExc(KVAPI_E_IN_USE, "main", 1, "%s", longText.c_str());
    EXPECT_EQ(cut.Text().size(), kMxDemoExcMaxText);
    EXPECT_EQ(cut.Text().rfind("main(1): xxx", 0), 0u);
    EXPECT_STREQ(cut.what(), cut.Text().c_str());
}
} // namespace
