#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/listening_audio_layer.hpp"

namespace mirvo::testing {

// A real sound layer that counts the frames of sound each track delivers: the microphone's loud
// samples (louder than 0.1 of full scale) over its channels, the system sound's first channel.
template<class Layer> class SoundCountingLayer final : public ListeningAudioLayer<Layer> {
public:
    using ListeningAudioLayer<Layer>::ListeningAudioLayer;

    // True once both tracks have delivered that many frames of sound; false after 20 s, so that
    // a broken case fails rather than hangs.
    bool wait_for_sound(std::size_t mic_frames, std::size_t system_frames) const
    {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_mic_frames < mic_frames || m_system_frames < system_frames) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    void hear_input(const StreamConfig& config, SampleFormat format, std::span<const std::byte> block) override
    {
        m_mic_frames += loud_samples(format, block) / std::max<std::size_t>(config.channels, 1);
    }
    void hear_output(std::span<const std::span<const float>> channels) override
    {
        if (channels.empty())
            return;
        for (const float sample : channels.front())
            m_system_frames += std::fabs(sample) > 0.1f;
    }

    static std::size_t loud_samples(SampleFormat format, std::span<const std::byte> block)
    {
        std::size_t loud = 0;
        if (format == SampleFormat::i16) {
            for (std::size_t at = 0; at + 2 <= block.size(); at += 2) {
                std::int16_t value;
                std::memcpy(&value, block.data() + at, 2);
                loud += std::abs(value) > 3277;
            }
        } else if (format == SampleFormat::f32) {
            for (std::size_t at = 0; at + 4 <= block.size(); at += 4) {
                float value;
                std::memcpy(&value, block.data() + at, 4);
                loud += std::fabs(value) > 0.1f;
            }
        }
        return loud;
    }

    std::atomic<std::size_t> m_mic_frames { 0 };
    std::atomic<std::size_t> m_system_frames { 0 };
};

} // namespace mirvo::testing
