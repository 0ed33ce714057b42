#pragma once

#include <webkit2/webkit2.h>

namespace mirvo {

// Under WebDriver only. WebKitGTK 2.50 answers the driver's screenshot command once the page has
// painted its next frame, and in software drawing a still page paints none, so the command would
// wait until the page next changes. This keeps a frame coming a few times a second by moving an
// empty, invisible element of its own by a hundredth of a pixel: nothing on screen changes.
void keep_frames_coming_for_automation(WebKitUserContentManager* content);

} // namespace mirvo
