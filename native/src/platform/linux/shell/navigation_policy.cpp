/*
 * Sorts what the web view wants to load into three ends: load it in the window, hand it to the
 * Opener, or drop it. keep_window_on_page connects decide_policy to the view with a PageBounds of
 * its own, and decide_policy rules on navigations and new-window requests, asking
 * asks_for_system_browser how the link was clicked.
 */
#include "platform/linux/shell/navigation_policy.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/c_handle.hpp"
#include "platform/opener.hpp"
#include "platform/outside_link.hpp"

namespace mirvo {

namespace {

// What the view's policy handler is given; the handler owns it and frees it with itself.
struct PageBounds {
    PageOrigin origin;
    // Borrowed, so it must outlive the handler on the view.
    Opener& opener;
};

bool asks_for_system_browser(WebKitNavigationAction* action, WebKitPolicyDecisionType type)
{
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    if (webkit_navigation_action_get_mouse_button(action) != 1 || (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK)))
        return false;
    // Ctrl+click on a plain link arrives as a navigation action and counts through its modifier; a
    // new-window request counts through its type alone.
    return type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    const auto& bounds = *static_cast<const PageBounds*>(data);
    // A response decision is not a navigation decision, so the cast below would not hold; FALSE
    // leaves it to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bounds.origin.holds(uri)
        && !asks_for_system_browser(action, type)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (opens_outside(uri) && asks_for_system_browser(action, type))
        bounds.opener.open(uri);
    // Opened links end here too, so that they do not also load in the window.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

void keep_window_on_page(WebKitWebView* view, PageOrigin origin, Opener& opener)
{
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(decide_policy),
        std::make_unique<PageBounds>(std::move(origin), opener).release(),
        [](gpointer bounds, GClosure*) { destroy_released<PageBounds>(bounds); }, GConnectFlags {});
}

} // namespace mirvo
