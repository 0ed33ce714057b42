/*
 * Checks both directions of the text exchanged with the page: reading a command call and writing
 * its answer. read_command_call turns a JSON object into a name, arguments and an id, or gives one
 * fixed error text for whatever it cannot accept. answer_message wraps a value or an error in an
 * envelope and can put the call's id beside it, so that a caller can pair answers with calls.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/command_message.hpp"

namespace mirvo {
namespace {

using namespace std::string_view_literals;

TEST(ReadCommandCall, TakesTheNameAndTheArgumentsAsTheyAre)
{
    // Missing arguments become an empty object, while an explicit null stays null and an array
    // stays an array. The name keeps its case, and the order of the keys does not matter.
    const struct {
        std::string_view message;
        std::string name;
        nlohmann::json args;
    } cases[] = {
        { R"({"command":"login","args":{"email":"a@b.ru","password":"x"}})", "login",
            { { "email", "a@b.ru" }, { "password", "x" } } },
        { R"({"command":"logout"})", "logout", nlohmann::json::object() },
        { R"({"args":[1],"command":"open_url"})", "open_url", nlohmann::json::array({ 1 }) },
        { R"({"command":"is_logged_in","args":null})", "is_logged_in", nullptr },
        { R"({"command":"Login","args":{}})", "Login", nlohmann::json::object() },
    };
    for (const auto& [message, name, args] : cases) {
        const auto call = read_command_call(message);
        ASSERT_TRUE(call) << message;
        EXPECT_EQ(call->name, name) << message;
        EXPECT_EQ(call->args, args) << message;
    }
}

TEST(ReadCommandCall, AnythingButAnObjectWithATextCommandIsMalformed)
{
    // The arrays alone are exactly at the limit; the object around them adds one more level, which
    // makes the message too deep.
    const std::string deep = R"({"command":"open_url","args":)" + std::string(MAX_JSON_DEPTH, '[')
        + std::string(MAX_JSON_DEPTH, ']') + "}";
    // The sv suffix keeps the NUL and the text after it in the view. As a plain C string that
    // message would end at the NUL and read as a valid call.
    for (const auto message : { ""sv, "not json"sv, R"({"command":"login","args":{"email":)"sv, R"(["login"])"sv,
             R"({"args":{}})"sv, R"({"command":5})"sv, R"({"command":null})"sv,
             "{\"command\":\"is_logged_in\"}\0garbage"sv, std::string_view(deep) }) {
        const auto call = read_command_call(message);
        // Prints the size, not the text, since one message holds a NUL and another is very long.
        ASSERT_FALSE(call) << message.size() << " bytes";
        EXPECT_EQ(call.error(), "Malformed command call");
    }
}

// A bridge whose answers come back unpaired numbers its calls; the id goes back as it came.
TEST(ReadCommandCall, TakesTheCallsIdAsItIs)
{
    // A call without an id reads as a null id. Text, numbers and whole objects pass through
    // unchanged.
    const struct {
        std::string_view message;
        nlohmann::json id;
    } cases[] = {
        { R"({"command":"logout"})", nullptr },
        { R"({"id":"k3f.12","command":"logout"})", "k3f.12" },
        { R"({"command":"logout","args":{},"id":7})", 7 },
        { R"({"command":"logout","id":{"nested":["</script>"]}})", { { "nested", { "</script>" } } } },
    };
    for (const auto& [message, id] : cases) {
        const auto call = read_command_call(message);
        ASSERT_TRUE(call) << message;
        EXPECT_EQ(call->id, id) << message;
        EXPECT_EQ(call->name, "logout") << message;
    }
}

// What the page's script reads, byte for byte.
TEST(AnswerMessage, WrapsAResultOrAnErrorText)
{
    // nlohmann::json keeps object keys sorted, so the expected text has "error" before "ok" and
    // "id" before "title", whatever order they were given in.
    EXPECT_EQ(answer_message(nullptr), R"({"ok":true,"value":null})");
    EXPECT_EQ(answer_message(true), R"({"ok":true,"value":true})");
    EXPECT_EQ(answer_message(nlohmann::json::parse(R"({"title":"Запись","id":7})")),
        R"({"ok":true,"value":{"id":7,"title":"Запись"}})");
    EXPECT_EQ(answer_message(std::unexpected("Запись не идёт")), R"({"error":"Запись не идёт","ok":false})");
    EXPECT_EQ(answer_message(std::unexpected("a \"quoted\"\n</script>")),
        R"({"error":"a \"quoted\"\n</script>","ok":false})");
}

TEST(AnswerMessage, CarriesTheCallsIdBackBesideTheEnvelope)
{
    // By the same sorting the id lands before "ok" but after "error".
    EXPECT_EQ(answer_message(true, "k3f.12"), R"({"id":"k3f.12","ok":true,"value":true})");
    EXPECT_EQ(answer_message(std::unexpected("Запись не идёт"), 7), R"({"error":"Запись не идёт","id":7,"ok":false})");
    // A result that names an id of its own keeps it inside its value.
    EXPECT_EQ(answer_message(nlohmann::json { { "id", 1 } }, 2), R"({"id":2,"ok":true,"value":{"id":1}})");
}

} // namespace
} // namespace mirvo
