// Starts a program and reports, in milliseconds from its exec, when its first top-level window
// is mapped and when that window first shows more than one colour: the moment its page has
// painted. Seen from the X server, so that any program is measured the same way.
//   window_probe PROGRAM [ARGS...]
// Prints "pid N", "window 0xID", "mapped MS" and "painted MS" as they happen, then stays until
// the program ends and exits with its status. After 60 s without a paint it prints "timeout",
// ends the program and fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto WATCHDOG = std::chrono::seconds(60);

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// A window can go away between an event and the request that follows it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool shows_more_than_one_colour(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    std::unique_ptr<XImage, ImageDestroy> image(
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image.get(), 0, 0);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            if (XGetPixel(image.get(), x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    // A virtual display that has just announced itself may not take connections yet.
    std::unique_ptr<Display, DisplayClose> display;
    for (int attempt = 0; attempt < 50 && !display; ++attempt) {
        display.reset(XOpenDisplay(nullptr));
        if (!display)
            usleep(100000);
    }
    int damage_events = 0;
    int damage_errors = 0;
    if (!display || !XDamageQueryExtension(display.get(), &damage_events, &damage_errors)) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "window_probe: no X display with the DAMAGE extension at %s\n", name ? name : "(unset)");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Window root = DefaultRootWindow(display.get());
    XSelectInput(display.get(), root, SubstructureNotifyMask);
    XSync(display.get(), False);
    const int connection = ConnectionNumber(display.get());
    fcntl(connection, F_SETFD, FD_CLOEXEC);

    const auto started = Clock::now();
    const pid_t program = fork();
    if (program == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::printf("pid %d\n", program);
    std::fflush(stdout);
    const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };

    Window window = 0;
    Damage damage = 0;
    bool painted = false;
    while (!painted) {
        int status = 0;
        if (waitpid(program, &status, WNOHANG) == program) {
            std::printf("ended\n");
            return 1;
        }
        if (Clock::now() - started > WATCHDOG) {
            std::printf("timeout\n");
            std::fflush(stdout);
            kill(program, SIGTERM);
            waitpid(program, &status, 0);
            return 1;
        }
        if (!XPending(display.get())) {
            pollfd ready { connection, POLLIN, 0 };
            poll(&ready, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display.get(), &event);
        if (event.type == MapNotify && !window && event.xmap.event == root && !event.xmap.override_redirect) {
            window = event.xmap.window;
            std::printf("window 0x%lx\nmapped %.1f\n", window, since_start());
            std::fflush(stdout);
            damage = XDamageCreate(display.get(), window, XDamageReportNonEmpty);
            painted = shows_more_than_one_colour(display.get(), window);
        } else if (event.type == damage_events + XDamageNotify) {
            XDamageSubtract(display.get(), damage, None, None);
            painted = shows_more_than_one_colour(display.get(), window);
        }
    }
    std::printf("painted %.1f\n", since_start());
    std::fflush(stdout);
    XDamageDestroy(display.get(), damage);
    display.reset();

    int status = 0;
    waitpid(program, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
