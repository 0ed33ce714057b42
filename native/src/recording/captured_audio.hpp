#pragma once

#include <cstdint>
#include <vector>

namespace mirvo {

// What a stopped recording hands over for encoding.
struct CapturedAudio {
    std::vector<float> mic_samples; // interleaved frames of `channels` samples
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 1;
    std::vector<float> system_samples; // mono
    // The output device's real rate: mixing the system sound as if it were 48000 would play
    // a 44100 Hz output 9% too fast and let it drift away from the microphone.
    std::uint32_t system_sample_rate = 48000;
};

} // namespace mirvo
