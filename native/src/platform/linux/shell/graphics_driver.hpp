#pragma once

namespace mirvo {

// The window process draws nothing with GL: the page is drawn in software by the web process,
// and GTK paints the window with cairo. Yet GTK and WebKit would each open the graphics driver
// here as they start, and with Mesa that maps LLVM, about 20 MB of this process's memory and a
// good part of its start. This keeps GTK's GL off (unless the user set GDK_GL) and lets EGL settle
// on no vendor for this process; WebKit then draws here without it. The web process, which needs
// the driver, is started later with the environment as it was, and loads it as before.
// Call before GTK starts, while the process has one thread: it changes the environment.
void leave_graphics_driver_to_web_process();

} // namespace mirvo
