#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/linux/audio/pulse_connection.hpp"

namespace mirvo {

// What the server says about its devices. Each query takes the connection's lock itself.

struct PulseDefaults {
    std::string sink; // empty when there is none
    std::string source;
};

// Whether a default device's name names a device. PipeWire's pulse server reports the
// placeholders "@DEFAULT_SINK@" and "@DEFAULT_SOURCE@" when it has no such device at all (before
// any output exists, for example); a monitor opened on such a name would never deliver a block.
bool names_a_device(std::string_view name);

struct PulseSourceFacts {
    pa_sample_spec sample_spec;
    std::uint32_t monitor_of_sink; // PA_INVALID_INDEX unless the source echoes a sink
};

struct PulseSinkFacts {
    pa_sample_spec sample_spec;
    pa_channel_map channel_map;
    std::string monitor_source;
};

std::expected<PulseDefaults, std::string> query_defaults(PulseConnection& connection);
std::expected<PulseSourceFacts, std::string> query_source(PulseConnection& connection, const std::string& name);
std::expected<PulseSinkFacts, std::string> query_sink(PulseConnection& connection, const std::string& name);

} // namespace mirvo
