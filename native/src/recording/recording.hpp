#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "recording/sample_buffer.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// A running recording. Lives in the recording slot of AppState from start_record until
// stop_capture takes it out.
struct Recording {
    std::vector<std::thread> capture_threads; // microphone first, system sound second
    std::shared_ptr<StopFlag> stop_requested;
    SharedSampleBuffer mic_samples;
    SharedSampleBuffer system_samples;
    std::uint32_t sample_rate = 48000; // of the microphone stream
    std::uint16_t channels = 1; // of the microphone stream

    Recording() = default;
    Recording(Recording&&) = default;
    Recording& operator=(Recording&&) = delete;
    // A record dropped with its threads still running (the program ending while it records)
    // stops and waits for them: a running std::thread may not be destroyed.
    ~Recording();
};

} // namespace mirvo
