/*
 * Stops and joins capture threads still running; a moved-from recording has none.
 */
#include "recording/recording.hpp"

namespace mirvo {

Recording::~Recording()
{
    if (stop_requested)
        stop_requested->request();
    for (auto& thread : capture_threads) {
        if (thread.joinable())
            thread.join();
    }
}

} // namespace mirvo
