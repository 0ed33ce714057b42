#include "recording/system_sound_capture.hpp"

#include <cstdint>
#include <iostream>

#include "recording/sample_conversion.hpp"

namespace mirvo {

namespace {

void report_capture_failure() noexcept
{
    try {
        std::cerr << "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the recording goes on.
    }
}

} // namespace

void capture_system_sound(
    AudioLayer& audio, SharedSampleBuffer samples, std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    try {
        auto capture = audio.open_output_loopback([samples](std::span<const std::span<const float>> channels) {
            append_channel_average(*samples, channels);
        });
        if (!capture) {
            report_capture_failure();
            return;
        }
        // Asked before taking the buffer lock, which is held for nothing but the buffer.
        const std::uint32_t sample_rate = (*capture)->sample_rate();
        {
            std::lock_guard guard(samples->lock);
            samples->sample_rate = sample_rate;
        }
        if (!(*capture)->start()) {
            report_capture_failure();
            return; // the capture is released as it goes out of scope
        }
        stop_requested->wait();
        [[maybe_unused]] auto stopped = (*capture)->stop(); // released all the same
    } catch (...) {
        // A thread that fails ends like one that is done: what its buffer holds is used.
    }
}

} // namespace mirvo
