#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "app/command_result.hpp"

namespace mirvo {

enum class Runs { on_main_thread, as_task };

// A command body with its arguments already taken.
using BoundCommand = std::function<CommandResult()>;

struct Command {
    std::string_view name;
    Runs runs;
    // Takes the arguments (or refuses them with the bridge's "invalid args" text) and binds
    // them to the body, which runs only if the arguments were right.
    std::expected<BoundCommand, std::string> (*bind)(CommandContext& context, const nlohmann::json& args);
};

std::optional<Command> find_command(std::string_view name);

} // namespace mirvo
