/*
 * Runs the microphone's side of a recording on its own thread, from the first open to the end of
 * its track. follow_devices drives a FollowedMicrophone, which opens a stream on the chosen or
 * current default device, while the stream's callback passes each block to the hearing check and
 * then to the encoder. Every successful open starts a new stretch in the encoder, and losing or
 * releasing the stream ends it. The encoder and the hearing check are shared with the stream's
 * callbacks, so they must outlive the stream.
 */
#include "recording/microphone_capture.hpp"

#include <iostream>
#include <string>
#include <utility>

#include "recording/device_following.hpp"
#include "recording/sample_conversion.hpp"
#include "recording/track_end.hpp"

namespace mirvo {

namespace {

// One write per line, so that lines from two threads do not interleave.
void report(std::string_view text, std::string_view detail) noexcept
{
    // Joining the strings allocates and may throw, so it is inside the try as well.
    try {
        std::cerr << std::string(text) + std::string(detail) + "\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the recording goes on.
    }
}

// The error callback keeps a pointer to this object, so it must not be copied or moved while a
// stream is open; the destructor releases the stream before the members go.
class FollowedMicrophone final : public FollowedSource {
public:
    FollowedMicrophone(AudioLayer& audio, MicrophoneSource chosen, MeetingEncoder& encoder, HearingCheck& hearing)
        : m_audio(audio)
        , m_chosen(std::move(chosen))
        , m_encoder(encoder)
        , m_hearing(hearing)
    {
    }
    ~FollowedMicrophone() { release(); }
    FollowedMicrophone(const FollowedMicrophone&) = delete;
    FollowedMicrophone& operator=(const FollowedMicrophone&) = delete;

    bool open() override
    {
        // The first stream opens on the microphone start_record chose; later ones on the default
        // of their moment.
        auto source = m_chosen ? std::move(*m_chosen) : current_microphone(m_audio);
        // A moved-from optional still counts as holding a value; without the reset, a reopen would
        // take the emptied source instead of asking for the current default.
        m_chosen.reset();
        if (!source.device || !is_accepted_format(source.format))
            return failed();
        // Comes before the stream exists, so that its very first block finds the track ready. From
        // here on, each failure path has to end the stretch again.
        m_encoder.begin_microphone(source.format, source.config);
        auto stream = m_audio.open_input_stream(
            *source.device, source.config, source.format,
            [&encoder = m_encoder, &hearing = m_hearing, format = source.format](std::span<const std::byte> block) {
                hearing.listen_to_microphone(format, block);
                encoder.add_microphone(block);
            },
            [this](std::string_view description) {
                report("mic stream error: ", description);
                m_encoder.end_microphone_stretch();
                m_hearing.not_captured(HearingCheck::Source::microphone);
                // Only marks the loss: the stream is not destroyed from within its own callback.
                stream_lost = true;
            });
        if (!stream) {
            m_encoder.end_microphone_stretch();
            return failed();
        }
        // Before the start, so that an error reported at once is not overwritten.
        m_hearing.captured(HearingCheck::Source::microphone);
        if (!(*stream)->start()) {
            stream->reset(); // released before its stretch ends
            m_encoder.end_microphone_stretch();
            return failed();
        }
        // Kept only once started, so is_open() is never true for a stream that failed to start.
        m_stream = std::move(*stream);
        m_device_id = source.device->id;
        return true;
    }

    void release() noexcept override
    {
        // Makes a repeated release harmless: the destructor may follow an earlier release()
        // without ending the stretch twice.
        if (!m_stream)
            return;
        // The stream goes first, so blocks it still delivers while closing fall inside the
        // stretch.
        m_stream.reset();
        m_encoder.end_microphone_stretch();
    }

    bool is_open() const override { return m_stream != nullptr; }

    bool default_moved() override
    {
        const auto device = m_audio.default_input_device();
        // Having no default device counts as moved too, since the open stream's device is then no
        // longer the default.
        return !device || device->id != m_device_id;
    }

    void report_back() override { report("mic stream back: ", m_device_id); }

private:
    bool failed() noexcept
    {
        m_hearing.not_captured(HearingCheck::Source::microphone);
        return false;
    }

    AudioLayer& m_audio;
    std::optional<MicrophoneSource> m_chosen;
    MeetingEncoder& m_encoder;
    HearingCheck& m_hearing;
    std::unique_ptr<InputStream> m_stream;
    std::string m_device_id;
};

} // namespace

MicrophoneSource current_microphone(AudioLayer& audio)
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

void capture_microphone(AudioLayer& audio, MicrophoneSource source, std::shared_ptr<MeetingEncoder> encoder,
    std::shared_ptr<HearingCheck> hearing, std::shared_ptr<const StopFlag> stop_requested) noexcept
{
    // Declared outside the try, so the track ends after the microphone has been destroyed and its
    // stream released, whether the following returned or threw.
    const TrackEnd end(*encoder, &MeetingEncoder::end_microphone);
    try {
        FollowedMicrophone microphone(audio, std::move(source), *encoder, *hearing);
        follow_devices(audio, *stop_requested, microphone, DeviceEvent::default_input_changed);
    } catch (...) {
        // A thread that fails ends like one that is done: what its track holds is used.
    }
}

} // namespace mirvo
