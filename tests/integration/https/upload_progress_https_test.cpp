#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_dispatch.hpp"
#include "support/https_service_fixture.hpp"
#include "support/idle_platform.hpp"

namespace mirvo {
namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;

const std::string ANNA = "anna@example.ru";

// `upload_progress` while `send_kept` sends a kept meeting through the real client to a real
// local HTTPS server that reads the body slowly: the count comes from what the client hands to
// the connection.
class UploadProgressOverHttpsTest : public HttpsServiceTest {
protected:
    // A command called as the page calls it; a task's answer is waited for (30 s at most, then
    // the server is stopped, which ends every exchange, and the test fails).
    CommandResult call(std::string_view name)
    {
        auto answer = std::make_shared<std::promise<CommandResult>>();
        auto answered = answer->get_future();
        CommandDispatch dispatch(CommandContext { state, opener, audio, endpoint(), transport, sleep }, tasks);
        dispatch.dispatch(
            name, nlohmann::json::object(), [answer](CommandResult result) { answer->set_value(std::move(result)); });
        if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer within 30 s";
            server->stop();
        }
        return answered.get();
    }

    std::vector<RecordedRequest> uploaded() const
    {
        std::vector<RecordedRequest> found;
        for (auto& request : server->requests()) {
            if (request.target == "/api/meetings")
                found.push_back(std::move(request));
        }
        return found;
    }

    AppState state;
    test::IgnoringOpener opener;
    test::NoSoundAudioLayer audio;
    test::IgnoringSleepInhibitor sleep;
    TaskRuntime tasks { [](std::function<void()> work) { work(); } };
};

// The service reads the body slowly. What upload_progress answers never falls behind what the
// service has read, never goes back, passes through values between 0 and 100, is 100 while
// the answer is awaited, and null again after it.
TEST_F(UploadProgressOverHttpsTest, ProgressRisesFrom0To100WhileASlowServiceReadsTheBody)
{
    state.token.replace("token-1", ANNA);
    // Far more than a send buffer (at most 4 MiB here) ahead of the reader.
    constexpr std::size_t SAMPLES = 8'000'000;
    MeetingFile file(SAMPLES);
    ASSERT_TRUE(file.append(std::vector<std::int16_t>(SAMPLES, 1000)));
    file.write_header();
    state.kept.keep(ANNA, std::move(file));

    struct Seen {
        std::size_t read;
        nlohmann::json percent;
    };
    std::mutex seen_lock;
    std::vector<Seen> seen;
    nlohmann::json at_answer;
    server->read_slowly(
        { .bytes_per_read = 16384, .pause = std::chrono::milliseconds(1), .watch = [&](std::size_t read) {
             const auto percent = call("upload_progress");
             std::lock_guard guard(seen_lock);
             seen.push_back({ read, percent.value_or("refused") });
         } });
    server->set_script([&](const RecordedRequest&) {
        const auto percent = call("upload_progress").value_or("refused");
        {
            std::lock_guard guard(seen_lock);
            at_answer = percent;
        }
        return ScriptedAnswer::json(201, "Created", R"({"id":1})");
    });

    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":1})")));
    EXPECT_EQ(call("upload_progress"), CommandResult(nullptr));

    const auto requests = uploaded();
    ASSERT_EQ(requests.size(), 1u);
    const auto total = requests[0].body_size;
    std::lock_guard guard(seen_lock);
    EXPECT_EQ(at_answer, 100);
    ASSERT_GT(seen.size(), 2u);
    EXPECT_EQ(seen.front().read, 0u);
    EXPECT_EQ(seen.front().percent, 0) << "before the connection is up, nothing has gone";
    int previous = 0;
    bool between = false;
    for (const auto& at : seen) {
        ASSERT_TRUE(at.percent.is_number_integer()) << at.percent;
        const int percent = at.percent.get<int>();
        EXPECT_GE(percent, previous) << "at " << at.read;
        EXPECT_GE(percent, static_cast<int>(at.read * 100 / total)) << "at " << at.read;
        EXPECT_LE(percent, 100);
        between = between || (percent > 0 && percent < 100);
        previous = percent;
    }
    EXPECT_TRUE(between);
}

} // namespace
} // namespace mirvo
