#pragma once

#include "platform/shell.hpp"

namespace mirvo {

class CommandDispatch;

// The page's command calls as the shell carries them, JSON text in and out, routed to
// `dispatch`, which must outlive the handler. Arguments that are not JSON, or nested too deep
// to handle safely, are refused as a malformed call.
CommandHandler command_text_handler(CommandDispatch& dispatch);

} // namespace mirvo
