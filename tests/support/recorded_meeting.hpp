#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "recording/meeting_encoder.hpp"
#include "recording/recording_slot.hpp"
#include "support/manual_clock.hpp"
#include "support/wav_reference.hpp"

namespace mirvo::test {

// A recording put in the slot with its sound already handed to its encoder and no capture
// threads, as stop_capture finds one whose threads have ended.
inline void put_recording(RecordingSlot& slot, std::vector<float> mic, std::uint32_t sample_rate,
    std::uint16_t channels, std::vector<float> system, std::uint32_t system_rate = 48000)
{
    // Standing still: the sound is handed over at once, with no gap.
    static const testing::ManualClock still;
    Recording recording;
    recording.stop_requested = std::make_shared<StopFlag>();
    recording.encoder = std::make_shared<MeetingEncoder>(still);
    recording.encoder->begin_microphone(SampleFormat::f32, { channels, sample_rate });
    recording.encoder->add_microphone(std::as_bytes(std::span(mic)));
    recording.encoder->begin_system_sound(system_rate);
    const std::span<const float> block[] = { system };
    recording.encoder->add_system_sound(block);
    std::lock_guard guard(slot.lock);
    slot.running.emplace(std::move(recording));
}

// Seconds of a quiet ramp on the microphone, and the file the service must receive for them.
inline std::vector<std::uint8_t> put_seconds(RecordingSlot& slot, std::size_t seconds = 1)
{
    std::vector<float> mic(seconds * 48000);
    for (std::size_t i = 0; i < mic.size(); ++i)
        mic[i] = static_cast<float>(i % 480) / 960.0f;
    const auto expected = encode_wav16(mic);
    put_recording(slot, std::move(mic), 48000, 1, {});
    return *expected;
}

inline bool slot_is_empty(RecordingSlot& slot)
{
    std::lock_guard guard(slot.lock);
    return !slot.running.has_value();
}

// The upload's form around the meeting file, byte for byte.
inline std::string form_around(const std::string& boundary, const std::vector<std::uint8_t>& file)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"meeting.wav\"\r\n"
        + "Content-Type: audio/wav\r\n" + "\r\n" + std::string(file.begin(), file.end()) + "\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"source\"\r\n" + "\r\n" + "device\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"title\"\r\n" + "\r\n" + "Запись с компьютера\r\n" + "--"
        + boundary + "--\r\n";
}

} // namespace mirvo::test
