#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "app/command_result.hpp"
#include "app/task_runtime.hpp"

namespace mirvo {

// Routes a command call from the page to its body. Names are compared exactly; an unknown
// name is refused with "Command {name} not found". Main-thread commands answer before
// `dispatch` returns; tasks answer later, from the main loop.
class CommandDispatch {
public:
    using Answer = std::function<void(CommandResult)>;

    CommandDispatch(CommandContext context, TaskRuntime& tasks);

    void dispatch(std::string_view name, const nlohmann::json& args, Answer answer);

private:
    CommandContext m_context;
    TaskRuntime& m_tasks;
};

} // namespace mirvo
