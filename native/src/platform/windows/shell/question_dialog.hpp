#pragma once

#include <string>

#include <windows.h>

#include "platform/window_shell.hpp"

namespace mirvo {

// The question before something would be lost: a task dialog over `owner`, its stay button the
// default. Runs its own message loop, so the main thread's work goes on meanwhile; `open` holds
// the dialog's window while it is shown. Closing the dialog chooses to stay.
bool ask_in_task_dialog(HWND owner, const std::wstring& title, const ShellQuestion& question, HWND& open);

} // namespace mirvo
