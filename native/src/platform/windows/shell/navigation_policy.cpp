/*
 * Keeps a web view on pages of one origin through two event handlers. Navigations elsewhere are
 * cancelled, and requests for new windows never make one, though a link the user followed may go
 * to the opener.
 */
#include "platform/windows/shell/navigation_policy.hpp"

#include <utility>

#include "platform/opener.hpp"
#include "platform/outside_link.hpp"
#include "platform/windows/shell/co_task_text.hpp"
#include "platform/windows/shell/com_callback.hpp"

namespace mirvo {

// The opener is held by reference and must outlive the view's events. The handlers are never
// removed, so the tokens go unused.
HRESULT keep_view_on_page(ICoreWebView2* view, PageOrigin origin, Opener& opener)
{
    // Copies the origin, since the second handler below moves it away.
    auto stay = [origin](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        wchar_t* address = nullptr;
        const auto uri = SUCCEEDED(args->get_Uri(&address)) ? taken_text(address) : std::string();
        return origin.holds(uri) ? S_OK : args->put_Cancel(TRUE);
    };
    EventRegistrationToken token;
    const HRESULT watched
        = view->add_NavigationStarting(com_callback<ICoreWebView2NavigationStartingEventHandler>(stay).Get(), &token);
    if (FAILED(watched))
        return watched;

    auto no_window = [origin = std::move(origin), &opener](
                         ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        // Set before the checks, so that the early return leaves no window either.
        args->put_Handled(TRUE); // with no window of ours given, none is made
        BOOL by_user = FALSE;
        wchar_t* address = nullptr;
        if (FAILED(args->get_IsUserInitiated(&by_user)) || FAILED(args->get_Uri(&address)))
            return S_OK;
        const auto uri = taken_text(address);
        // A page's script cannot open links by itself, and addresses within the origin are
        // dropped.
        if (by_user && !origin.holds(uri) && opens_outside(uri))
            opener.open(uri);
        return S_OK;
    };
    return view->add_NewWindowRequested(
        com_callback<ICoreWebView2NewWindowRequestedEventHandler>(std::move(no_window)).Get(), &token);
}

} // namespace mirvo
