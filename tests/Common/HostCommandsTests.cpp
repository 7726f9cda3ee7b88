#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "Common/ConnectionManager.h"
#include "DevelopmentHost.h"
#include "MainLoop.h"
#include "Platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using platform::JSONValue;
using platform::OptionalJSON;
using Frame = devhost::DevelopmentHost::Frame;

// A manager connected to a development host in this process, registered and ready.
class HostCommands : public testing::Test {
protected:
    void SetUp() override {
        manager = ConnectionManager::initWithPort(host.port(), "uuid", "registerPlugin",
                                                  std::nullopt, nullptr);
        ASSERT_TRUE(next()) << "no registration";
    }

    // Runs the main loop until the host has received a message, or briefly when none comes.
    std::optional<Frame> next(std::chrono::milliseconds timeout = 5s) {
        std::optional<Frame> frame;
        // The host is asked with no wait, so that the condition doesn't hold up the main loop that
        // the connection needs. The condition also stores the frame it takes; after a time-out the
        // last try has left it empty.
        devhost::runMainLoopUntil([&] { return (frame = host.receive(0ms)).has_value(); }, timeout);
        return frame;
    }

    // Sends one command and returns what the host received and what was logged.
    std::pair<std::optional<Frame>, std::string> send(const std::function<void()>& command,
                                                      std::chrono::milliseconds wait = 2s) {
        // The capture spans the main loop as well as the command, so a failure reported only
        // later, while the loop runs, is still part of the returned log.
        testing::internal::CaptureStderr();
        command();
        auto frame = next(wait);
        return {std::move(frame), testing::internal::GetCapturedStderr()};
    }

    // Declared first, destroyed last: the manager and its connection go before the host closes.
    devhost::DevelopmentHost host;
    std::shared_ptr<ConnectionManager> manager;
};

TEST_F(HostCommands, EachCommandSendsItsMessageAsOneBinaryFrame) {
    const JSONValue context = "ctx-1";
    const JSONValue settings = {{"volume", 3}, {"names", {"a", "b"}}};
    const struct {
        std::function<void(ConnectionManager&)> command;
        JSONValue expected;
        bool compact;
    } cases[] = {
        {[&](auto& m) { m.setTitle("Hello", context, 0); },
         {{"event", "setTitle"},
          {"context", "ctx-1"},
          {"payload", {{"title", "Hello"}, {"target", 0}}}},
         false},
        {[&](auto& m) { m.setTitle(std::nullopt, context, -1); },
         {{"event", "setTitle"}, {"context", "ctx-1"}, {"payload", {{"target", -1}}}},
         false},
        {[&](auto& m) { m.setTitle("", context, 7); },
         {{"event", "setTitle"}, {"context", "ctx-1"}, {"payload", {{"title", ""}, {"target", 7}}}},
         false},
        {[&](auto& m) { m.setTitle(nullptr, context, 2); },
         {{"event", "setTitle"},
          {"context", "ctx-1"},
          {"payload", {{"title", nullptr}, {"target", 2}}}},
         false},
        {[&](auto& m) { m.setImage("data:image/png;base64,AAAA", JSONValue(42), 1); },
         {{"event", "setImage"},
          {"context", 42},
          {"payload", {{"image", "data:image/png;base64,AAAA"}, {"target", 1}}}},
         false},
        {[&](auto& m) { m.setImage(std::nullopt, context, 2); },
         {{"event", "setImage"}, {"context", "ctx-1"}, {"payload", {{"target", 2}}}},
         false},
        {[&](auto& m) { m.showAlertForContext(context); },
         {{"event", "showAlert"}, {"context", "ctx-1"}},
         false},
        {[&](auto& m) {
             m.showOKForContext(JSONValue{{"any", "value"}});
         },
         {{"event", "showOk"}, {"context", {{"any", "value"}}}},
         false},
        {[&](auto& m) { m.setSettings(settings, context); },
         {{"event", "setSettings"}, {"context", "ctx-1"}, {"payload", settings}},
         true},
        {[&](auto& m) { m.setSettings(JSONValue::object(), context); },
         {{"event", "setSettings"}, {"context", "ctx-1"}, {"payload", JSONValue::object()}},
         true},
        {[&](auto& m) { m.setState(0, context); },
         {{"event", "setState"}, {"context", "ctx-1"}, {"payload", {{"state", 0}}}},
         false},
        {[&](auto& m) { m.logMessage("hello from the plugin"); },
         {{"event", "logMessage"}, {"payload", {{"message", "hello from the plugin"}}}},
         false},
    };
    for (const auto& c : cases) {
        auto [frame, logged] = send([&] { c.command(*manager); });
        ASSERT_TRUE(frame) << c.expected;
        EXPECT_TRUE(frame->binary) << c.expected;
        EXPECT_FALSE(frame->fragmented) << c.expected;
        EXPECT_EQ(JSONValue::parse(frame->payload), c.expected);
        if (c.compact) {
            EXPECT_EQ(frame->payload, c.expected.dump());
        } else {
            EXPECT_NE(frame->payload.find('\n'), std::string::npos) << frame->payload;
        }
        EXPECT_EQ(logged, "");
    }
}

// Each of the first ten commands lacks its context, settings, state or message. An empty log
// message counts as missing, although an empty title is sent.
TEST_F(HostCommands, ACommandWithoutWhatItNeedsSendsNothing) {
    const OptionalJSON none;
    const std::function<void()> commands[] = {
        [&] { manager->setTitle("t", none, 0); },
        [&] { manager->setImage("i", none, 0); },
        [&] { manager->showAlertForContext(none); },
        [&] { manager->showOKForContext(none); },
        [&] { manager->setSettings(none, "c"); },
        [&] { manager->setSettings(JSONValue::object(), none); },
        [&] { manager->setState(none, "c"); },
        [&] { manager->setState(1, none); },
        [&] { manager->logMessage(std::nullopt); },
        [&] { manager->logMessage(""); },
        // Text that is not UTF-8 can't be written as JSON: dropped without a word.
        [&] { manager->setTitle(std::string("\xff\xfe"), "c", 0); },
        [&] { manager->logMessage(std::string("bad \xc3")); },
    };
    for (const auto& command : commands) {
        // Success means that nothing comes, so each command waits out its full time. The short
        // limit keeps the twelve of them to little more than a second in all.
        auto [frame, logged] = send(command, 100ms);
        EXPECT_FALSE(frame) << frame->payload;
        EXPECT_EQ(logged, "");
    }
}

TEST(HostCommandsBeforeTheConnectionOpens, AreLoggedAndLost) {
    // A host that never finishes the handshake keeps the connection opening for the whole test.
    devhost::DevelopmentHost host(devhost::DevelopmentHost::Handshake::NeverAnswer);
    auto manager = ConnectionManager::initWithPort(host.port(), "uuid", "registerPlugin",
                                                   std::nullopt, nullptr);
    const struct {
        std::function<void()> command;
        std::string failure;
    } cases[] = {
        {[&] { manager->setTitle("t", "c", 0); }, "Failed to change the title due to error "},
        {[&] { manager->setImage("i", "c", 0); }, "Failed to change the image due to error "},
        {[&] { manager->showAlertForContext("c"); }, "Failed to show the alert due to error "},
        {[&] { manager->showOKForContext("c"); }, "Failed to show OK due to error "},
        {[&] { manager->setSettings(JSONValue::object(), "c"); },
         "Failed to change the settings due to error "},
        {[&] { manager->setState(1, "c"); }, "Failed to change the state due to error "},
        {[&] { manager->logMessage("m"); }, "Failed to send the log message due to error "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        c.command();
        const auto logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("] " + c.failure), std::string::npos) << logged;
        EXPECT_EQ(logged.back(), '\n');
    }
    manager.reset();
}

}  // namespace
