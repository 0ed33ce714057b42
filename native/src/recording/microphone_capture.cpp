#include "recording/microphone_capture.hpp"

#include <iostream>
#include <string>

#include "recording/sample_conversion.hpp"
#include "recording/track_end.hpp"

namespace mirvo {

namespace {

void report_stream_error(std::string_view description) noexcept
{
    try {
        // One write per line, so that lines from two threads do not interleave.
        std::cerr << "mic stream error: " + std::string(description) + "\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the recording goes on.
    }
}

} // namespace

void capture_microphone(AudioLayer& audio, MicrophoneSource source, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    const TrackEnd end(*encoder, &MeetingEncoder::end_microphone);
    try {
        if (!source.device || !is_accepted_format(source.format))
            return;
        encoder->begin_microphone(source.format, source.config);
        auto stream = audio.open_input_stream(
            *source.device, source.config, source.format,
            [encoder](std::span<const std::byte> block) { encoder->add_microphone(block); },
            [encoder](std::string_view description) {
                report_stream_error(description);
                encoder->end_microphone_stretch();
            });
        if (!stream)
            return;
        if (!(*stream)->start())
            return; // the stream is released as it goes out of scope
        stop_requested->wait();
    } catch (...) {
        // A thread that fails ends like one that is done: what its track holds is used.
    }
}

} // namespace mirvo
