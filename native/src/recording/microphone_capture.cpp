#include "recording/microphone_capture.hpp"

#include <iostream>
#include <string>

#include "recording/sample_conversion.hpp"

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

void capture_microphone(AudioLayer& audio, MicrophoneSource source, SharedSampleBuffer samples,
    std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    try {
        if (!source.device)
            return;
        auto on_data = microphone_callback_for(source.format, samples);
        if (!on_data)
            return;
        auto stream = audio.open_input_stream(
            *source.device, source.config, source.format, std::move(*on_data), report_stream_error);
        if (!stream)
            return;
        if (!(*stream)->start())
            return; // the stream is released as it goes out of scope
        stop_requested->wait();
    } catch (...) {
        // A thread that fails ends like one that is done: what its buffer holds is used.
    }
}

} // namespace mirvo
