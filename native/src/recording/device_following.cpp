#include "recording/device_following.hpp"

#include <memory>

namespace mirvo {

namespace {

// What the device watch's callback tells the capture thread: flags only, set without waiting.
struct WatchNews {
    std::atomic<bool> default_changed { false };
    std::atomic<bool> server_lost { false };
};

std::unique_ptr<DeviceWatch> watch(AudioLayer& audio, WatchNews& news, DeviceEvent followed)
{
    news.server_lost = false;
    auto made = audio.watch_devices([&news, followed](DeviceEvent event) {
        if (event == DeviceEvent::server_lost)
            news.server_lost = true;
        else if (event == followed)
            news.default_changed = true;
    });
    return made ? std::move(*made) : nullptr;
}

} // namespace

void follow_devices(AudioLayer& audio, const StopFlag& stop_requested, FollowedSource& source, DeviceEvent followed)
{
    using Clock = std::chrono::steady_clock;
    WatchNews news;
    // The watch first: a change made while the stream opens is not missed.
    auto device_watch = watch(audio, news, followed);
    if (!source.is_open())
        source.open();
    bool lost = false; // the track lost its stream and has not had one since
    auto next_retry = Clock::now() + REOPEN_INTERVAL;
    while (!stop_requested.wait_for(FOLLOW_LOOK_INTERVAL)) {
        const bool retry_due = Clock::now() >= next_retry;
        if (retry_due)
            next_retry = Clock::now() + REOPEN_INTERVAL;
        if (news.server_lost.exchange(false))
            device_watch.reset();
        // Without a watch (the sound server is away) nothing would tell the track it is back.
        const bool watching = device_watch != nullptr;
        if (!watching && retry_due)
            device_watch = watch(audio, news, followed);

        bool try_open = false;
        if (source.stream_lost.exchange(false)) {
            source.release();
            lost = true;
            try_open = true;
        }
        if (news.default_changed.exchange(false) && (!source.is_open() || source.default_moved())) {
            source.release();
            try_open = true;
        }
        if (source.is_open())
            continue;
        if (!try_open && !(retry_due && (lost || !watching)))
            continue;
        // Released: whatever the old stream reported is past.
        source.stream_lost = false;
        if (source.open() && lost) {
            source.report_back();
            lost = false;
        }
    }
    source.release();
}

} // namespace mirvo
