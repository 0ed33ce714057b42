/*
 * Finds a command by name, binds its arguments, then runs the body here or on a task's thread and
 * hands the outcome to `answer`. Unknown names and wrong arguments are refused before a body runs
 * or a task starts. Binding itself happens on the caller's thread, outside `run_guarded`.
 */
#include "app/command_dispatch.hpp"

#include <exception>

#include "app/command_table.hpp"

namespace mirvo {

namespace {

// An exception never crosses the bridge or ends a task's thread: the page gets a text instead.
CommandResult run_guarded(const BoundCommand& body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        return std::unexpected(std::string("Внутренняя ошибка Mirvo: ") + error.what());
    }
}

} // namespace

CommandDispatch::CommandDispatch(CommandContext context, TaskRuntime& tasks)
    : m_context(std::move(context))
    , m_tasks(tasks)
{
}

void CommandDispatch::dispatch(std::string_view name, const nlohmann::json& args, Answer answer)
{
    const auto command = find_command(name);
    if (!command) {
        answer(std::unexpected("Command " + std::string(name) + " not found"));
        return;
    }
    auto bound = command->bind(m_context, args);
    if (!bound) {
        answer(std::unexpected(std::move(bound.error())));
        return;
    }
    // A task may outlast this call, so its body is moved into the closure instead of being
    // referred to.
    if (command->runs == Runs::on_main_thread)
        answer(run_guarded(*bound));
    else
        m_tasks.run<CommandResult>([body = std::move(*bound)] { return run_guarded(body); }, std::move(answer));
}

} // namespace mirvo
