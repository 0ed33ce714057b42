#pragma once

#include "recording/meeting_encoder.hpp"

namespace mirvo {

// Ends one track of the encoder when it goes out of scope. A capture thread declares it before
// its stream, so that the track ends after the stream is released, whichever way the thread
// leaves: no block can follow the end, and a source that never started is an empty track
// rather than one the other track waits for.
class TrackEnd {
public:
    using End = void (MeetingEncoder::*)() noexcept;

    TrackEnd(MeetingEncoder& encoder, End end)
        : m_encoder(encoder)
        , m_end(end)
    {
    }
    ~TrackEnd() { (m_encoder.*m_end)(); }
    TrackEnd(const TrackEnd&) = delete;
    TrackEnd& operator=(const TrackEnd&) = delete;

private:
    MeetingEncoder& m_encoder;
    End m_end;
};

} // namespace mirvo
