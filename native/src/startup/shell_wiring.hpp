#pragma once

#include "platform/shell.hpp"

namespace mirvo {

class CommandDispatch;
class Opener;
class TrayIconFactory;

// The window shell as this program fills it: the built-in window and icon, the stored page,
// the tray with its menu, and the page's commands routed, as the bridge read them, to
// `dispatch`. What it is given must outlive the shell.
ShellConfig shell_config(CommandDispatch& dispatch, TrayIconFactory& tray, Opener& opener);

} // namespace mirvo
