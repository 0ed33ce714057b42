/*
 * Answers questions about the default devices and opens captures and watches on a PulseAudio
 * server. The two device queries drop their connection on return, while the two open calls move
 * theirs into a PulseRecordStream, which the returned wrapper owns. Failures travel up as text,
 * except in default_input_device, where a failed connection or query looks the same as having no
 * microphone. The wrappers turn start and stop into flow states of the stream.
 */
#include "platform/linux/audio/pulse_audio_layer.hpp"

#include "platform/linux/audio/pulse_channel_splitter.hpp"
#include "platform/linux/audio/pulse_device_watch.hpp"
#include "platform/linux/audio/pulse_format.hpp"
#include "platform/linux/audio/pulse_queries.hpp"
#include "platform/linux/audio/pulse_record_stream.hpp"

namespace mirvo {

namespace {

// Owns the stream of one microphone capture. It offers no pause, so the stream is let go by
// destroying this object.
class PulseInputStream final : public InputStream {
public:
    explicit PulseInputStream(std::unique_ptr<PulseRecordStream> stream)
        : m_stream(std::move(stream))
    {
    }

    std::expected<void, std::string> start() override { return m_stream->set_flow(PulseRecordStream::Flow::running); }

private:
    std::unique_ptr<PulseRecordStream> m_stream;
};

class PulseLoopbackCapture final : public LoopbackCapture {
public:
    // The rate is what the opened stream reports. m_stream must stay declared before
    // m_sample_rate: members are initialised in declaration order, and the rate is read through
    // m_stream because the parameter has been moved from by then.
    explicit PulseLoopbackCapture(std::unique_ptr<PulseRecordStream> stream)
        : m_stream(std::move(stream))
        , m_sample_rate(m_stream->sample_spec().rate)
    {
    }

    std::expected<void, std::string> start() override { return m_stream->set_flow(PulseRecordStream::Flow::running); }
    // Pauses the flow but keeps the stream object, which goes only with this wrapper.
    std::expected<void, std::string> stop() override { return m_stream->set_flow(PulseRecordStream::Flow::paused); }
    std::uint32_t sample_rate() const override { return m_sample_rate; }

private:
    std::unique_ptr<PulseRecordStream> m_stream;
    std::uint32_t m_sample_rate;
};

} // namespace

std::optional<InputDevice> PulseAudioLayer::default_input_device()
{
    auto connection = PulseConnection::create(m_names.client);
    if (!connection)
        return std::nullopt;
    const auto defaults = query_defaults(**connection);
    if (!defaults || !names_a_device(defaults->source))
        return std::nullopt;
    const auto source = query_source(**connection, defaults->source);
    // A machine without a microphone falls back to a sink's monitor as its default source:
    // that is the system sound, which the loopback records already.
    if (!source || source->monitor_of_sink != PA_INVALID_INDEX)
        return std::nullopt;
    // Only the name is kept. default_input_config looks it up again on another connection, so the
    // device may have gone by then and that call must be ready to fail.
    return InputDevice { defaults->source };
}

std::expected<InputConfig, std::string> PulseAudioLayer::default_input_config(const InputDevice& device)
{
    auto connection = PulseConnection::create(m_names.client);
    if (!connection)
        return std::unexpected(connection.error());
    const auto source = query_source(**connection, device.id);
    if (!source)
        return std::unexpected(source.error());
    // Channels and rate are passed on as the source has them, but a sample format that
    // accepted_format_for does not take ends in an error naming it.
    const auto format = accepted_format_for(source->sample_spec.format);
    if (!format)
        return std::unexpected(
            std::string("unsupported source format ") + pa_sample_format_to_string(source->sample_spec.format));
    return InputConfig { source->sample_spec.channels, source->sample_spec.rate, *format };
}

std::expected<std::unique_ptr<InputStream>, std::string> PulseAudioLayer::open_input_stream(const InputDevice& device,
    const StreamConfig& config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error)
{
    // The checks that need no server come first, so a bad format or channel count fails without a
    // connection being made.
    const auto pulse_format = pulse_format_for(format);
    if (!pulse_format)
        return std::unexpected("the sound server cannot deliver this sample format");
    // Keeps the narrowing cast below exact: PA_CHANNELS_MAX fits in eight bits, whereas an
    // unchecked 258 would turn into 2 channels.
    if (config.channels > PA_CHANNELS_MAX)
        return std::unexpected("too many channels for the sound server");
    const pa_sample_spec sample_spec { *pulse_format, config.sample_rate, static_cast<std::uint8_t>(config.channels) };

    auto connection = PulseConnection::create(m_names.client);
    if (!connection)
        return std::unexpected(connection.error());
    auto stream = PulseRecordStream::open(std::move(*connection), m_names.recording_stream, device.id, sample_spec,
        nullptr, std::move(on_data), std::move(on_error));
    if (!stream)
        return std::unexpected(stream.error());
    return std::make_unique<PulseInputStream>(std::move(*stream));
}

// The monitor is found in two steps: the server's defaults name the sink, then the sink's own
// entry gives the monitor source along with the rate, channel count and channel map to open it
// with.
std::expected<std::unique_ptr<LoopbackCapture>, std::string> PulseAudioLayer::open_output_loopback(
    LoopbackBlockCallback on_block, StreamErrorCallback on_error)
{
    auto connection = PulseConnection::create(m_names.client);
    if (!connection)
        return std::unexpected(connection.error());
    const auto defaults = query_defaults(**connection);
    if (!defaults)
        return std::unexpected(defaults.error());
    if (!names_a_device(defaults->sink))
        return std::unexpected("no default output device");
    const auto sink = query_sink(**connection, defaults->sink);
    if (!sink)
        return std::unexpected(sink.error());

    // The monitor at the sink's own rate and channel order; the server converts to float.
    const pa_sample_spec sample_spec { PA_SAMPLE_FLOAT32NE, sink->sample_spec.rate, sink->sample_spec.channels };
    // The splitter must get the same channel count as the sample spec, since it cuts the bytes
    // into frames by it: 2 channels make frames of 8 bytes. `sink` stays alive across the call, so
    // the pointer to its channel map is valid throughout.
    auto stream
        = PulseRecordStream::open(std::move(*connection), m_names.recording_stream, sink->monitor_source, sample_spec,
            &sink->channel_map, ChannelSplitter(sample_spec.channels, std::move(on_block)), std::move(on_error));
    if (!stream)
        return std::unexpected(stream.error());
    return std::make_unique<PulseLoopbackCapture>(std::move(*stream));
}

std::expected<std::unique_ptr<DeviceWatch>, std::string> PulseAudioLayer::watch_devices(DeviceEventCallback on_event)
{
    auto watch = PulseDeviceWatch::open(m_names.client, std::move(on_event));
    if (!watch)
        return std::unexpected(watch.error());
    // The explicit move is needed: *watch is an lvalue, and a unique_ptr can only be moved into
    // the one for the interface type.
    return std::move(*watch);
}

} // namespace mirvo
