#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recording/hearing_check.hpp"
#include "recording/meeting_encoder.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// A running recording. Lives in the recording slot from start_record until stop_capture takes
// it out. It keeps no captured sound of its own: the capture callbacks hand every block to the
// encoder, which writes the meeting file as it goes.
struct Recording {
    std::vector<std::thread> capture_threads; // microphone first, system sound second
    std::shared_ptr<StopFlag> stop_requested;
    std::shared_ptr<MeetingEncoder> encoder;
    // What the capture threads tell of their sources, for the page.
    std::shared_ptr<HearingCheck> hearing;
    // Whom the meeting belongs to, as the caller of start_record named it; empty for nobody.
    std::string owner;

    Recording() = default;
    Recording(Recording&&) = default;
    Recording& operator=(Recording&&) = delete;
    // A record dropped with its threads still running (the program ending while it records)
    // stops and waits for them: a running std::thread may not be destroyed.
    ~Recording();
};

} // namespace mirvo
