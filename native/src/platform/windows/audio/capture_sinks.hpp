#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/audio_layer.hpp"
#include "platform/windows/audio/endpoint_capture.hpp"

namespace mirvo {

// Both sinks work through a packet in chunks of this many frames, into room made before the
// capture starts, so that nothing is allocated while it runs.
inline constexpr std::size_t CHUNK_FRAMES = 1024;

// The microphone's packets as blocks of interleaved frames in the sample format the recording
// asked for, at the endpoint's own rate and channels (which must be the ones asked for).
class MicrophoneSink final : public CaptureSink {
public:
    MicrophoneSink(StreamConfig config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error);

    std::expected<void, std::string> prepare(const NativeFormat& format) override;
    void deliver(const std::byte* data, std::size_t frames) noexcept override;
    void fail(std::string_view description) noexcept override;

private:
    StreamConfig m_config;
    SampleFormat m_format;
    InputDataCallback m_on_data;
    StreamErrorCallback m_on_error;
    NativeFormat m_native;
    std::size_t m_sample_bytes = 0; // of m_format
    std::vector<std::byte> m_block;
};

// The output's packets as one sequence of floats per channel.
class SystemSoundSink final : public CaptureSink {
public:
    SystemSoundSink(LoopbackBlockCallback on_block, StreamErrorCallback on_error);

    std::expected<void, std::string> prepare(const NativeFormat& format) override;
    void deliver(const std::byte* data, std::size_t frames) noexcept override;
    void fail(std::string_view description) noexcept override;

private:
    LoopbackBlockCallback m_on_block;
    StreamErrorCallback m_on_error;
    NativeFormat m_native;
    std::vector<float> m_planes; // channel c's chunk at [c * CHUNK_FRAMES, (c + 1) * CHUNK_FRAMES)
    std::vector<std::span<const float>> m_views;
};

} // namespace mirvo
