#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirvo::testing {

// A process the test started; ended (SIGTERM, then reaped) when this goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& command);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t m_pid = -1;
};

// A private PulseAudio daemon (tests/support/pulse_rig.sh) for one test: PULSE_SERVER points at
// it while it lives, and it is stopped and its directory removed when it goes.
class PulseRigSession {
public:
    // `options` as pulse_rig.sh takes them (--sink-rate 44100, --no-mic, ...). Fails the
    // calling test when the daemon does not come up.
    explicit PulseRigSession(const std::vector<std::string>& options = {});
    ~PulseRigSession();
    PulseRigSession(const PulseRigSession&) = delete;
    PulseRigSession& operator=(const PulseRigSession&) = delete;

    bool is_up() const { return m_daemon > 0; }

    // A sine tone of amplitude 0.5 into a sink ("speakers", or "micsrc" for the microphone).
    ChildProcess play(const std::string& sink, int frequency, int seconds) const;

    // Ends the daemon at once, as a crash would.
    void kill_daemon();

    struct DeviceFacts {
        std::string format;
        int channels = 0;
        unsigned rate = 0;
    };
    // A source's spec as `pactl list short sources` reports it.
    DeviceFacts source_facts(const std::string& source) const;

private:
    std::string m_dir;
    pid_t m_daemon = -1;
};

} // namespace mirvo::testing
