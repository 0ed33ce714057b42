#pragma once

#include "platform/shell.hpp"

namespace mirvo {

class CommandDispatch;
class Opener;
class QuitGuard;
class TrayIconFactory;

// The window shell as this program fills it: the built-in window and icon, the stored page,
// the tray with its menu, and the page's commands routed, as the bridge read them, to
// `dispatch`; the tray's "quit" and the window's close both go through `quit`. What it is given
// must outlive the shell.
ShellConfig shell_config(CommandDispatch& dispatch, TrayIconFactory& tray, Opener& opener, QuitGuard& quit);

} // namespace mirvo
