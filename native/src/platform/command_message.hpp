#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json_reader.hpp"
#include "platform/shell.hpp"

namespace mirvo {

// The bridge's messages, the same for every window shell. The page posts one JSON text per
// call, {"command": name, "args": {…}}, and receives one JSON text per answer, {"ok": true,
// "value": result} or {"ok": false, "error": text}: a result or an error text is always data,
// never script source, and a rejection reaches the page as the plain text. Where the web view
// carries messages without pairing an answer with its call (WebView2), the page's bridge adds an
// "id" to the call, and its answer carries that id back.

struct CommandCall {
    std::string name;
    nlohmann::json args; // an empty object when the call carries none
    nlohmann::json id; // null when the call carries none
};

// The call in the page's message, read once; "Malformed command call" for a message that is not
// a JSON object with a string "command".
inline std::expected<CommandCall, std::string> read_command_call(std::string_view message)
{
    auto call = read_json(message);
    const auto command = call.find("command"); // end() for anything but an object
    if (command == call.end() || !command->is_string())
        return std::unexpected("Malformed command call");
    CommandCall read { command->get<std::string>(), nlohmann::json::object(), nullptr };
    if (const auto args = call.find("args"); args != call.end())
        read.args = std::move(*args);
    if (const auto id = call.find("id"); id != call.end())
        read.id = std::move(*id);
    return read;
}

inline std::string answer_message(CommandAnswer answer, nlohmann::json id = nullptr)
{
    nlohmann::json envelope = answer ? nlohmann::json { { "ok", true }, { "value", std::move(*answer) } }
                                     : nlohmann::json { { "ok", false }, { "error", std::move(answer.error()) } };
    if (!id.is_null())
        envelope["id"] = std::move(id);
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace mirvo
