#include <gtest/gtest.h>

#include <string>

#include "app/page_files.hpp"
#include "app/stored_files.hpp"

namespace mirvo {
namespace {

// Builds that store the page with Brotli.
TEST(StoredPageTest, StoredFilesAreCompressed)
{
    const auto plain = page_file_for_path("/main.js").content;
    const auto stored = stored::page_main_js();
    EXPECT_LT(stored.size(), plain.size());
    const std::string stored_text(stored.begin(), stored.end());
    EXPECT_EQ(stored_text.find("window.mirvo"), std::string::npos);
}

} // namespace
} // namespace mirvo
