/*
 * Shows a task dialog with two buttons of its own and turns the id that comes back into a yes or
 * no. Any result but the go button, a failed call included, counts as staying.
 */
#include "platform/windows/shell/question_dialog.hpp"

#include <commctrl.h>

#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

// Clear of the system's ids, such as IDCANCEL (2), which comes back when the dialog is closed.
constexpr int STAY = 100;
constexpr int GO = 101;

} // namespace

bool ask_in_task_dialog(HWND owner, const std::wstring& title, const ShellQuestion& question, HWND& open)
{
    const std::wstring text = wide_text(question.text);
    const std::wstring stay = wide_text(question.stay_button);
    const std::wstring go = wide_text(question.go_button);
    const TASKDIALOG_BUTTON buttons[] = { { GO, go.c_str() }, { STAY, stay.c_str() } };
    TASKDIALOGCONFIG dialog {};
    dialog.cbSize = sizeof(dialog);
    dialog.hwndParent = owner;
    dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    dialog.pszWindowTitle = title.c_str();
    dialog.pszMainIcon = TD_WARNING_ICON;
    dialog.pszContent = text.c_str();
    dialog.cButtons = 2;
    dialog.pButtons = buttons;
    dialog.nDefaultButton = STAY;
    // Captures nothing, so that it converts to a plain function pointer; the address of `open`
    // travels through lpCallbackData instead.
    dialog.pfCallback = [](HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR open) -> HRESULT {
        if (notification == TDN_CREATED)
            *reinterpret_cast<HWND*>(open) = window;
        return S_OK;
    };
    dialog.lpCallbackData = reinterpret_cast<LONG_PTR>(&open);
    int chosen = STAY;
    const bool go_on = SUCCEEDED(TaskDialogIndirect(&dialog, &chosen, nullptr, nullptr)) && chosen == GO;
    open = nullptr;
    return go_on;
}

} // namespace mirvo
