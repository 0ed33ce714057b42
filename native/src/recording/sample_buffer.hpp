#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mirvo {

// Samples of one source of a running recording. Shared between the recording and the
// capture callback that fills it; the callback holds `lock` for the append of one block.
struct SampleBuffer {
    std::mutex lock;
    std::vector<float> samples;
    // Samples per second of `samples`. The system sound's capture thread sets it once the output's
    // own rate is known; the microphone's rate is the record's, chosen before its thread starts.
    std::uint32_t sample_rate = 48000;
};

using SharedSampleBuffer = std::shared_ptr<SampleBuffer>;

} // namespace mirvo
