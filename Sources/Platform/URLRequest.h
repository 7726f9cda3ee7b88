#pragma once

#include <chrono>
#include <string>

namespace platform {

// A request for a URL, with the platform's default time-out for a request made from a URL alone.
struct URLRequest {
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    std::string url;
    std::chrono::milliseconds timeout = defaultTimeout;

    static URLRequest withURL(std::string url) { return URLRequest{std::move(url)}; }
};

}  // namespace platform
