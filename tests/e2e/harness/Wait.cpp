/*
 * Polls a condition, checking it before the first sleep, so one that already holds costs no wait.
 */
#include "Wait.h"

#include <thread>

namespace e2e {

bool waitUntil(const std::function<bool()>& condition, Duration timeout, Duration interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Checked once more, as it may have come true since the loop's test.
            return condition();
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace e2e
