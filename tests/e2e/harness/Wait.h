// How the end-to-end tests wait: every wait polls its condition and ends as soon as it holds.
#pragma once

#include <chrono>
#include <functional>

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Long enough for a start of the program, or a message box of it, under the sanitizers while
// the whole suite runs a test per core (5 s was missed there now and then); every wait polls,
// so a passing test never sits out a timeout.
constexpr Duration DefaultTimeout = 10000ms;

// Polls condition until it holds or timeout has passed; gives its last result.
bool waitUntil(const std::function<bool()>& condition, Duration timeout = DefaultTimeout,
               Duration interval = 5ms);

} // namespace e2e
