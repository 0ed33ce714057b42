/*
 * Keeps the computer awake while m_request holds a power request. Both hold and release only post
 * work to the main thread, so they return before it takes effect, and the request is touched on
 * one thread without a lock.
 */
#include "platform/windows/power_request_sleep_inhibitor.hpp"

#include <string>

#include "platform/main_thread.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

void PowerRequestSleepInhibitor::hold(std::string_view reason)
{
    // The reason is copied as wide text because the caller's view may be gone when this runs.
    post_to_main([this, text = wide_text(reason)]() mutable {
        // Holds are not counted: a second one changes nothing, and a single release ends the
        // request.
        if (m_request)
            return;
        REASON_CONTEXT context {};
        context.Version = POWER_REQUEST_CONTEXT_VERSION;
        context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        context.Reason.SimpleReasonString = text.data();
        RequestHandle request(PowerCreateRequest(&context));
        // Nobody acts on a refusal: the recording goes on either way.
        if (request && request.get() != INVALID_HANDLE_VALUE
            && PowerSetRequest(request.get(), PowerRequestSystemRequired))
            m_request = std::move(request);
    });
}

void PowerRequestSleepInhibitor::release()
{
    // Closing the request ends it.
    post_to_main([this] { m_request.reset(); });
}

} // namespace mirvo
