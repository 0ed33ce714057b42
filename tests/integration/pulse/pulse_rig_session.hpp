#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_layer.hpp"
#include "support/scoped_environment.hpp"

namespace mirvo::testing {

// The names the layers under test give the sound server: not the program's, so that a name seen
// on the server can only have come from the caller.
inline const SoundServerNames TEST_SOUND_NAMES { "layer under test", "stream under test" };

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

// A private sound server (tests/support/pulse_rig.sh) for one test: PULSE_SERVER points at it
// while it lives, and it is stopped and its directory removed when it goes. Which server runs is
// the test run's leg: MIRVO_SOUND_SERVER (pulseaudio, the default, or pipewire). What a server
// makes of the devices the rig asks for differs, so tests read the facts back from it.
class PulseRigSession {
public:
    // `options` as pulse_rig.sh takes them (--sink-rate 44100, --no-mic, ...). Fails the
    // calling test when the server does not come up.
    explicit PulseRigSession(const std::vector<std::string>& options = {});
    ~PulseRigSession();
    PulseRigSession(const PulseRigSession&) = delete;
    PulseRigSession& operator=(const PulseRigSession&) = delete;

    bool is_up() const { return m_daemon > 0; }

    // A sine tone of amplitude 0.5 into a sink ("speakers", or "micsrc" for the microphone).
    ChildProcess play(const std::string& sink, int frequency, int seconds) const;

    // Ends the process serving the PulseAudio protocol at once, as a crash would.
    void kill_daemon();
    // Ends what is left of the server and starts it again, with the same devices on the same
    // socket, as a restarted sound server comes back; false when it does not come up.
    bool restart();

    // Makes a source the default and waits until the server reports it so (PipeWire's session
    // manager applies a choice after the request has been answered); false after 10 s.
    bool set_default_source(const std::string& source) const;
    bool set_default_sink(const std::string& sink) const;

    struct DeviceFacts {
        std::string format;
        int channels = 0;
        unsigned rate = 0;
    };
    // A field of `pactl info`, such as "Server Name" or "Default Sink".
    std::string info(std::string_view field) const;
    std::string server_name() const;
    std::string default_sink() const;
    bool on_pipewire() const { return server_name().find("PipeWire") != std::string::npos; }

    // A source's spec as `pactl list short sources` reports it.
    DeviceFacts source_facts(const std::string& source) const;
    // The recording streams with their properties, as `pactl list source-outputs` reports them.
    std::string source_outputs() const;

private:
    // `kind` as `pactl info` names it: "Sink" or "Source".
    bool set_default(const std::string& kind, const std::string& device) const;
    // Starts the server in m_dir and points PULSE_SERVER at it; m_daemon stays -1 if it fails.
    void start();

    std::vector<std::string> m_options;
    test::ScopedEnvironment m_environment;
    std::string m_dir;
    pid_t m_daemon = -1;
};

} // namespace mirvo::testing
