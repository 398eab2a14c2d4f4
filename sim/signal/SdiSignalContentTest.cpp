/*
 * Runs the list parser over a table of accepted and rejected lists, then checks the two fixed
 * contents.
 */
#include <gtest/gtest.h>

#include <string>

#include "signal/SdiSignalContent.h"

TEST(SdiSignalContent, ParsesListsOfKinds)
{
    struct Case
    {
        const char* list;
        bool ok;
        bool captions;
        const char* unknown;
    };
    // The entry with blanks around its names also shows that a later "none" does not clear
    // captions.
    const Case cases[] = {
        {"", true, false, ""},          {"none", true, false, ""},       {"all", true, true, ""},
        {"captions", true, true, ""},   {" captions , none", true, true, ""},
        {"captions,nosuch", false, false, "nosuch"}, {"nosuch", false, false, "nosuch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        SdiSignalContent content;
        std::string unknown;
        EXPECT_EQ(ParseSdiSignalContent(c.list, content, &unknown), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(content.captions, c.captions);
        }
        // For accepted lists this must still be empty, since the parser writes it only on failure.
        EXPECT_EQ(unknown, c.unknown);
    }
    EXPECT_TRUE(SdiSignalContent::Card().captions);
    EXPECT_EQ(SdiSignalContent::None(), SdiSignalContent{});
}
