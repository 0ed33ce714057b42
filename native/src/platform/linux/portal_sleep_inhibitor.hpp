#pragma once

#include <string>

#include "platform/sleep_inhibitor.hpp"

namespace mirvo {

// Holds off idle suspend through the desktop portal's Inhibit on the session bus. The portal is
// what GNOME, KDE and the other desktops answer alike, sandboxed or not; GTK 3's
// gtk_application_inhibit asks GNOME's session manager unless sandboxed, and needs a
// GtkApplication, which this shell is not.
// Its calls are posted to the main loop and made there asynchronously.
class PortalSleepInhibitor final : public SleepInhibitor {
public:
    void hold(std::string_view reason) override;
    void release() override;

private:
    // On the main thread: brings the portal in line with what is wanted.
    void settle();
    void inhibited(std::string handle);
    void refused(const std::string& why);

    // Main thread only.
    bool m_wanted = false;
    bool m_asking = false; // an Inhibit call awaits its answer
    std::string m_reason;
    std::string m_handle; // the portal's request while it holds; empty otherwise
};

} // namespace mirvo
