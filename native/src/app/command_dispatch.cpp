#include "app/command_dispatch.hpp"

#include "app/command_table.hpp"

namespace mirvo {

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
    if (command->runs == Runs::on_main_thread)
        answer((*bound)());
    else
        m_tasks.run<CommandResult>(std::move(*bound), std::move(answer));
}

}  // namespace mirvo
