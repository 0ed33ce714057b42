#include <gtest/gtest.h>

#include <span>
#include <string>

#include "app/page_files.hpp"
#include "app/stored_files.hpp"

namespace mirvo {
namespace {

// Builds that store the page as it is: the served file is the stored bytes, every one of them,
// a NUL-free text whose end is the stored end (no terminator counted in).
TEST(StoredPageTest, StoredFilesAreServedAsTheyAre)
{
    struct Case {
        const char* path;
        std::span<const unsigned char> (*stored)();
    };
    for (const Case& file : { Case { "/index.html", stored::page_index_html },
             Case { "/main.js", stored::page_main_js }, Case { "/styles.css", stored::page_styles_css } }) {
        const auto stored = file.stored();
        const auto served = page_file_for_path(file.path).content;
        EXPECT_EQ(served, std::string(stored.begin(), stored.end())) << file.path;
        EXPECT_EQ(served.find('\0'), std::string::npos) << file.path;
        EXPECT_FALSE(served.empty()) << file.path;
    }
}

} // namespace
} // namespace mirvo
