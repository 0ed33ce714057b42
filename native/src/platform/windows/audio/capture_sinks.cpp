/*
 * Turns an endpoint's raw packets into what the callbacks take: interleaved bytes in the requested
 * format for the microphone, one plane of floats per channel for system sound. prepare stores the
 * format and sizes the buffers; deliver then refills those same buffers for each chunk and calls
 * back before it goes on to the next. A break in the stream goes through fail to the error
 * callback, if there is one.
 */
#include "platform/windows/audio/capture_sinks.hpp"

#include <algorithm>
#include <cstring>

namespace mirvo {

MicrophoneSink::MicrophoneSink(
    StreamConfig config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error)
    : m_config(config)
    , m_format(format)
    , m_on_data(std::move(on_data))
    , m_on_error(std::move(on_error))
{
}

std::expected<void, std::string> MicrophoneSink::prepare(const NativeFormat& format)
{
    // convert_samples writes floats for any target but i16, so other formats are refused before
    // m_sample_bytes is chosen from the same two cases.
    if (m_format != SampleFormat::i16 && m_format != SampleFormat::f32)
        return std::unexpected("the audio layer cannot deliver this sample format");
    // Shared mode runs an endpoint at its mix format only; the recording asks for what
    // default_input_config answered.
    if (format.channels != m_config.channels || format.sample_rate != m_config.sample_rate)
        return std::unexpected("the device runs at " + std::to_string(format.sample_rate) + " Hz with "
            + std::to_string(format.channels) + " channels, not as asked");
    m_native = format;
    m_sample_bytes = m_format == SampleFormat::i16 ? 2 : 4;
    m_block.assign(CHUNK_FRAMES * format.channels * m_sample_bytes, std::byte {});
    return {};
}

void MicrophoneSink::deliver(const std::byte* data, std::size_t frames) noexcept
{
    const std::size_t channels = m_native.channels;
    // A packet of 2500 frames gives blocks of 1024, 1024 and 452 frames; one of 0 frames gives no
    // callback.
    for (std::size_t first = 0; first < frames; first += CHUNK_FRAMES) {
        const std::size_t count = std::min(CHUNK_FRAMES, frames - first);
        if (data)
            convert_samples(
                m_native.sample, data + first * m_native.frame_bytes, count * channels, m_format, m_block.data());
        else
            std::memset(m_block.data(), 0, count * channels * m_sample_bytes);
        // The span points into m_block, which the next chunk overwrites: its bytes hold only
        // during the call.
        m_on_data(std::span<const std::byte>(m_block.data(), count * channels * m_sample_bytes));
    }
}

void MicrophoneSink::fail(std::string_view description) noexcept
{
    if (m_on_error)
        m_on_error(description);
}

SystemSoundSink::SystemSoundSink(LoopbackBlockCallback on_block, StreamErrorCallback on_error)
    : m_on_block(std::move(on_block))
    , m_on_error(std::move(on_error))
{
}

std::expected<void, std::string> SystemSoundSink::prepare(const NativeFormat& format)
{
    m_native = format;
    m_planes.assign(CHUNK_FRAMES * format.channels, 0.0f);
    m_views.assign(format.channels, std::span<const float>());
    return {};
}

void SystemSoundSink::deliver(const std::byte* data, std::size_t frames) noexcept
{
    const std::size_t channels = m_native.channels;
    const std::size_t step = sample_bytes(m_native.sample);
    for (std::size_t first = 0; first < frames; first += CHUNK_FRAMES) {
        const std::size_t count = std::min(CHUNK_FRAMES, frames - first);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            float* plane = m_planes.data() + channel * CHUNK_FRAMES;
            if (data) {
                // This channel's sample in the chunk's first frame; adding frame_bytes steps over
                // the other channels. In stereo f32, channel 1 is read at bytes 4, 12, 20.
                const std::byte* frame = data + first * m_native.frame_bytes + channel * step;
                for (std::size_t i = 0; i < count; ++i)
                    plane[i] = sample_as_float(m_native.sample, frame + i * m_native.frame_bytes);
            } else {
                std::fill_n(plane, count, 0.0f);
            }
            // Planes lie CHUNK_FRAMES apart, but a view covers just count floats, so a short last
            // chunk shows no samples of the one before.
            m_views[channel] = std::span<const float>(plane, count);
        }
        m_on_block(m_views);
    }
}

void SystemSoundSink::fail(std::string_view description) noexcept
{
    if (m_on_error)
        m_on_error(description);
}

} // namespace mirvo
