#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "Platform/RunLoop.h"

namespace devhost {

// Runs the main run loop until `done` holds or the limit has passed; reports whether it holds.
// The loop is run in short slices, so that `done` may also watch something outside the loop.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        platform::RunLoop::main().runMode(
            platform::RunLoopMode::Default,
            platform::Date{std::min(deadline, now + std::chrono::milliseconds(10))});
    }
    return true;
}

// Runs the main run loop for a while, to see that something does not happen.
inline void runMainLoopFor(std::chrono::steady_clock::duration duration) {
    runMainLoopUntil([] { return false; }, duration);
}

}  // namespace devhost
