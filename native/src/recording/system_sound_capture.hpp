#pragma once

#include <memory>

#include "platform/audio_layer.hpp"
#include "recording/hearing_check.hpp"
#include "recording/meeting_encoder.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// The system-sound capture thread's body: captures what the default output plays and hands
// every block to the encoder, at the output's own rate, until `stop_requested` is set; then
// releases the capture and ends the system track. A capture that cannot be created or started
// (there is no output, or the system refuses) writes one line to standard error and leaves the
// track silent. While the recording runs the track follows the default output: when another
// device becomes the default, the capture moves to it (a new stretch at its rate). A capture
// lost while it runs writes one "system sound stream error: …" line and ends the stretch there;
// the track is silence until a capture opens again on the then-default output, which writes one
// "system sound stream back" line. Either way the recording goes on with the microphone.
// `hearing` learns whether the track has a capture and when its blocks bring sound.
void capture_system_sound(AudioLayer& audio, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<HearingCheck> hearing, std::shared_ptr<const StopFlag> stop_requested) noexcept;

} // namespace mirvo
