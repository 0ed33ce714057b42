/*
 * Sends commands by name with JSON arguments through the dispatch and checks the answers, the
 * state behind them and the refusals of bad names or arguments. The fixture's tests set `state`
 * directly, then read it back through commands, and look at the opener's notes to see what was
 * opened. The last two tests use TaskRuntime by itself, starting tasks that hang or end at once
 * and waiting a limited time for the answers.
 */
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_dispatch.hpp"
#include "app/command_table.hpp"
#include "platform/http_client.hpp"
#include "platform/opener.hpp"
#include "support/idle_platform.hpp"

namespace mirvo {
namespace {

// Notes each address instead of opening it, so a test can show that a refused one never got this
// far. The text is copied because a string_view does not keep it alive.
class RecordingOpener final : public Opener {
public:
    void open(std::string_view uri) override { opened.emplace_back(uri); }
    std::vector<std::string> opened;
};

// The state commands reach no network.
class NoNetwork final : public HttpTransport {
public:
    // Fails each time, so a command that did turn to the network would get an error and no
    // connection.
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view) override
    {
        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
    }
};

// The four state commands and the bridge's own refusals, through the real dispatch.
class CommandDispatchTest : public ::testing::Test {
protected:
    // Returns the answer of a command that must answer before dispatch returns, since the callback
    // writes to a local variable. Without an answer the expectation fails and an error result
    // stands in, so the empty optional is never read.
    CommandResult call(std::string_view name, nlohmann::json args = nlohmann::json::object())
    {
        std::optional<CommandResult> answer;
        dispatch.dispatch(name, args, [&](CommandResult result) { answer = std::move(result); });
        EXPECT_TRUE(answer.has_value()) << name << " runs on the main thread and answers at once";
        return answer.value_or(std::unexpected("no answer"));
    }

    // The dispatch is built from the members above it, so they are declared first and are
    // destroyed after it.
    AppState state;
    RecordingOpener opener;
    test::NoSoundAudioLayer audio;
    test::IgnoringSleepInhibitor sleep;
    NoNetwork network;
    // Runs the work it is handed at once, on whichever thread hands it over; there is no main loop
    // here to post to.
    TaskRuntime tasks { [](std::function<void()> work) { work(); } };
    CommandDispatch dispatch { CommandContext { state, opener, audio, {}, network, sleep }, tasks };
};

TEST_F(CommandDispatchTest, FreshStateIsSignedOutAndIdle)
{
    EXPECT_EQ(call("is_logged_in"), nlohmann::json(false));
    EXPECT_EQ(call("is_recording"), nlohmann::json(false));
}

TEST_F(CommandDispatchTest, LogoutEmptiesTheTokenAndCanBeRepeated)
{
    state.token.replace("abc");
    EXPECT_EQ(call("is_logged_in"), nlohmann::json(true));
    // The second round logs out with the token already empty and must answer the same.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call("logout"), nlohmann::json(nullptr));
        EXPECT_EQ(call("is_logged_in"), nlohmann::json(false));
    }
}

TEST_F(CommandDispatchTest, IsRecordingReadsTheSlot)
{
    state.recording.starting = true;
    EXPECT_EQ(call("is_recording"), nlohmann::json(true));
    // The flag is cleared before a running recording is put in, so each of the two is shown to
    // count without the other.
    state.recording.starting = false;
    state.recording.running.emplace();
    EXPECT_EQ(call("is_recording"), nlohmann::json(true));
}

// Opening the sound devices may wait on a slow sound server: never on the main thread.
TEST_F(CommandDispatchTest, StartRecordRunsAsATask)
{
    // Looks the command up in the table instead of calling it, because call() demands an immediate
    // answer.
    const auto command = find_command("start_record");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->runs, Runs::as_task);
}

TEST_F(CommandDispatchTest, UnknownNamesAreRefusedByTheBridge)
{
    // Names must match exactly, letter case included. The empty name is refused in the same words,
    // which leaves two spaces in a row in the text.
    for (const char* name : { "is_logged_out", "Is_logged_in", "IS_RECORDING", "" })
        EXPECT_EQ(call(name), CommandResult(std::unexpected("Command " + std::string(name) + " not found")));
}

TEST_F(CommandDispatchTest, ArgumentsAreTakenByKeyAndType)
{
    // Three different refusals: the key is absent, its value has the wrong type, or the arguments
    // are not an object at all, as with an empty array.
    EXPECT_EQ(call("open_url", nlohmann::json::object()).error(),
        "invalid args `url` for command `open_url`: missing required key url");
    EXPECT_EQ(call("open_url", { { "url", 5 } }).error(),
        "invalid args `url` for command `open_url`: invalid type: number, expected a string");
    EXPECT_EQ(call("open_url", nlohmann::json::array()).error(),
        "invalid args `url` for command `open_url`: the arguments are not an object");
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(CommandDispatchTest, OpenUrlOpensOnlyWebAddressesAndAlwaysAnswersNull)
{
    // Paths, other schemes, web addresses without a host and one with a line break in it. They are
    // answered with null just as an opened address is, so only the opener's list tells them apart.
    const std::vector<std::string> ignored = { "", "/etc/passwd", "file:///etc/passwd", "calc.exe",
        "javascript:alert(1)", "https://", "http:///x", "https://mirvo.ru/app\nrm -rf" };
    for (const auto& url : ignored)
        EXPECT_EQ(call("open_url", { { "url", url } }), nlohmann::json(nullptr)) << url;
    EXPECT_TRUE(opener.opened.empty());

    EXPECT_EQ(call("open_url", { { "url", "https://mirvo.ru/app" } }), nlohmann::json(nullptr));
    EXPECT_EQ(call("open_url", { { "url", "http://example.org/" } }), nlohmann::json(nullptr));
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "https://mirvo.ru/app", "http://example.org/" }));
}

TEST(TaskRuntimeTest, AHungTaskDoesNotHoldUpLaterOnes)
{
    std::promise<void> release_first;
    std::promise<int> second_answer;
    TaskRuntime tasks([](std::function<void()> work) { work(); });

    // A shared_future can be copied into the task, which then holds the shared state itself and
    // does not refer to this function's variables.
    auto released = release_first.get_future().share();
    tasks.run<int>(
        [released] {
            // Blocks until the end of the test, so the second task can answer in time only if it
            // does not wait for this one.
            released.wait();
            return 1;
        },
        [](int) {});
    tasks.run<int>([] { return 2; }, [&](int value) { second_answer.set_value(value); });

    auto answer = second_answer.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2);
    release_first.set_value();
}

// Many tasks that end at once, each started while others are ending: every one runs and answers.
// A thread library that reuses an ended thread's record too early loses answers here.
TEST(TaskRuntimeTest, ShortTasksStartedWhileOthersEndAllAnswer)
{
    constexpr int TASKS = 400;
    // Shared with the tasks: one that never answers must not outlive what it writes to.
    struct Answers {
        std::mutex lock;
        std::condition_variable arrived;
        int count = 0;
    };
    auto answers = std::make_shared<Answers>();
    TaskRuntime tasks([](std::function<void()> answer) { answer(); });

    for (int task = 0; task < TASKS; ++task) {
        tasks.run<int>([task] { return task; },
            [answers](int) {
                {
                    std::lock_guard guard(answers->lock);
                    // Counted under the lock that the waiting test holds while it checks, so no
                    // arrival slips in between its check and its sleep.
                    ++answers->count;
                }
                answers->arrived.notify_all();
            });
    }

    std::unique_lock guard(answers->lock);
    // The condition is checked before the first wait, so answers that all came earlier are not
    // missed. The lock is held again when the wait ends, which lets the message read the count.
    EXPECT_TRUE(answers->arrived.wait_for(guard, std::chrono::seconds(60), [&] { return answers->count == TASKS; }))
        << answers->count << " of " << TASKS << " tasks answered";
}

} // namespace
} // namespace mirvo
