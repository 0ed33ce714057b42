#pragma once

#include "app/app_state.hpp"
#include "service/service_endpoint.hpp"

namespace mirvo {

class AudioLayer;
class HttpTransport;
class Opener;
class SleepInhibitor;

// Everything a command body may reach. The shell owns all of it for the life of the process.
struct CommandContext {
    AppState& state;
    Opener& opener;
    AudioLayer& audio;
    ServiceEndpoint service;
    HttpTransport& http;
    SleepInhibitor& sleep;
};

} // namespace mirvo
