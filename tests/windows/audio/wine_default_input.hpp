#pragma once

#include <string>

namespace mirvo::testing {

// Wine's own choice of the default capture device, as winecfg makes it: the registry value
// DefaultInput of its PulseAudio driver, an endpoint's id. Wine 8 tells its notification
// clients of this choice, not of the PulseAudio server's default. Removed again at the end.
class WineDefaultInput {
public:
    WineDefaultInput() = default;
    ~WineDefaultInput() { clear(); }
    WineDefaultInput(const WineDefaultInput&) = delete;
    WineDefaultInput& operator=(const WineDefaultInput&) = delete;

    bool set(const std::string& id);
    // Back to Wine's own default; true when there was a choice to remove.
    bool clear();
};

} // namespace mirvo::testing
