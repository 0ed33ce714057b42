#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace mirvo {

// Samples of one source of a running recording. Shared between the recording and the
// capture callback that fills it; the callback holds `lock` for the append of one block.
struct SampleBuffer {
    std::mutex lock;
    std::vector<float> samples;
};

using SharedSampleBuffer = std::shared_ptr<SampleBuffer>;

}  // namespace mirvo
