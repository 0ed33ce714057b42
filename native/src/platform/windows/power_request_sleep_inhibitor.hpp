#pragma once

#include <windows.h>

#include "platform/c_handle.hpp"
#include "platform/sleep_inhibitor.hpp"

namespace mirvo {

// Holds off idle sleep with a power request (PowerSetRequest, system required) that names the
// reason; the display may still turn off. Its work runs on the main thread, so it must outlive
// every hold and release posted there (it lives as long as the program).
class PowerRequestSleepInhibitor final : public SleepInhibitor {
public:
    void hold(std::string_view reason) override;
    void release() override;

private:
    using RequestHandle = CHandle<void, CloseHandle>;
    RequestHandle m_request; // main thread only
};

} // namespace mirvo
