#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// What opening a connection needs of a ws:// URL.
struct WebSocketURL {
    std::string host;  // as written; an IPv6 address without its brackets
    std::uint16_t port = 80;
    std::string target;      // the request line's path and query, at least "/"
    std::string hostHeader;  // the value of the handshake's Host field

    // The URL's parts, or why it can't be used. Secure (wss) URLs, user information and fragments
    // are refused, and so is any character outside printable ASCII.
    static std::variant<WebSocketURL, std::string> parse(std::string_view url);
};

}  // namespace platform
