#pragma once

#include <memory>
#include <optional>

#include "platform/audio_layer.hpp"
#include "recording/hearing_check.hpp"
#include "recording/meeting_encoder.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// The microphone as start_record chose it: the device (or none) and how to open it.
struct MicrophoneSource {
    std::optional<InputDevice> device;
    StreamConfig config;
    SampleFormat format = SampleFormat::f32;
};

// The default input device as it is now (none when it only echoes an output), and how to open
// it: with its default configuration, or the defaults when it has none.
MicrophoneSource current_microphone(AudioLayer& audio);

// The microphone capture thread's body: opens the stream, lets its callback hand every block to
// the encoder until `stop_requested` is set, releases the stream and ends the microphone track.
// A microphone that is missing, of a format that is not accepted, or that cannot be opened or
// started leaves the track silent, without a message. While the recording runs the track
// follows the default input device: when another device becomes the default, the track moves
// to it (a new stretch at its rate and channels); a default that only echoes an output is none.
// A stream error (the device went away, or the sound server did) writes one "mic stream error:
// …" line to standard error and ends the stretch there; the track is silence (kept in step by
// the clock) until a stream opens again on the then-default, which writes one "mic stream back:
// …" line. The recording goes on meanwhile. `hearing` learns whether the track has a stream and
// when its blocks bring sound.
void capture_microphone(AudioLayer& audio, MicrophoneSource source, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<HearingCheck> hearing, std::shared_ptr<const StopFlag> stop_requested) noexcept;

} // namespace mirvo
