#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/linux/audio/pulse_connection.hpp"

namespace mirvo {

// What the server says about its devices. Each query takes the connection's lock itself.

struct PulseDefaults {
    std::string sink; // empty when there is none
    std::string source;
};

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
