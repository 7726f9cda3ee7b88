#include <gtest/gtest.h>

#include <string>

#include "Common/ConnectionManager.h"
#include "RecordingDelegate.h"

namespace {

using platform::Bytes;
using platform::JSONValue;
using platform::OptionalJSON;
using O = EventsOperation;

// The message follows this text: as it came if it was text, as a length and hexadecimal bytes if
// it was binary.
constexpr std::string_view failureLine = "Failed to parse the JSON data: ";

// A manager whose connection is never used: nothing listens on port 1, and the failure that the
// client reports is never handled because these tests don't run the main loop.
class MessageHandler : public testing::Test {
protected:
    void useDelegate(std::set<O> implemented) {
        delegate = std::make_shared<RecordingDelegate>(std::move(implemented));
        manager =
            ConnectionManager::initWithPort(1, "uuid", "registerPlugin", std::nullopt, delegate);
    }

    // Handles the text as a text message and returns what was logged.
    std::string receiveText(const std::string& text) {
        return receive(platform::WebSocketMessage{text});
    }
    std::string receiveBinary(const std::string& text) {
        return receive(platform::WebSocketMessage{Bytes(text.begin(), text.end())});
    }
    std::string receive(const platform::WebSocketMessage& message) {
        testing::internal::CaptureStderr();
        // The handler does its work within this call, so the log and the recorded calls are
        // complete when it returns, without a main loop.
        manager->socketDidReceiveMessage(*manager->socket(), message);
        return testing::internal::GetCapturedStderr();
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ConnectionManager> manager;
};

// Text that isn't JSON, plain values such as 42, and objects with a missing or unknown event are
// dropped silently. Arrays, and objects whose "event" isn't text, are logged. Event names are
// case-sensitive, so "KeyDown" is unknown. A deviceDidConnect without "device" is dropped too, yet
// one with a null device is delivered in the next test.
TEST_F(MessageHandler, UnusableMessagesAreDroppedAndOnlySomeLog) {
    useDelegate(RecordingDelegate::all());
    const struct {
        std::string message;
        bool logs;
    } cases[] = {
        {"not json", false},
        {"", false},
        {"42", false},
        {"\"keyDown\"", false},
        {"null", false},
        {"{\"event\": \"keyDown\"", false},
        {"{}", false},
        {"{\"event\": \"KeyDown\"}", false},
        {"{\"event\": \"somethingElse\"}", false},
        {"{\"context\": \"c\"}", false},
        {"{\"event\": \"deviceDidConnect\", \"deviceInfo\": {}}", false},
        {"[]", true},
        {"[{\"event\": \"keyDown\"}]", true},
        {"{\"event\": 5}", true},
        {"{\"event\": null}", true},
        {"{\"event\": true}", true},
        {"{\"event\": [\"keyDown\"]}", true},
        {"{\"event\": {\"name\": \"keyDown\"}}", true},
    };
    for (const auto& c : cases) {
        const auto logged = receiveText(c.message);
        if (c.logs) {
            EXPECT_NE(logged.find(std::string(failureLine) + c.message + "\n"), std::string::npos)
                << c.message << " logged: " << logged;
        } else {
            EXPECT_EQ(logged, "") << c.message;
        }
    }
    // Calls add up over the whole table, so one check at the end covers every case.
    EXPECT_TRUE(delegate->calls.empty());
}

// Key and appearance events pass action, context, payload and device in that order, however the
// message orders its keys. A key that is missing arrives as std::nullopt and a null one as
// nullptr. Keys that an event has no use for are left out, such as "extra", or the "device" of
// applicationDidLaunch.
TEST_F(MessageHandler, DeliversEachEventWithItsArgumentsInOrder) {
    useDelegate(RecordingDelegate::all());
    const JSONValue payload = {{"settings", {{"a", 1}}}, {"coordinates", {{"row", 0}}}};
    const JSONValue info = {{"type", 0}};
    const struct {
        JSONValue message;
        O operation;
        std::vector<OptionalJSON> arguments;
    } cases[] = {
        {{{"payload", payload},
          {"device", "D"},
          {"event", "keyDown"},
          {"action", "A"},
          {"context", "C"},
          {"extra", 1}},
         O::keyDown,
         {"A", "C", payload, "D"}},
        {{{"event", "keyDown"}},
         O::keyDown,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {{{"event", "keyUp"}, {"context", 7}},
         O::keyUp,
         {std::nullopt, 7, std::nullopt, std::nullopt}},
        {{{"event", "willAppear"}, {"context", nullptr}, {"payload", nullptr}},
         O::willAppear,
         {std::nullopt, nullptr, nullptr, std::nullopt}},
        {{{"event", "willDisappear"}, {"action", 1}},
         O::willDisappear,
         {1, std::nullopt, std::nullopt, std::nullopt}},
        {{{"event", "deviceDidConnect"}, {"device", "D"}, {"deviceInfo", info}},
         O::deviceDidConnect,
         {"D", info}},
        {{{"event", "deviceDidConnect"}, {"device", nullptr}},
         O::deviceDidConnect,
         {nullptr, std::nullopt}},
        {{{"event", "deviceDidDisconnect"}}, O::deviceDidDisconnect, {std::nullopt}},
        {{{"event", "applicationDidLaunch"}, {"payload", {{"application", "x"}}}, {"device", "D"}},
         O::applicationDidLaunch,
         {JSONValue{{"application", "x"}}}},
        {{{"event", "applicationDidTerminate"}}, O::applicationDidTerminate, {std::nullopt}},
    };
    for (const auto& c : cases) {
        // Without this, calls[0] would still be the first case's call.
        delegate->calls.clear();
        EXPECT_EQ(receiveText(c.message.dump()), "");
        ASSERT_EQ(delegate->calls.size(), 1u) << c.message;
        EXPECT_EQ(delegate->calls[0].operation, c.operation) << c.message;
        EXPECT_EQ(delegate->calls[0].arguments, c.arguments) << c.message;
    }
}

TEST_F(MessageHandler, TextAndBinaryMessagesDeliverTheSameEvent) {
    useDelegate(RecordingDelegate::all());
    const std::string message = R"({"event":"keyDown","action":"A","context":"C","device":"D"})";
    receiveText(message);
    receiveBinary(message);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[0].arguments, delegate->calls[1].arguments);

    // A binary message that fails is shown as bytes.
    const auto logged = receiveBinary("[1]");
    // The bytes are the characters of the message: 5b is "[", 31 is "1" and 5d is "]".
    EXPECT_NE(logged.find("Failed to parse the JSON data: {length = 3, bytes = 0x5b315d}"),
              std::string::npos)
        << logged;
}

TEST_F(MessageHandler, AnOperationTheDelegateLacksIsSkippedSilently) {
    useDelegate({O::keyUp});
    EXPECT_EQ(receiveText(R"({"event":"keyDown"})"), "");
    // The device is given, so the missing operation is the only reason left to skip this event.
    EXPECT_EQ(receiveText(R"({"event":"deviceDidConnect","device":"D","deviceInfo":{}})"), "");
    EXPECT_TRUE(delegate->calls.empty());
    // The same manager still delivers the one operation that the delegate has.
    EXPECT_EQ(receiveText(R"({"event":"keyUp"})"), "");
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(MessageHandler, AFailingOperationIsLoggedAndTheNextMessageIsHandled) {
    useDelegate(RecordingDelegate::all());
    delegate->failEveryCall = true;
    // The line break inside the message must show up unchanged in the log, which then runs over
    // two lines.
    const std::string message = "{\"event\": \"keyDown\",\n \"context\": \"C\"}";
    EXPECT_NE(receiveText(message).find(std::string(failureLine) + message + "\n"),
              std::string::npos);
    delegate->failEveryCall = false;
    EXPECT_EQ(receiveText(R"({"event":"keyUp"})"), "");
    // Two calls, because the delegate records a call even when it then fails.
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[1].operation, O::keyUp);
}

TEST_F(MessageHandler, WithoutADelegateNothingIsDeliveredButFailuresStillLog) {
    useDelegate(RecordingDelegate::all());
    EXPECT_EQ(delegate->connectionManagerCalls, 1);
    delegate.reset();
    EXPECT_EQ(receiveText(R"({"event":"keyDown"})"), "");
    // An array fails with or without a delegate, so this line is logged although nobody could have
    // received the event.
    EXPECT_NE(receiveText("[]").find(failureLine), std::string::npos);
}

}  // namespace
