/*
 * Runs a sound server for one test through a shell script and questions it by reading what pactl
 * prints. start() hands the script a directory and the options, then takes the server's address
 * and process id from the export lines it prints. The address goes into PULSE_SERVER, through
 * which later pactl commands find this server. Stopping goes through the same script and
 * directory, both on restart() and at destruction.
 */
#include "integration/pulse/pulse_rig_session.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mirvo::testing {

namespace {

// Inside single quotes the shell leaves everything alone but the quote itself, which is closed,
// escaped and opened again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word)
{
    std::string result = "'";
    for (char c : word)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string output_of(const std::string& command)
{
    // pclose as the deleter also waits for the command to end. Its exit status is dropped, so
    // callers notice a failure only by the text that is missing.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe)
        return output;
    char chunk[4096];
    // Reads until end of file, which comes once every process holding the pipe's write end has
    // closed it.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe.get()))
        output.append(chunk, got);
    return output;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command)
{
    // Points into the strings of `command`, which outlive the spawn call; the list has to end with
    // a null pointer.
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A failed spawn leaves the pid unspecified, so it is set back to the value the destructor
    // skips.
    if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
}

ChildProcess::~ChildProcess()
{
    // The guard matters: kill() with -1 would signal every process the user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

PulseRigSession::PulseRigSession(const std::vector<std::string>& options)
    : m_options(options)
{
    char pattern[] = "/tmp/mirvo-pulse-test.XXXXXX";
    if (!mkdtemp(pattern)) {
        // m_dir stays empty and m_daemon -1, so is_up() is false and the destructor has nothing to
        // stop or remove.
        ADD_FAILURE() << "no temporary directory";
        return;
    }
    m_dir = pattern;
    start();
    if (m_daemon <= 0)
        ADD_FAILURE() << "the private sound server did not start";
}

void PulseRigSession::start()
{
    // Forgets the earlier pid, so that a failed restart does not pass for a running server.
    m_daemon = -1;
    std::string command = shell_quoted(MIRVO_PULSE_RIG) + " start " + shell_quoted(m_dir);
    for (const auto& option : m_options)
        command += " " + shell_quoted(option);
    std::istringstream lines(output_of(command));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("export PULSE_SERVER="))
            m_environment.set("PULSE_SERVER", line.substr(line.find('=') + 1));
        else if (line.starts_with("export PULSE_RIG_PID="))
            m_daemon = std::stoi(line.substr(line.find('=') + 1));
    }
}

bool PulseRigSession::restart()
{
    output_of(shell_quoted(MIRVO_PULSE_RIG) + " stop " + shell_quoted(m_dir));
    start();
    return is_up();
}

PulseRigSession::~PulseRigSession()
{
    if (!m_dir.empty()) {
        // The server is stopped before its directory goes. The error_code overload below keeps a
        // failed removal from throwing out of a destructor.
        output_of(shell_quoted(MIRVO_PULSE_RIG) + " stop " + shell_quoted(m_dir));
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

ChildProcess PulseRigSession::play(const std::string& sink, int frequency, int seconds) const
{
    return ChildProcess({ MIRVO_PULSE_RIG, "play", sink, std::to_string(frequency), std::to_string(seconds) });
}

void PulseRigSession::kill_daemon()
{
    // m_daemon keeps its value afterwards: is_up() tells that the last start succeeded, not that
    // the process still lives.
    if (m_daemon > 0)
        kill(m_daemon, SIGKILL);
}

bool PulseRigSession::set_default_source(const std::string& source) const { return set_default("Source", source); }

bool PulseRigSession::set_default_sink(const std::string& sink) const { return set_default("Sink", sink); }

bool PulseRigSession::set_default(const std::string& kind, const std::string& device) const
{
    // pactl takes the word in lower case in its command but prints it capitalised in `pactl info`,
    // hence the two forms.
    const std::string verb = kind == "Sink" ? "sink" : "source";
    if (std::system(("pactl set-default-" + verb + " " + shell_quoted(device)).c_str()) != 0)
        return false;
    // 100 tries with 100 ms between them make the 10 s, plus the time pactl itself takes.
    for (int tries = 0; tries < 100; ++tries) {
        std::istringstream lines(output_of("pactl info"));
        for (std::string line; std::getline(lines, line);)
            if (line == "Default " + kind + ": " + device)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string PulseRigSession::info(std::string_view field) const
{
    const std::string key = std::string(field) + ": ";
    std::istringstream lines(output_of("pactl info"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key))
            return line.substr(key.size());
    return {};
}

std::string PulseRigSession::server_name() const { return info("Server Name"); }

std::string PulseRigSession::default_sink() const { return info("Default Sink"); }

PulseRigSession::DeviceFacts PulseRigSession::source_facts(const std::string& source) const
{
    // Lines read: index, name, driver, "s16le 2ch 48000Hz", state (tab separated).
    std::istringstream lines(output_of("pactl list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name, driver, format, channels, rate;
        fields >> index >> name >> driver >> format >> channels >> rate;
        // The whole name must match, so "mic" does not find a longer name that begins with it.
        // stoi and stoul stop at the first non-digit: "2ch" gives 2 and "44100Hz" gives 44100.
        if (name == source)
            return { format, std::stoi(channels), static_cast<unsigned>(std::stoul(rate)) };
    }
    return {};
}

std::string PulseRigSession::source_outputs() const { return output_of("pactl list source-outputs"); }

} // namespace mirvo::testing
