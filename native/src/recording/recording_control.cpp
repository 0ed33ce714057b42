/*
 * Takes one recording through the slot: a start claims it, builds the recording outside the lock
 * and stores it; a stop waits out any start, takes the recording and joins its threads. The
 * capture threads share ownership of the encoder, the hearing check and the stop flag, but hold
 * the audio layer by reference, so that layer must outlive them.
 */
#include "recording/recording_control.hpp"

#include <exception>
#include <utility>

#include "recording/microphone_capture.hpp"
#include "recording/system_sound_capture.hpp"

namespace mirvo {

namespace {

std::expected<Recording, RecordingFailure> new_recording(
    AudioLayer& audio, std::string owner, const ThreadLauncher& launch, std::size_t max_samples)
{
    try {
        Recording recording;
        recording.owner = std::move(owner);
        recording.stop_requested = std::make_shared<StopFlag>();
        recording.encoder = std::make_shared<MeetingEncoder>(audio.clock(), max_samples);
        recording.hearing = std::make_shared<HearingCheck>(audio.clock());
        // Asked for before the threads start.
        MicrophoneSource microphone = current_microphone(audio);
        // Room first: a thread handle that cannot be stored would end the process.
        recording.capture_threads.reserve(2);
        // The threads get their own shared pointers and no reference to `recording`, which is
        // moved on return and again into the slot.
        recording.capture_threads.push_back(launch([&audio, microphone = std::move(microphone),
                                                       encoder = recording.encoder, hearing = recording.hearing,
                                                       stop = recording.stop_requested]() mutable {
            capture_microphone(audio, std::move(microphone), std::move(encoder), std::move(hearing), std::move(stop));
        }));
        recording.capture_threads.push_back(launch([&audio, encoder = recording.encoder, hearing = recording.hearing,
                                                       stop = recording.stop_requested]() mutable {
            capture_system_sound(audio, std::move(encoder), std::move(hearing), std::move(stop));
        }));
        return recording;
    } catch (const std::exception&) {
        // No thread, or no memory (std::system_error, std::bad_alloc). The recording is dropped
        // on the way out: it stops and waits for the thread that did start.
        return std::unexpected(RecordingFailure::cannot_start);
    }
}

} // namespace

std::thread launch_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::expected<void, RecordingFailure> start_record(
    RecordingSlot& slot, AudioLayer& audio, std::string owner, const ThreadLauncher& launch, std::size_t max_samples)
{
    {
        std::lock_guard guard(slot.lock);
        if (slot.running || slot.starting)
            return std::unexpected(RecordingFailure::already_running);
        // Claimed before unlocking, so that a second start fails at once and a stop waits for this
        // one.
        slot.starting = true;
    }
    auto recording = new_recording(audio, std::move(owner), launch, max_samples);
    {
        std::lock_guard guard(slot.lock);
        // Cleared under the same lock that stores the recording, so the slot never looks free in
        // between. A failed start clears it too, or stop_capture would wait forever.
        slot.starting = false;
        if (recording)
            slot.running.emplace(std::move(*recording));
    }
    slot.start_ended.notify_all();
    if (!recording)
        return std::unexpected(recording.error());
    return {};
}

bool is_taken(RecordingSlot& slot)
{
    std::lock_guard guard(slot.lock);
    return slot.starting || slot.running;
}

std::optional<HearingTrouble> hearing_trouble(RecordingSlot& slot)
{
    // This copy keeps the check alive after unlocking, even if a stop takes the recording out
    // meanwhile.
    std::shared_ptr<const HearingCheck> hearing;
    {
        std::lock_guard guard(slot.lock);
        if (slot.running)
            hearing = slot.running->hearing;
    }
    return hearing ? hearing->trouble() : std::nullopt;
}

std::expected<StoppedRecording, RecordingFailure> stop_capture(
    RecordingSlot& slot, const std::function<void()>& while_slot_locked)
{
    std::unique_lock slot_guard(slot.lock);
    // Sleeping here releases the lock, which the start needs to store its result.
    slot.start_ended.wait(slot_guard, [&slot] { return !slot.starting; });
    if (!slot.running)
        return std::unexpected(RecordingFailure::not_running);
    Recording recording = std::move(*slot.running);
    // Moving from the optional leaves it engaged; without the reset the slot would still count as
    // taken.
    slot.running.reset();

    // Requested before the joins, which would otherwise wait on threads nobody told to stop. The
    // slot lock stays held, so a new start cannot overlap the ending threads.
    recording.stop_requested->request();
    // Each thread releases its stream and ends its track before it ends: after these joins no
    // callback feeds the encoder.
    for (auto& thread : recording.capture_threads)
        thread.join();

    if (while_slot_locked)
        while_slot_locked();
    return StoppedRecording { std::move(recording.encoder), std::move(recording.owner) };
}

} // namespace mirvo
