#pragma once

#include <memory>

#include "platform/audio_layer.hpp"
#include "recording/sample_buffer.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// The system-sound capture thread's body: captures what the default output plays, averaged
// to mono, into `samples` (whose sample_rate becomes the output's own) until `stop_requested`
// is set. A capture that cannot be created or started writes one line to standard error and
// leaves `samples` empty; the recording goes on without it.
void capture_system_sound(
    AudioLayer& audio, SharedSampleBuffer samples, std::shared_ptr<const StopFlag> stop_requested) noexcept;

} // namespace mirvo
