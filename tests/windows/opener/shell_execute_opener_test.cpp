/*
 * Checks opens_as_web_address against a table of addresses, each paired with the expected answer.
 * The scheme may be in capitals and a port may follow the host, but nothing may stand before the
 * scheme. A quote, space or tab gets an otherwise good address refused.
 */
#include <gtest/gtest.h>

#include "platform/windows/shell_execute_opener.hpp"

namespace mirvo {
namespace {

// ShellExecuteW runs programs and opens files as readily as it opens addresses: only web
// addresses may reach it.
TEST(ShellExecuteOpenerTest, OnlyHttpAndHttpsAddressesWithAHostAreOpened)
{
    struct Case {
        const char* uri;
        bool opened;
    };
    for (const Case& c : {
             Case { "https://mirvo.ru/app", true },
             Case { "http://127.0.0.1:8443/app", true },
             Case { "HTTPS://MIRVO.RU", true },
             Case { "https://", false },
             Case { "https:///app", false },
             Case { "file:///C:/Windows/System32/calc.exe", false },
             Case { "C:\\Windows\\System32\\calc.exe", false },
             Case { "calc.exe", false },
             Case { "mailto:me@example.ru", false },
             Case { "javascript:alert(1)", false },
             Case { "ms-settings:", false },
             Case { "\\\\server\\share\\program.exe", false },
             Case { "https://mirvo.ru/app\" /c calc", false },
             Case { "https://mirvo.ru/\tapp", false },
             Case { " https://mirvo.ru/app", false },
             Case { "", false },
         }) {
        // EXPECT lets the loop go on after a mismatch, so the address is printed to tell which row
        // failed.
        EXPECT_EQ(opens_as_web_address(c.uri), c.opened) << c.uri;
    }
}

} // namespace
} // namespace mirvo
