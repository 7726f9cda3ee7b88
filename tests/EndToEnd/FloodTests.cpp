#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "EndToEnd.h"
#include "HostMessageFlood.h"
#include "ProcessUsage.h"

namespace endtoend {
namespace {

// A flood has 100,000 messages, and fewer in the sanitizer builds, whose plugin handles a message
// ten to thirty times slower; COMMANDTAB_FLOOD_MESSAGES sets the count for slower runs still, such
// as under valgrind.
#if defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
constexpr std::size_t usualFloodCount = 10'000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
constexpr std::size_t usualFloodCount = 20'000;
#else
constexpr bool sanitized = false;
constexpr std::size_t usualFloodCount = 100'000;
#endif

std::size_t floodCount() {
    const char* text = std::getenv("COMMANDTAB_FLOOD_MESSAGES");
    return text ? std::strtoul(text, nullptr, 10) : usualFloodCount;
}

// Memory is measured only where the plugin runs as built: a sanitizer's shadow memory and
// quarantine, or a wrapper such as valgrind, would be measured with it.
bool measuresMemory() {
    return !sanitized && !std::getenv("COMMANDTAB_PLUGIN_WRAPPER");
}

constexpr std::int64_t mebibyte = 1024 * 1024;
constexpr std::int64_t residentLimit = 64 * mebibyte;

// The first entry where the log differs from what was expected, with its neighbours: the whole of
// tens of thousands of lines would drown the difference.
std::string firstDifference(const std::vector<std::string>& logged,
                            const std::vector<std::string>& expected) {
    const auto differs =
        std::mismatch(logged.begin(), logged.end(), expected.begin(), expected.end());
    const auto index = static_cast<std::size_t>(differs.first - logged.begin());
    std::string text = "logged " + std::to_string(logged.size()) + " entries, expected " +
                       std::to_string(expected.size()) + "; first difference at " +
                       std::to_string(index) + ":";
    for (std::size_t i = index; i < index + 3; ++i) {
        text += "\n  logged:   " + (i < logged.size() ? logged[i].substr(0, 200) : "(none)");
        text += "\n  expected: " + (i < expected.size() ? expected[i].substr(0, 200) : "(none)");
    }
    return text;
}

TEST(Flood, EveryMessageIsHandledInOrderWhileMemoryStaysBounded) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration) << session.plugin.standardError();
    const int pid = session.plugin.pid();

    // The whole flood is queued at once: the host writes as fast as TCP takes it.
    const auto count = floodCount();
    std::vector<std::string> expected;
    std::int64_t bytes = 0;
    auto send = [&](const devhost::FloodMessage& message) {
        if (message.logsFailure) {
            expected.push_back(devhost::failureLine(message));
        }
        bytes += static_cast<std::int64_t>(message.payload.size());
        if (message.binary) {
            session.host.sendBinary(message.payload);
        } else {
            session.host.sendText(message.payload);
        }
    };
    for (std::size_t index = 0; index < count; ++index) {
        send(devhost::floodMessage(index));
    }
    const auto end = devhost::floodEnd("flood-" + std::to_string(pid));
    send(end);

    // The last message's line comes only after every other message has been handled. Meanwhile
    // the host stays ahead of the plugin, which must not take the difference into its memory.
    const std::string endLine = devhost::failureLine(end) + "\n";
    std::size_t mostQueued = 0;
    std::int64_t mostResident = 0;
    std::size_t searchedUpTo = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + scaled(60s);
    while (!ended && std::chrono::steady_clock::now() < deadline && session.plugin.isRunning()) {
        mostQueued = std::max(mostQueued, session.host.queuedSendCount());
        mostResident = std::max(mostResident, devhost::residentBytes(pid).value_or(0));
        const auto text = session.plugin.standardError();
        ended = text.find(endLine, searchedUpTo) != std::string::npos;
        searchedUpTo = text.size() > endLine.size() ? text.size() - endLine.size() : 0;
        if (!ended) {
            std::this_thread::sleep_for(20ms);
        }
    }
    const auto peakResident = devhost::residentBytes(pid, "VmHWM");
    ASSERT_TRUE(ended) << "the last message was not handled; the plugin "
                       << (session.plugin.isRunning() ? "still runs" : "has ended");

    // Exactly the messages that fail logged their line, each once and in the order sent.
    const auto logged = session.plugin.logMessages();
    EXPECT_TRUE(logged == expected) << firstDifference(logged, expected);

    // The host was far ahead of the plugin; had the plugin read ahead without a bound, it could
    // have taken in more than the limit.
    EXPECT_GT(mostQueued, count / 10);
    if (measuresMemory()) {
        EXPECT_GT(bytes, residentLimit);
        ASSERT_TRUE(peakResident);
        EXPECT_LT(std::max(*peakResident, mostResident), residentLimit)
            << "peak resident size, in bytes";
    }

    // And the connection is as good as before.
    EXPECT_TRUE(session.plugin.isRunning());
    session.host.sendClose(1000, "done");
    EXPECT_EQ(session.plugin.waitForExit(scaled(10s)), 0);
}

}  // namespace
}  // namespace endtoend
