#include "platform/linux/shell/automation_frames.hpp"

#include "platform/c_handle.hpp"

namespace mirvo {

namespace {

// Runs in a world of its own, so the page's scripts never see it; the element lies outside body.
constexpr const char* FRAME_TICKS = R"js(
(() => {
  const tick = document.createElement("mirvo-frame-tick");
  tick.style.cssText = "position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none";
  document.documentElement.appendChild(tick);
  let moved = false;
  setInterval(() => {
    moved = !moved;
    tick.style.transform = moved ? "translateX(0.01px)" : "none";
  }, 200);
})();
)js";

} // namespace

void keep_frames_coming_for_automation(WebKitUserContentManager* content)
{
    const CHandle<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new_for_world(FRAME_TICKS, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, "mirvo-automation", nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

} // namespace mirvo
