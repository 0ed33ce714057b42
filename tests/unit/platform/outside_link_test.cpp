#include <gtest/gtest.h>

#include "platform/outside_link.hpp"

namespace mirvo {
namespace {

TEST(OpensOutside, OnlyWebMailAndPhoneLinksLeaveForTheSystem)
{
    for (const char* uri :
        { "https://mirvo.example/help", "http://example.com", "mailto:help@mirvo.example", "tel:+74950000000" })
        EXPECT_TRUE(opens_outside(uri)) << uri;
    // The page's own addresses, local files, script and data never reach the system's programs;
    // nor does a scheme that only begins like one of the four.
    for (const char* uri : { "", "mirvo://localhost/index.html", "file:///etc/passwd", "javascript:alert(1)",
             "data:text/html,hi", "about:blank", "httpx://example.com", "https", "telnet://example.com" })
        EXPECT_FALSE(opens_outside(uri)) << uri;
}

} // namespace
} // namespace mirvo
