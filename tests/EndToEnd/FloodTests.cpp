#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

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

// Waits until the plugin has logged `line`, which it does only after handling every message sent
// before it, looking at the plugin with `watch` meanwhile. Reports whether the line came.
bool waitForLoggedLine(RegisteredPlugin& session, const std::string& line,
                       std::chrono::milliseconds timeout, const std::function<void()>& watch) {
    const std::string entryEnd = line + "\n";
    std::size_t searchedUpTo = 0;
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (std::chrono::steady_clock::now() < deadline && session.plugin.isRunning()) {
        watch();
        const auto text = session.plugin.standardError();
        if (text.find(entryEnd, searchedUpTo) != std::string::npos) {
            return true;
        }
        searchedUpTo = text.size() > entryEnd.size() ? text.size() - entryEnd.size() : 0;
        std::this_thread::sleep_for(20ms);
    }
    return false;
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
    std::size_t mostQueued = 0;
    std::int64_t mostResident = 0;
    const bool ended = waitForLoggedLine(session, devhost::failureLine(end), 60s, [&] {
        mostQueued = std::max(mostQueued, session.host.queuedSendCount());
        mostResident = std::max(mostResident, devhost::residentBytes(pid).value_or(0));
    });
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

// Messages close to the largest the connection takes, sent while a script holds the main thread:
// the plugin reads ahead only while the waiting messages are few and small in total, so its memory
// stays within a few such messages, however many the host sends. Where memory is not measured the
// messages are smaller and fewer: reading their JSON there takes seconds per mebibyte, and the
// client's own tests cover the byte bound in those builds.
struct LargeMessages {
    std::size_t size;
    std::size_t count;
};

LargeMessages largeMessages() {
    constexpr std::size_t mebibytes = 1024 * 1024;
    if (measuresMemory()) {
        return {16 * mebibytes - 1024, 10};
    }
    return {1 * mebibytes, 4};
}

constexpr auto mainThreadHold = 1500ms;
// Handling one of the messages takes about five times its size (its text, the JSON reader's
// buffers, the value read); the read-ahead holds less than two of them at a time, where one bounded
// by their count alone would hold all ten.
constexpr std::int64_t largeMessagesResidentLimit = 128 * mebibyte;

TEST(Flood, LargeMessagesWaitingForAHeldMainThreadStayWithinAFewOfThemInMemory) {
    devhost::PluginProcess::Options options;
    options.environment[devhost::standInDelayVariable] =
        std::to_string(scaled(mainThreadHold).count());
    RegisteredPlugin session(std::move(options));
    ASSERT_TRUE(session.registration) << session.plugin.standardError();
    const int pid = session.plugin.pid();

    // An action shown on a key runs the wake-up script, which holds the main thread.
    session.host.sendText(
        R"({"event":"willAppear","action":"com.example.commandtab.action","context":"key-1",)"
        R"("device":"device-1","payload":{"settings":{},"coordinates":{"column":0,"row":0},)"
        R"("isInMultiAction":false}})");
    const auto [size, count] = largeMessages();
    std::vector<std::string> expected;
    std::int64_t bytes = 0;
    for (std::size_t index = 0; index < count; ++index) {
        auto message = devhost::largeMessage(index, size);
        expected.push_back(devhost::failureLine(message));
        bytes += static_cast<std::int64_t>(message.payload.size());
        session.host.sendBinary(std::move(message.payload));
    }
    const auto end = devhost::floodEnd("large-" + std::to_string(pid));
    expected.push_back(devhost::failureLine(end));
    session.host.sendText(end.payload);

    std::int64_t mostResident = 0;
    const bool ended = waitForLoggedLine(session, expected.back(), 60s, [&] {
        mostResident = std::max(mostResident, devhost::residentBytes(pid).value_or(0));
    });
    const auto peakResident = devhost::residentBytes(pid, "VmHWM");
    ASSERT_TRUE(ended) << "the last message was not handled; the plugin "
                       << (session.plugin.isRunning() ? "still runs" : "has ended");

    // The main thread was held while the messages came, and then handled each, in order.
    const auto runs = devhost::readScriptRecord(session.plugin.scriptRecordPath());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0].end - runs[0].start, scaled(mainThreadHold));
    const auto logged = session.plugin.logMessages();
    EXPECT_TRUE(logged == expected) << firstDifference(logged, expected);
    if (measuresMemory()) {
        EXPECT_GT(bytes, largeMessagesResidentLimit);
        ASSERT_TRUE(peakResident);
        EXPECT_LT(std::max(*peakResident, mostResident), largeMessagesResidentLimit)
            << "peak resident size, in bytes";
    }

    // And the connection is as good as before.
    const auto after = devhost::floodEnd("after the large messages");
    session.host.sendText(after.payload);
    EXPECT_TRUE(
        session.plugin.waitForStandardError(devhost::failureLine(after) + "\n", scaled(10s)));
    session.host.sendClose(1000, "done");
    EXPECT_EQ(session.plugin.waitForExit(scaled(10s)), 0);
}

}  // namespace
}  // namespace endtoend
