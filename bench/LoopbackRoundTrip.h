#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The floor for getting a message across: round trips of one text frame between two Beast
// WebSocket endpoints over loopback in this process, in seconds each, each after `pause`. With a
// pause, as between key presses, both ends are asleep when the frame goes out, and waking them is
// part of the time.
std::vector<double> loopbackRoundTrips(std::size_t count, const std::string& payload,
                                       std::chrono::milliseconds pause);

}  // namespace bench
