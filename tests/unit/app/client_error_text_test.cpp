/*
 * Checks the text given for four kinds of HTTP failure: sending and redirect name the address in
 * brackets, while builder and decoding leave it out, although every case is handed the same
 * address.
 */
#include <gtest/gtest.h>

#include "app/client_error_text.hpp"

namespace mirvo {
namespace {

TEST(ClientErrorText, DescribesEachKindInItsOwnWords)
{
    const std::string address = "https://mirvo.ru/api/auth/login";
    const struct {
        HttpFailureKind kind;
        std::string text;
    } cases[] = {
        { HttpFailureKind::builder, "builder error" },
        { HttpFailureKind::sending, "error sending request for url (https://mirvo.ru/api/auth/login)" },
        { HttpFailureKind::redirect, "error following redirect for url (https://mirvo.ru/api/auth/login)" },
        { HttpFailureKind::decoding, "error decoding response body" },
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(client_error_text({ kind, address }), text);
}

} // namespace
} // namespace mirvo
