#pragma once

#include <memory>
#include <optional>

#include "platform/audio_layer.hpp"
#include "recording/meeting_encoder.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// The microphone as start_record chose it: the device (or none) and how to open it.
struct MicrophoneSource {
    std::optional<InputDevice> device;
    StreamConfig config;
    SampleFormat format = SampleFormat::f32;
};

// The microphone capture thread's body: opens the stream, lets its callback hand every block to
// the encoder until `stop_requested` is set, releases the stream and ends the microphone track.
// A microphone that is missing, of a format that is not accepted, or that cannot be opened or
// started leaves the track empty, without a message. A stream error while it runs writes one
// "mic stream error: …" line to standard error and ends the stretch there: the track is silence
// from then on (kept in step by the clock); the recording goes on.
void capture_microphone(AudioLayer& audio, MicrophoneSource source, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<const StopFlag> stop_requested) noexcept;

} // namespace mirvo
