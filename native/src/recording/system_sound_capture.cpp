#include "recording/system_sound_capture.hpp"

#include <iostream>
#include <string>

#include "recording/device_following.hpp"
#include "recording/track_end.hpp"

namespace mirvo {

namespace {

// One write per line, so that lines from two threads do not interleave.
void report(std::string_view text, std::string_view detail = {}) noexcept
{
    try {
        std::cerr << std::string(text) + std::string(detail) + "\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the recording goes on.
    }
}

class FollowedOutput final : public FollowedSource {
public:
    FollowedOutput(AudioLayer& audio, MeetingEncoder& encoder, HearingCheck& hearing)
        : m_audio(audio)
        , m_encoder(encoder)
        , m_hearing(hearing)
    {
    }
    ~FollowedOutput() { release(); }
    FollowedOutput(const FollowedOutput&) = delete;
    FollowedOutput& operator=(const FollowedOutput&) = delete;

    bool open() override
    {
        auto capture = m_audio.open_output_loopback(
            [&encoder = m_encoder, &hearing = m_hearing](std::span<const std::span<const float>> channels) {
                hearing.listen_to_system_sound(channels);
                encoder.add_system_sound(channels);
            },
            [this](std::string_view description) {
                report("system sound stream error: ", description);
                m_encoder.end_system_sound_stretch();
                m_hearing.not_captured(HearingCheck::Source::system_sound);
                stream_lost = true;
            });
        if (!capture)
            return failed();
        // Before the start: the capture delivers nothing until then.
        m_encoder.begin_system_sound((*capture)->sample_rate());
        // Before the start too, so that an error reported at once is not overwritten.
        m_hearing.captured(HearingCheck::Source::system_sound);
        if (!(*capture)->start()) {
            capture->reset(); // released before its stretch ends
            m_encoder.end_system_sound_stretch();
            return failed();
        }
        m_capture = std::move(*capture);
        m_tried = true;
        return true;
    }

    void release() noexcept override
    {
        if (!m_capture)
            return;
        [[maybe_unused]] auto stopped = m_capture->stop(); // released all the same
        m_capture.reset();
        m_encoder.end_system_sound_stretch();
    }

    bool is_open() const override { return m_capture != nullptr; }

    // The layer reports a change of the default output only when another device is the default.
    bool default_moved() override { return true; }

    void report_back() override { report("system sound stream back"); }

private:
    // The first failure says why the track is empty; the tries after a loss say nothing more.
    bool failed()
    {
        m_hearing.not_captured(HearingCheck::Source::system_sound);
        if (!m_tried)
            report("не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)");
        m_tried = true;
        return false;
    }

    AudioLayer& m_audio;
    MeetingEncoder& m_encoder;
    HearingCheck& m_hearing;
    std::unique_ptr<LoopbackCapture> m_capture;
    bool m_tried = false;
};

} // namespace

void capture_system_sound(AudioLayer& audio, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<HearingCheck> hearing, std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    const TrackEnd end(*encoder, &MeetingEncoder::end_system_sound);
    try {
        FollowedOutput output(audio, *encoder, *hearing);
        follow_devices(audio, *stop_requested, output, DeviceEvent::default_output_changed);
    } catch (...) {
        // A thread that fails ends like one that is done: what its track holds is used.
    }
}

} // namespace mirvo
