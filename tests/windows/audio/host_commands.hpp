#pragma once

#include <string>

namespace mirvo::testing {

// The host (Linux) system around a test that runs under Wine, which starts a host program as it
// starts its own, though it cannot wait for one: a command leaves a file behind when it ends.
// Commands are run by /bin/sh and must not hold a double quote.

// Runs a command; true when it ended with status 0, false when it failed or did not end within
// 20 s.
bool run_on_host(const std::string& command);
// Starts a command and leaves it running (a tone that ends by itself).
bool start_on_host(const std::string& command);
// A sine tone of amplitude 0.5 into a sink of the rig, for `seconds`.
bool play_on_host(const std::string& sink, int frequency, int seconds);

} // namespace mirvo::testing
