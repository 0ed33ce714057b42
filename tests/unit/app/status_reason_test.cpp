/*
 * Checks that the phrase lookup gives the exact text for a sample of named status codes and
 * nullopt for numbers without a name.
 */
#include <optional>

#include <gtest/gtest.h>

#include "app/status_reason.hpp"

namespace mirvo {
namespace {

TEST(StatusReasonPhrase, NamesTheCodesOfTheTableAndNoOthers)
{
    EXPECT_EQ(status_reason_phrase(100), "Continue");
    EXPECT_EQ(status_reason_phrase(308), "Permanent Redirect");
    EXPECT_EQ(status_reason_phrase(413), "Payload Too Large");
    EXPECT_EQ(status_reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(status_reason_phrase(451), "Unavailable For Legal Reasons");
    EXPECT_EQ(status_reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(status_reason_phrase(511), "Network Authentication Required");
    // Gaps between named codes, such as 306 or 427, must give nullopt just like the outer edges 99
    // and 600.
    for (const int unnamed : { 0, 99, 104, 306, 420, 427, 430, 452, 509, 512, 599, 600, -1 })
        EXPECT_EQ(status_reason_phrase(unnamed), std::nullopt) << unnamed;
}

} // namespace
} // namespace mirvo
