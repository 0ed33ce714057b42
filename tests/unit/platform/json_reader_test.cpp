#include <string>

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

} // namespace
} // namespace mirvo
