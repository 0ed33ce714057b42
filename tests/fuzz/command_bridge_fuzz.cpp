// The page's command calls as the bridge hands them to the program: a command name and argument
// text through the same handler and dispatch. Every call must be answered exactly once, with JSON
// text or one of the texts the page knows; nothing may be thrown across.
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
#include "fuzz/scripted_transport.hpp"
#include "startup/command_text.hpp"
#include "support/idle_platform.hpp"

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
    fuzz::Script unreachable { .send_fails = true, .body = {} };
    fuzz::ScriptedTransport transport { unreachable };
    TaskRuntime tasks { [this](std::function<void()> work) { main.post(std::move(work)); } };
    CommandDispatch dispatch { CommandContext { state, opener, audio, { "https://mirvo.test/api", "" }, transport },
        tasks };
    CommandHandler handler = command_text_handler(dispatch);
};

} // namespace

// Input: the command name, a line break, then the argument text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Program program;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const auto name = input.substr(0, line_end);
    const auto args = line_end == std::string_view::npos ? std::string_view("{}") : input.substr(line_end + 1);

    int answers = 0;
    std::optional<CommandAnswer> answer;
    program.handler(name, args, [&](CommandAnswer given) {
        ++answers;
        answer = std::move(given);
    });
    if (!answer)
        program.main.run_one();
    require(answers == 1);
    if (*answer)
        require(!nlohmann::json::parse(**answer, nullptr, false).is_discarded());
    else
        require(is_known_refusal(answer->error()));
    return 0;
}
