/*
 * Feeds WebSocketURL::parse two tables of URLs, one it must take apart and one it must refuse. The
 * result is a variant that holds either a WebSocketURL or a std::string with the reason, and each
 * test asks for the alternative it expects.
 */
#include "Platform/WebSocketURL.h"

#include <gtest/gtest.h>

namespace {

using platform::WebSocketURL;

// The expected parts of one accepted URL. An IPv6 host loses its brackets in `host` but keeps them
// in `hostHeader`, which leaves out port 80 even when the URL spells it out.
struct UsableCase {
    const char* url;
    const char* host;
    std::uint16_t port;
    const char* target;
    const char* hostHeader;
};

TEST(WebSocketURLTest, TakesAUsableURLApart) {
    const UsableCase cases[] = {
        {"ws://127.0.0.1:28196", "127.0.0.1", 28196, "/", "127.0.0.1:28196"},
        {"ws://127.0.0.1:28196/", "127.0.0.1", 28196, "/", "127.0.0.1:28196"},
        {"WS://Example.org/a/b?c=d", "Example.org", 80, "/a/b?c=d", "Example.org"},
        {"ws://localhost?x", "localhost", 80, "/?x", "localhost"},
        {"ws://localhost:", "localhost", 80, "/", "localhost"},
        {"ws://127.0.0.1:80", "127.0.0.1", 80, "/", "127.0.0.1"},
        {"ws://127.0.0.1:00443", "127.0.0.1", 443, "/", "127.0.0.1:443"},
        {"ws://127.0.0.1:65535", "127.0.0.1", 65535, "/", "127.0.0.1:65535"},
        {"ws://[::1]:9000/x", "::1", 9000, "/x", "[::1]:9000"},
        {"ws://[::1]", "::1", 80, "/", "[::1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parsed = WebSocketURL::parse(c.url);
        auto* url = std::get_if<WebSocketURL>(&parsed);
        // The streamed part is evaluated only when the assertion fails, so std::get finds the
        // string there; on a parsed URL it would throw.
        ASSERT_NE(url, nullptr) << std::get<std::string>(parsed);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->hostHeader, c.hostHeader);
    }
}

TEST(WebSocketURLTest, RefusesAURLItCantUse) {
    // The port cases sit around the 16-bit range: 0 and 65536 fall just outside it, and the twenty
    // nines overflow even 64 bits.
    const char* const cases[] = {
        "",
        "127.0.0.1:80",
        "http://127.0.0.1:80",
        "wss://127.0.0.1:443",
        "ws://",
        "ws://:80",
        "ws://127.0.0.1:-1",
        "ws://127.0.0.1:0",
        "ws://127.0.0.1:65536",
        "ws://127.0.0.1:99999999999999999999",
        "ws://127.0.0.1:8a",
        "ws://127.0.0.1/a b",
        "ws://127.0.0.1/\xc3\xa9",
        "ws://127.0.0.1/\n",
        "ws://127.0.0.1/#fragment",
        "ws://user@127.0.0.1",
        "ws://[::1",
        "ws://[::1]x",
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        auto parsed = WebSocketURL::parse(url);
        auto* why = std::get_if<std::string>(&parsed);
        ASSERT_NE(why, nullptr);
        EXPECT_FALSE(why->empty());
    }
}

}  // namespace
