#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio_layer.hpp"
#include "recording/hearing_check.hpp"
#include "recording/meeting_encoder.hpp"
#include "recording/recording_failure.hpp"
#include "recording/recording_slot.hpp"

namespace mirvo {

// Creates one capture thread running `body`; throws std::system_error when the system cannot.
using ThreadLauncher = std::function<std::thread(std::function<void()> body)>;

std::thread launch_thread(std::function<void()> body);

// Starts a recording: the microphone (the default input device at its default configuration)
// and the system sound, each on a capture thread of its own, both feeding one encoder whose file
// holds at most `max_samples` samples. Fails with already_running while a recording runs or
// starts, leaving it untouched. The devices are asked for and the threads created without the
// slot lock, so that a slow sound server holds up nothing but this call; meanwhile the slot
// counts as taken. A source that cannot be captured does not fail the start; only a capture
// thread that cannot be created does (cannot_start), and then nothing is left running. `owner`
// names whom the meeting belongs to (opaque text, handed back by stop_capture).
std::expected<void, RecordingFailure> start_record(RecordingSlot& slot, AudioLayer& audio, std::string owner = {},
    const ThreadLauncher& launch = launch_thread, std::size_t max_samples = MAX_WAV_SAMPLES);

// Whether a recording runs or is starting.
bool is_taken(RecordingSlot& slot);

// What the running recording does not hear now, if anything; none while no recording runs (a
// recording still starting has tried no source yet).
std::optional<HearingTrouble> hearing_trouble(RecordingSlot& slot);

// A recording taken out of the slot: the encoder, whose finish() completes the meeting file, and
// the owner it was started with.
struct StoppedRecording {
    std::shared_ptr<MeetingEncoder> encoder;
    std::string owner;
};

// Ends the running recording and hands it over; fails with not_running when none runs. A recording still starting
// is waited for and then ended. Blocks until both capture threads have ended, so that no callback feeds the encoder any
// more. `while_slot_locked` runs after the recording was taken out and before the slot lock is released, so that the
// caller reads other state (the token) as of the moment the recording ended.
std::expected<StoppedRecording, RecordingFailure> stop_capture(
    RecordingSlot& slot, const std::function<void()>& while_slot_locked = {});

} // namespace mirvo
