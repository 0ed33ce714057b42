#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/command_dispatch.hpp"
#include "support/idle_platform.hpp"
#include "support/scripted_transport.hpp"

namespace mirvo {
namespace {

using test::Script;
using test::SentRequest;

// The test thread plays the main thread: tasks post their answers here and it runs them.
class MainThreadQueue {
public:
    // Notifies under the lock: once the test thread has taken the work, it may end the queue.
    void post(std::function<void()> work)
    {
        std::lock_guard guard(m_lock);
        m_work.push_back(std::move(work));
        m_posted.notify_all();
    }

    // Runs what was posted until `done` holds, or gives up after the limit.
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock guard(m_lock);
            if (!m_posted.wait_until(guard, deadline, [&] { return !m_work.empty(); }))
                return false;
            auto work = std::move(m_work.front());
            m_work.pop_front();
            guard.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_work;
};

// `login` through the real dispatch and task runtime, as the page calls it, over a scripted
// service.
class LoginCommandTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A login still waiting ends once the service lets it; its answer must reach this queue
        // before the state it uses goes away.
        release_the_answer();
        EXPECT_TRUE(main_thread.run_until([&] { return pending == 0; }));
    }

    // The service takes the request and gives no answer until release_the_answer(); then the
    // connection closes without one.
    void answer_only_when_released()
    {
        transport.answer_with([this](const SentRequest&) {
            arrived.set_value();
            released.wait();
            return Script { .send_fails = true, .body = {} };
        });
    }

    void release_the_answer()
    {
        if (!released_once) {
            released_once = true;
            release.set_value();
        }
    }

    // Calls a command; the answer lands in `answer` whenever it comes.
    void call(std::string_view name, nlohmann::json args, std::optional<CommandResult>& answer)
    {
        ++pending;
        dispatch->dispatch(name, args, [&](CommandResult result) {
            answer = std::move(result);
            --pending;
        });
    }

    CommandResult call_at_once(std::string_view name)
    {
        std::optional<CommandResult> answer;
        call(name, nlohmann::json::object(), answer);
        EXPECT_TRUE(answer) << name << " answers before the dispatch returns";
        return answer.value_or(std::unexpected("no answer"));
    }

    AppState state;
    test::IgnoringOpener opener;
    test::NoSoundAudioLayer audio;
    test::IgnoringSleepInhibitor sleep;
    test::ScriptedTransport transport { Script {} };
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool released_once = false;
    MainThreadQueue main_thread;
    int pending = 0;
    TaskRuntime tasks { [this](std::function<void()> work) { main_thread.post(std::move(work)); } };
    std::optional<CommandDispatch> dispatch { std::in_place,
        CommandContext { state, opener, audio, { "https://mirvo.test/api", "" }, transport, sleep }, tasks };
};

TEST_F(LoginCommandTest, SignsInAsATaskAndAnswersNull)
{
    transport.answer_with(Script { .status = 200, .body = R"({"token":"abc"})" });
    std::optional<CommandResult> answer;
    call("login", { { "email", "user@mirvo.ru" }, { "password", "secret" } }, answer);
    EXPECT_FALSE(answer) << "a task answers later, from the main loop";
    ASSERT_TRUE(main_thread.run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, CommandResult(nullptr));
    EXPECT_EQ(call_at_once("is_logged_in"), CommandResult(true));
}

TEST_F(LoginCommandTest, MissingOrMistypedArgumentsAreRefusedByTheBridge)
{
    state.token.replace("old");
    const struct {
        nlohmann::json args;
        std::string refusal;
    } cases[] = {
        { { { "email", "user@mirvo.ru" } },
            "invalid args `password` for command `login`: missing required key password" },
        { { { "email", "user@mirvo.ru" }, { "password", 42 } },
            "invalid args `password` for command `login`: invalid type: number, expected a string" },
        { { { "password", "secret" } }, "invalid args `email` for command `login`: missing required key email" },
    };
    for (const auto& [args, refusal] : cases) {
        std::optional<CommandResult> answer;
        call("login", args, answer);
        ASSERT_TRUE(answer) << "refused at once: " << args.dump();
        EXPECT_EQ(*answer, CommandResult(std::unexpected(refusal)));
    }
    EXPECT_EQ(state.token.signed_in().token, "old");
    EXPECT_EQ(transport.clients(), 0u);
}

TEST_F(LoginCommandTest, IsLoggedInAnswersFromTheOldTokenWhileALoginWaits)
{
    answer_only_when_released();
    state.token.replace("old");
    std::optional<CommandResult> login_answer;
    call("login", { { "email", "user@mirvo.ru" }, { "password", "secret" } }, login_answer);
    ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    EXPECT_EQ(call_at_once("is_logged_in"), CommandResult(true));
    EXPECT_EQ(call_at_once("logout"), CommandResult(nullptr));
    EXPECT_EQ(call_at_once("is_logged_in"), CommandResult(false));
    EXPECT_FALSE(main_thread.run_until([&] { return login_answer.has_value(); }, std::chrono::seconds(1)))
        << "the service does not answer, and no time-out ends the wait";

    // The connection closes without an answer: the login fails and changes nothing.
    release_the_answer();
    ASSERT_TRUE(main_thread.run_until([&] { return login_answer.has_value(); }));
    EXPECT_EQ(*login_answer,
        CommandResult(
            std::unexpected("Нет связи с Mirvo: error sending request for url (https://mirvo.test/api/auth/login)")));
    EXPECT_FALSE(state.token.is_set());
}

} // namespace
} // namespace mirvo
