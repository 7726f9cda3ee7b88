#include "Platform/WebSocketURL.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::uint16_t defaultPort = 80;

bool isPrintableASCII(char c) {
    return c > ' ' && c < '\x7f';
}

// `lowercase` must already be in lower case: only `text` is folded, and only its A to Z. Texts of
// different lengths are unequal.
bool equalsIgnoringCase(std::string_view text, std::string_view lowercase) {
    return std::equal(
        text.begin(), text.end(), lowercase.begin(), lowercase.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// An empty port stands for the default one, as in any URL.
std::variant<std::uint16_t, std::string> parsePort(std::string_view text) {
    if (text.empty()) {
        return defaultPort;
    }
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return "its port \"" + std::string(text) + "\" is not a number";
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Stopping here keeps a long run of digits from overflowing `value`. The rest goes unread,
        // so "99999x" is reported as out of range, not as no number.
        if (value > 65535) {
            break;
        }
    }
    if (value == 0 || value > 65535) {
        return "its port " + std::string(text) + " is not between 1 and 65535";
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::variant<WebSocketURL, std::string> WebSocketURL::parse(std::string_view url) {
    if (!std::all_of(url.begin(), url.end(), isPrintableASCII)) {
        return std::string("it holds a character that a URL can't have");
    }
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::string("it has no scheme");
    }
    auto scheme = url.substr(0, schemeEnd);
    if (equalsIgnoringCase(scheme, "wss")) {
        return std::string("secure WebSocket connections are not supported");
    }
    if (!equalsIgnoringCase(scheme, "ws")) {
        return "its scheme \"" + std::string(scheme) + "\" is not ws";
    }

    auto rest = url.substr(schemeEnd + 3);
    auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, authorityEnd);
    auto pathAndQuery = rest.substr(authorityEnd);
    if (pathAndQuery.find('#') != std::string_view::npos) {
        return std::string("a WebSocket URL can't have a fragment");
    }
    if (authority.find('@') != std::string_view::npos) {
        return std::string("user information in the URL is not supported");
    }

    WebSocketURL result;
    std::string_view hostAsWritten;
    std::string_view portText;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::string("its IPv6 address has no closing bracket");
        }
        // The header keeps the brackets, while the host loses them because make_address takes the
        // bare address: "[::1]:81" gives "[::1]", "::1" and port text "81".
        hostAsWritten = authority.substr(0, close + 1);
        result.host = std::string(authority.substr(1, close - 1));
        auto afterHost = authority.substr(close + 1);
        if (!afterHost.empty()) {
            if (afterHost.front() != ':') {
                return std::string("its IPv6 address is followed by something other than a port");
            }
            portText = afterHost.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        // With no colon the count is npos, which takes the whole authority.
        hostAsWritten = authority.substr(0, colon);
        result.host = std::string(hostAsWritten);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (result.host.empty()) {
        return std::string("it has no host");
    }

    auto port = parsePort(portText);
    if (auto* why = std::get_if<std::string>(&port)) {
        return std::move(*why);
    }
    result.port = std::get<std::uint16_t>(port);
    // Built by push_back and append: for `"/" + text`, and for assigning "/" here, g++ 12 at -O3
    // reports an overlapping copy inside std::string that cannot happen (a false -Wrestrict).
    if (!pathAndQuery.starts_with('/')) {
        // The target must start with a slash: "" becomes "/" and "?x" becomes "/?x".
        result.target.push_back('/');
    }
    result.target.append(pathAndQuery);
    result.hostHeader = std::string(hostAsWritten);
    // A port of 80 is left out of the header even when the URL spells it out.
    if (result.port != defaultPort) {
        result.hostHeader.append(":").append(std::to_string(result.port));
    }
    return result;
}

}  // namespace platform
