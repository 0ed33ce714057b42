#pragma once

#include <expected>
#include <memory>
#include <string>

#include <windows.h>

#include "platform/c_handle.hpp"
#include "platform/rgba_image.hpp"
#include "platform/shell.hpp"

namespace mirvo {

// What the window tells the shell that owns it.
class WindowEvents {
public:
    virtual void on_client_resized(RECT client) = 0;
    virtual void on_focused() = 0;
    // The user asks to close the window; true when the shell answers it itself, and the window stays.
    virtual bool on_close_requested() = 0;
    // The user closed the window; it is gone.
    virtual void on_closed() = 0;

protected:
    ~WindowEvents() = default;
};

// The program's one top-level window, made hidden: the system's frame, title and icon around a
// client area of the size it is given in logical pixels, which it keeps when it moves to a display
// of another scale; with a border that does not resize it unless it is made resizable.
class ShellWindow {
    struct Made {
        explicit Made() = default;
    };

public:
    static std::expected<std::unique_ptr<ShellWindow>, std::string> create(
        const std::string& class_name, const WindowSpec& spec, const RgbaImage& icon, WindowEvents& events);
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;
    // Destroys the window without telling the events: the shell is ending it.
    ~ShellWindow();

    HWND handle() const { return m_window; }
    RECT client_area() const;
    void show_and_focus() const;

    // Made by create() alone.
    ShellWindow(Made, const WindowSpec& spec, WindowEvents& events);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    SIZE outer_size(UINT dpi) const;

    int m_width;
    int m_height;
    bool m_resizable;
    WindowEvents& m_events;
    CHandle<HICON__, DestroyIcon> m_icon;
    HWND m_window = nullptr;
};

} // namespace mirvo
