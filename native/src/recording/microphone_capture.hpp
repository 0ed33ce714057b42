#pragma once

#include <memory>
#include <optional>

#include "platform/audio_layer.hpp"
#include "recording/sample_buffer.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// The microphone as start_record chose it: the device (or none) and how to open it.
struct MicrophoneSource {
    std::optional<InputDevice> device;
    StreamConfig config;
    SampleFormat format = SampleFormat::f32;
};

// The microphone capture thread's body: opens the stream, lets its callback fill `samples`
// until `stop_requested` is set, releases the stream. A microphone that is missing, of a format
// that is not accepted, or that cannot be opened or started only leaves `samples` empty,
// without a message. Stream errors while it runs each write one "mic stream error: …" line
// to standard error.
void capture_microphone(AudioLayer& audio, MicrophoneSource source, SharedSampleBuffer samples,
    std::shared_ptr<const StopFlag> stop_requested) noexcept;

} // namespace mirvo
