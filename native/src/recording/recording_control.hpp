#pragma once

#include <expected>
#include <functional>
#include <string>
#include <thread>

#include "platform/audio_layer.hpp"
#include "recording/captured_audio.hpp"
#include "recording/recording_slot.hpp"

namespace mirvo {

// Creates one capture thread running `body`; throws std::system_error when the system cannot.
using ThreadLauncher = std::function<std::thread(std::function<void()> body)>;

std::thread launch_thread(std::function<void()> body);

// Starts a recording: the microphone (the default input device at its default configuration)
// and the system sound, each on a capture thread of its own. Holds the slot lock throughout.
// Fails with "Запись уже идёт" while a recording runs, leaving it untouched. A source that
// cannot be captured does not fail the start; only a capture thread that cannot be created does,
// and then nothing is left running.
std::expected<void, std::string> start_record(
    RecordingSlot& slot, AudioLayer& audio, const ThreadLauncher& launch = launch_thread);

// Ends the running recording and hands over what both sources captured; fails with
// "Запись не идёт" when none runs. Blocks until both capture threads have ended.
// `while_slot_locked` runs after the sound was taken out and before the slot lock is released,
// so that the caller reads other state (the token) as of the moment the recording ended.
std::expected<CapturedAudio, std::string> stop_capture(
    RecordingSlot& slot, const std::function<void()>& while_slot_locked = {});

} // namespace mirvo
