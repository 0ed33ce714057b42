/*
 * Reads a string argument by its key and turns each mismatch into a refusal naming the key and the
 * command.
 */
#include "app/command_args.hpp"

namespace mirvo {

// Neither argument is copied: both must outlive this object.
CommandArgs::CommandArgs(const nlohmann::json& args, std::string_view command)
    : m_args(args)
    , m_command(command)
{
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const
{
    auto refuse = [&](std::string_view why) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(m_command)
            + "`: " + std::string(why));
    };
    // Checked first because `find` on a non-object returns `end()`, which would be reported as a
    // missing key.
    if (!m_args.is_object())
        return refuse("the arguments are not an object");
    const auto found = m_args.find(key);
    if (found == m_args.end())
        return refuse("missing required key " + std::string(key));
    if (!found->is_string())
        return refuse("invalid type: " + std::string(found->type_name()) + ", expected a string");
    return found->get<std::string>();
}

} // namespace mirvo
