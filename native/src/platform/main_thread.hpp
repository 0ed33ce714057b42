#pragma once

#include <functional>

namespace mirvo {

// The one way onto the main thread: `work` runs there, from the event loop, soon.
// Safe to call from any thread.
void post_to_main(std::function<void()> work);

} // namespace mirvo
