// Watches one window from the X server's side for a while and tells how it is redrawn: how many
// frames reached the screen, the gaps between them, and how many pixels each frame changed.
//   frame_probe WINDOW_ID SECONDS
// Prints "frames N", "gap_ms MEDIAN P90", "pixels MEDIAN MAX" (the area a frame drew, summed over
// its rectangles) and "bounds X Y W H" (the box around everything drawn). Drawing requests that
// follow one another within a few milliseconds count as one frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto SAME_FRAME = std::chrono::milliseconds(4);

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct Frame {
    Clock::time_point started;
    long pixels = 0;
};

template<typename T> T percentile(std::vector<T> values, double share)
{
    if (values.empty())
        return T {};
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame_probe WINDOW_ID SECONDS\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto watch = std::chrono::duration<double>(std::atof(argv[2]));
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    int damage_events = 0;
    int damage_errors = 0;
    if (!display || !XDamageQueryExtension(display.get(), &damage_events, &damage_errors)) {
        std::fprintf(stderr, "frame_probe: no X display with the DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Damage damage = XDamageCreate(display.get(), window, XDamageReportRawRectangles);
    XSync(display.get(), False);

    std::vector<Frame> frames;
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
    Clock::time_point last_event;
    const auto started = Clock::now();
    while (Clock::now() - started < watch) {
        if (!XPending(display.get())) {
            pollfd ready { ConnectionNumber(display.get()), POLLIN, 0 };
            poll(&ready, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display.get(), &event);
        if (event.type != damage_events + XDamageNotify)
            continue;
        const auto now = Clock::now();
        if (frames.empty() || now - last_event > SAME_FRAME)
            frames.push_back({ now });
        last_event = now;
        const auto& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
        frames.back().pixels += static_cast<long>(area.width) * area.height;
        min_x = std::min<int>(min_x, area.x);
        min_y = std::min<int>(min_y, area.y);
        max_x = std::max<int>(max_x, area.x + area.width);
        max_y = std::max<int>(max_y, area.y + area.height);
    }
    XDamageDestroy(display.get(), damage);

    std::vector<double> gaps;
    std::vector<long> pixels;
    for (size_t i = 0; i < frames.size(); ++i) {
        pixels.push_back(frames[i].pixels);
        if (i > 0)
            gaps.push_back(
                std::chrono::duration<double, std::milli>(frames[i].started - frames[i - 1].started).count());
    }
    std::printf("frames %zu\n", frames.size());
    std::printf("gap_ms %.1f %.1f\n", percentile(gaps, 0.5), percentile(gaps, 0.9));
    std::printf("pixels %ld %ld\n", percentile(pixels, 0.5), percentile(pixels, 1.0));
    if (max_x >= 0)
        std::printf("bounds %d %d %d %d\n", min_x, min_y, max_x - min_x, max_y - min_y);
    else
        std::printf("bounds 0 0 0 0\n");
    return 0;
}
