#include "recording/recording_control.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "recording/microphone_capture.hpp"
#include "recording/system_sound_capture.hpp"

namespace mirvo {

namespace {

// The microphone's default configuration, taken on the command's thread so that the record
// knows its rate and channels from the start.
MicrophoneSource choose_microphone(AudioLayer& audio)
{
    MicrophoneSource source;
    source.device = audio.default_input_device();
    if (source.device) {
        if (auto config = audio.default_input_config(*source.device)) {
            source.config = StreamConfig { config->channels, config->sample_rate };
            source.format = config->format;
        }
    }
    return source;
}

std::vector<float> take_samples(SampleBuffer& buffer)
{
    std::lock_guard guard(buffer.lock);
    return std::exchange(buffer.samples, {});
}

} // namespace

std::thread launch_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::expected<void, std::string> start_record(RecordingSlot& slot, AudioLayer& audio, const ThreadLauncher& launch)
{
    std::lock_guard slot_guard(slot.lock);
    if (slot.running)
        return std::unexpected("Запись уже идёт");

    Recording recording;
    recording.stop_requested = std::make_shared<StopFlag>();
    recording.mic_samples = std::make_shared<SampleBuffer>();
    recording.system_samples = std::make_shared<SampleBuffer>();

    MicrophoneSource microphone = choose_microphone(audio);
    recording.sample_rate = microphone.config.sample_rate;
    recording.channels = microphone.config.channels;

    try {
        // Room first: a thread handle that cannot be stored would end the process.
        recording.capture_threads.reserve(2);
        recording.capture_threads.push_back(
            launch([&audio, microphone = std::move(microphone), samples = recording.mic_samples,
                       stop = recording.stop_requested]() mutable {
                capture_microphone(audio, std::move(microphone), std::move(samples), std::move(stop));
            }));
        recording.capture_threads.push_back(
            launch([&audio, samples = recording.system_samples, stop = recording.stop_requested]() mutable {
                capture_system_sound(audio, std::move(samples), std::move(stop));
            }));
    } catch (const std::exception&) {
        // No thread, or no memory for one (std::system_error, std::bad_alloc). `recording` is
        // dropped here: it stops and waits for the thread that did start.
        return std::unexpected("Не удалось начать запись — попробуйте ещё раз");
    }

    slot.running.emplace(std::move(recording));
    return {};
}

std::expected<CapturedAudio, std::string> stop_capture(
    RecordingSlot& slot, const std::function<void()>& while_slot_locked)
{
    std::lock_guard slot_guard(slot.lock);
    if (!slot.running)
        return std::unexpected("Запись не идёт");
    Recording recording = std::move(*slot.running);
    slot.running.reset();

    recording.stop_requested->request();
    for (auto& thread : recording.capture_threads)
        thread.join();

    // The threads have released their streams, so nothing else holds the samples any more:
    // they are moved out rather than copied.
    CapturedAudio captured;
    captured.mic_samples = take_samples(*recording.mic_samples);
    captured.system_samples = take_samples(*recording.system_samples);
    {
        std::lock_guard guard(recording.system_samples->lock);
        captured.system_sample_rate = recording.system_samples->sample_rate;
    }
    captured.sample_rate = recording.sample_rate;
    captured.channels = recording.channels;

    if (while_slot_locked)
        while_slot_locked();
    return captured;
}

} // namespace mirvo
