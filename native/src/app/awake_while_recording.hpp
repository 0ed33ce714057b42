#pragma once

#include <mutex>

namespace mirvo {

struct RecordingSlot;
class SleepInhibitor;

// Keeps the computer from suspending itself while a recording runs, however it ends. Starts and
// stops run as tasks, possibly at once, so after each the slot is looked at and the hold follows
// it, under a lock of this own that is taken before the slot's.
class AwakeWhileRecording {
public:
    // Before a start: held while the devices are asked for.
    void hold(SleepInhibitor& inhibitor);

    // After a start or a stop, whatever its outcome: held while the slot is taken, let go
    // otherwise.
    void follow(RecordingSlot& slot, SleepInhibitor& inhibitor);

    // From a start until its stop has uploaded or kept the meeting: a stopped meeting whose file
    // is being finished is in neither the slot nor an upload yet, but still held here.
    bool held() const;

private:
    mutable std::mutex m_lock;
    bool m_held = false;
};

} // namespace mirvo
