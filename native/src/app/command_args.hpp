#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirvo {

// Takes a command's arguments by key. A missing key or a value of another type is the
// bridge's refusal "invalid args `{key}` for command `{command}`: {why}"; the body never runs.
class CommandArgs {
public:
    CommandArgs(const nlohmann::json& args, std::string_view command);

    std::expected<std::string, std::string> text(std::string_view key) const;

private:
    const nlohmann::json& m_args;
    std::string_view m_command;
};

} // namespace mirvo
