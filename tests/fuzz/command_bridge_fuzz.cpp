// The page's command calls as the bridge takes them: the page's message read once, the call
// dispatched, the answer written back. Every call must be answered exactly once, with an answer
// the page's script can read: a result, or one of the texts the page knows; nothing may be thrown
// across.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_dispatch.hpp"
#include "platform/command_message.hpp"
#include "support/idle_platform.hpp"
#include "support/scripted_transport.hpp"

namespace {

using namespace mirvo;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Answers of tasks arrive here from their threads, as the main loop would receive them.
class MainQueue {
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard guard(m_lock);
            m_work.push(std::move(work));
        }
        m_posted.notify_one();
    }

    void run_one()
    {
        std::unique_lock guard(m_lock);
        m_posted.wait(guard, [this] { return !m_work.empty(); });
        auto work = std::move(m_work.front());
        m_work.pop();
        guard.unlock();
        work();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::queue<std::function<void()>> m_work;
};

bool is_known_refusal(std::string_view text)
{
    static const std::string_view exact[] = {
        "Malformed command call",
        "Запись уже идёт",
        "Запись не идёт",
        "Сначала войдите в аккаунт",
        "Запись слишком короткая",
        "Не удалось начать запись — попробуйте ещё раз",
        "Нет связи с Mirvo: error sending request for url (https://mirvo.test/api/auth/login)",
    };
    for (const auto known : exact) {
        if (text == known)
            return true;
    }
    return (text.starts_with("Command ") && text.ends_with(" not found")) || text.starts_with("invalid args `");
}

struct Program {
    MainQueue main;
    AppState state;
    test::IgnoringOpener opener;
    test::NoSoundAudioLayer audio;
    test::IgnoringSleepInhibitor sleep;
    test::Script unreachable { .send_fails = true, .body = {} };
    test::ScriptedTransport transport { unreachable };
    TaskRuntime tasks { [this](std::function<void()> work) { main.post(std::move(work)); } };
    CommandDispatch dispatch {
        CommandContext { state, opener, audio, { "https://mirvo.test/api", "" }, transport, sleep }, tasks
    };
};

// The answer as the page's script reads it: {"ok": true, "value": …} or {"ok": false, "error": text}.
void require_readable(const std::string& message)
{
    const auto answer = nlohmann::json::parse(message, nullptr, false);
    require(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean());
    if (answer["ok"].get<bool>())
        require(answer.size() == 2 && answer.contains("value"));
    else
        require(answer.size() == 2 && answer.contains("error") && answer["error"].is_string()
            && is_known_refusal(answer["error"].get<std::string>()));
}

} // namespace

// Input: the page's message, as its script posts it: {"command": name, "args": {…}}.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Program program;
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    const auto call = read_command_call(message);
    // A message holding a NUL is no JSON, whatever comes before the NUL.
    require(!call || message.find('\0') == std::string_view::npos);
    if (!call) {
        require_readable(answer_message(std::unexpected(call.error())));
        return 0;
    }
    int answers = 0;
    std::optional<std::string> answer;
    program.dispatch.dispatch(call->name, call->args, [&](CommandAnswer given) {
        ++answers;
        answer = answer_message(std::move(given));
    });
    if (!answer)
        program.main.run_one();
    require(answers == 1);
    require_readable(*answer);
    return 0;
}
