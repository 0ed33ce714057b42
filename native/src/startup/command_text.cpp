/*
 * Carries command calls between JSON text and the dispatch. Text that does not parse is answered
 * at once with an error and never reaches the dispatch.
 */
#include "startup/command_text.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_dispatch.hpp"
#include "platform/json_reader.hpp"

namespace mirvo {

CommandHandler command_text_handler(CommandDispatch& dispatch)
{
    return [&dispatch](std::string_view name, std::string_view args_json, std::function<void(CommandAnswer)> answer) {
        const auto args = read_json(args_json);
        if (args.is_discarded()) {
            answer(std::unexpected("Malformed command call"));
            return;
        }
        // The callback owns `answer`, so it can still reply after this call returns. Invalid UTF-8
        // in a result is replaced, where dump would by default throw.
        dispatch.dispatch(name, args, [answer = std::move(answer)](CommandResult result) {
            if (!result)
                answer(std::unexpected(std::move(result.error())));
            else
                answer(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    };
}

} // namespace mirvo
