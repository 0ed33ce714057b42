#include <string>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"

namespace mirvo {
namespace {

TEST(WideText, TextSurvivesTheWayThereAndBack)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        { "", L"" },
        { "mirvo.example", L"mirvo.example" },
        { "Запись встречи", L"Запись встречи" },
        { "\U0001F3A4", L"\U0001F3A4" }, // outside the BMP: a surrogate pair in UTF-16
        { std::string("a\0b", 3), std::wstring(L"a\0b", 3) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wide_text(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(utf8_text(c.wide), c.utf8) << c.utf8;
    }
}

TEST(WideText, WhatIsNotValidBecomesTheReplacementCharacter)
{
    EXPECT_EQ(wide_text("a\377b"), L"a\uFFFDb"); // a byte no UTF-8 text holds
    EXPECT_EQ(wide_text("a\320"), L"a\uFFFD"); // a sequence cut short
    const std::wstring unpaired { L'a', wchar_t(0xD800), L'b' };
    EXPECT_EQ(utf8_text(unpaired), "a\uFFFDb");
}

} // namespace
} // namespace mirvo
