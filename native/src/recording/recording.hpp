#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "recording/sample_buffer.hpp"

namespace mirvo {

// A running recording. Lives in the recording slot of AppState from start_record until
// stop_capture takes it out.
struct Recording {
    std::vector<std::thread> capture_threads;  // microphone first, system sound second
    std::shared_ptr<std::atomic<bool>> stop_requested;
    SharedSampleBuffer mic_samples;
    SharedSampleBuffer system_samples;
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 1;
};

}  // namespace mirvo
