/*
 * Runs shell commands on the Linux host from a program under Wine by giving CreateProcessW a
 * /bin/sh command line. run_on_host has the shell write the command's exit status to a file, polls
 * for that file through drive Z: and reads it back. start_on_host and play_on_host return as soon
 * as the process is created, so true from them does not mean the command succeeded.
 */
#include "windows/audio/host_commands.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <windows.h>

namespace mirvo::testing {

namespace {

using namespace std::chrono_literals;

// The folder the rig gave (MIRVO_HOST_TMP), as the host and as Wine name it (its drive Z: is
// the host's root).
std::string host_folder()
{
    const char* folder = std::getenv("MIRVO_HOST_TMP");
    return folder ? folder : "/tmp";
}

bool start(const std::string& command)
{
    std::wstring line = L"/bin/sh -c \"";
    for (const char c : command)
        line += static_cast<wchar_t>(c);
    line += L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

bool run_on_host(const std::string& command)
{
    static std::atomic<int> runs { 0 };
    // The process id and counter keep runs apart: process 312's first run waits for
    // host-command-312-1.status.
    const std::string done = host_folder() + "/host-command-" + std::to_string(GetCurrentProcessId()) + "-"
        + std::to_string(++runs) + ".status";
    const std::filesystem::path seen("Z:" + done);
    // Renaming the .part file means the poll cannot find a status file that is still empty. The
    // parentheses keep an exit inside the command from skipping the echo.
    if (!start("(" + command + "); echo $? > " + done + ".part && mv " + done + ".part " + done))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(seen)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    // Stays -1, a failure, if the file cannot be opened.
    int status = -1;
    std::ifstream(seen) >> status;
    std::error_code ignored;
    std::filesystem::remove(seen, ignored);
    return status == 0;
}

bool start_on_host(const std::string& command) { return start(command + " >/dev/null 2>&1"); }

bool play_on_host(const std::string& sink, int frequency, int seconds)
{
    return start_on_host(std::string(MIRVO_PULSE_RIG) + " play " + sink + " " + std::to_string(frequency) + " "
        + std::to_string(seconds));
}

} // namespace mirvo::testing
