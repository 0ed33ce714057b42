#include "recording/system_sound_capture.hpp"

#include <iostream>
#include <string>

#include "recording/track_end.hpp"

namespace mirvo {

namespace {

// One write per line, so that lines from two threads do not interleave.
void report(std::string_view text, std::string_view detail = {}) noexcept
{
    try {
        std::cerr << std::string(text) + std::string(detail) + "\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the recording goes on.
    }
}

void report_capture_failure() noexcept
{
    report("не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)");
}

} // namespace

void capture_system_sound(
    AudioLayer& audio, std::shared_ptr<MeetingEncoder> encoder, std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    const TrackEnd end(*encoder, &MeetingEncoder::end_system_sound);
    try {
        auto capture = audio.open_output_loopback(
            [encoder](std::span<const std::span<const float>> channels) { encoder->add_system_sound(channels); },
            [encoder](std::string_view description) {
                report("system sound stream error: ", description);
                encoder->end_system_sound_stretch();
            });
        if (!capture) {
            report_capture_failure();
            return;
        }
        // Before the start: the capture delivers nothing until then.
        encoder->begin_system_sound((*capture)->sample_rate());
        if (!(*capture)->start()) {
            report_capture_failure();
            return; // the capture is released as it goes out of scope
        }
        stop_requested->wait();
        [[maybe_unused]] auto stopped = (*capture)->stop(); // released all the same
    } catch (...) {
        // A thread that fails ends like one that is done: what its track holds is used.
    }
}

} // namespace mirvo
