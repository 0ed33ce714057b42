/*
 * Checks which page file a path is served: the three known files come with their own content
 * types, and other paths get the entry page.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/page_files.hpp"

namespace mirvo {
namespace {

TEST(PageFilesTest, ServesTheThreeFilesWithTheirContentTypes)
{
    struct Case {
        const char* path;
        const char* content_type;
        // A piece of text the served content must contain, which tells the files apart without
        // comparing them whole.
        const char* marker;
    };
    for (const Case& file : { Case { "/index.html", "text/html; charset=utf-8", "<!DOCTYPE html>" },
             Case { "/main.js", "text/javascript; charset=utf-8", "window.mirvo" },
             Case { "/styles.css", "text/css; charset=utf-8", "{" } }) {
        const auto served = page_file_for_path(file.path);
        EXPECT_EQ(served.content_type, file.content_type) << file.path;
        EXPECT_NE(served.content.find(file.marker), std::string::npos) << file.path;
    }
}

TEST(PageFilesTest, AnyOtherPathYieldsTheEntryPage)
{
    const auto entry = page_file_for_path("/index.html");
    // Near misses count as unknown: "/MAIN.JS" differs from a served path only in letter case and
    // still gets the entry page.
    for (const char* path : { "/", "", "/nope.html", "/index.html/", "/MAIN.JS", "/../index.html" }) {
        const auto served = page_file_for_path(path);
        EXPECT_EQ(served.content, entry.content) << path;
        EXPECT_EQ(served.content_type, entry.content_type) << path;
    }
}

} // namespace
} // namespace mirvo
