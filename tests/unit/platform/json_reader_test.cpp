#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/json_reader.hpp"

namespace mirvo {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "")
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ReadJson, TakesNestingUpToTheLimitAndRefusesDeeper)
{
    EXPECT_EQ(read_json(nested(MAX_JSON_DEPTH, "1")).dump(), nested(MAX_JSON_DEPTH, "1"));
    EXPECT_TRUE(read_json(nested(MAX_JSON_DEPTH + 1)).is_discarded());
    EXPECT_TRUE(read_json("{\"a\":" + nested(100000) + "}").is_discarded());
    // Brackets in strings are text, and an unclosed string or stray closer does not fool the count.
    EXPECT_EQ(
        read_json("[\"" + std::string(1000, '[') + "\\\"\"]")[0].get<std::string>(), std::string(1000, '[') + "\"");
    EXPECT_TRUE(read_json("]]]]" + nested(MAX_JSON_DEPTH + 1)).is_discarded());
}

TEST(ReadJson, TextThatIsNotJsonIsDiscarded)
{
    for (const char* text : { "", "not json", "{\"a\":", "[1,2", "\"unclosed" })
        EXPECT_TRUE(read_json(text).is_discarded()) << text;
}

// The parser stops at a NUL as at the end of the text; a NUL anywhere makes the text no JSON.
TEST(ReadJson, TextHoldingANulIsDiscarded)
{
    using namespace std::string_view_literals;
    for (const auto text : { "{\"token\":\"x\"}\0garbage"sv, "{\"token\":\"x\"}\0"sv, "\0"sv, "[1,\0 2]"sv,
             "\"a\0b\""sv, "{\"token\":\"x\"} \0 {"sv })
        EXPECT_TRUE(read_json(text).is_discarded()) << text.size() << " bytes";
    EXPECT_EQ(read_json("{\"token\":\"x\\u0000\"}")["token"].get<std::string>(), std::string("x\0"sv))
        << "an escaped NUL inside a string is JSON";
}

} // namespace
} // namespace mirvo
