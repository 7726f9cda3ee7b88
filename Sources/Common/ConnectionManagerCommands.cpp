// The outgoing half of the host protocol: the commands the plugin can send to the host.

#include <string_view>

#include "ConnectionManager.h"

using platform::JSONValue;
using platform::JSONWritingOptions;
using platform::OptionalJSON;

namespace {

// Builds the part that the context-bound commands share. The context goes back to the host as the
// JSON value it is, with no check of its kind. Each caller returns early on an absent context, so
// the messages built here do carry one.
JSONValue commandFor(std::string_view event, const OptionalJSON& context) {
    JSONValue message = JSONValue::object();
    message["event"] = event;
    if (context) {
        message["context"] = *context;
    }
    return message;
}

// A title or an image with its target; an absent value leaves its member out.
JSONValue appearancePayload(std::string_view key, const OptionalJSON& value, std::int32_t target) {
    // The title "Hi" with target 0 gives {"title":"Hi","target":0}, and an absent title gives
    // {"target":0}. The target is not checked against the cases of SDKTarget.
    JSONValue payload = JSONValue::object();
    if (value) {
        payload[key] = *value;
    }
    payload["target"] = target;
    return payload;
}

}  // namespace

// Only a missing context stops the command. An absent title is still sent, as a payload that holds
// the target alone.
void ConnectionManager::setTitle(const OptionalJSON& title, const OptionalJSON& context,
                                 std::int32_t target) {
    if (!context) {
        return;
    }
    auto message = commandFor("setTitle", context);
    message["payload"] = appearancePayload("title", title, target);
    sendMessage(message, JSONWritingOptions::PrettyPrinted,
                "Failed to change the title due to error %@");
}

// Follows the same rule as setTitle: without an image the message still goes out with its target.
// The image value is passed on unconverted.
void ConnectionManager::setImage(const OptionalJSON& image, const OptionalJSON& context,
                                 std::int32_t target) {
    if (!context) {
        return;
    }
    auto message = commandFor("setImage", context);
    message["payload"] = appearancePayload("image", image, target);
    sendMessage(message, JSONWritingOptions::PrettyPrinted,
                "Failed to change the image due to error %@");
}

// The event and the context are the whole message; there is no payload member.
void ConnectionManager::showAlertForContext(const OptionalJSON& context) {
    if (!context) {
        return;
    }
    sendMessage(commandFor("showAlert", context), JSONWritingOptions::PrettyPrinted,
                "Failed to show the alert due to error %@");
}

void ConnectionManager::showOKForContext(const OptionalJSON& context) {
    if (!context) {
        return;
    }
    // The host spells the event with a lower-case k.
    sendMessage(commandFor("showOk", context), JSONWritingOptions::PrettyPrinted,
                "Failed to show OK due to error %@");
}

// The settings become the payload itself, not a member of it: {"n":1} is sent as
// "payload":{"n":1}. Both values must be present, but their JSON kind is not checked.
void ConnectionManager::setSettings(const OptionalJSON& settings, const OptionalJSON& context) {
    if (!settings || !context) {
        return;
    }
    auto message = commandFor("setSettings", context);
    message["payload"] = *settings;
    sendMessage(message, JSONWritingOptions::Compact,
                "Failed to change the settings due to error %@");
}

// Unlike the settings, the state is wrapped in an object, so the state 1 is sent as
// "payload":{"state":1}.
void ConnectionManager::setState(const OptionalJSON& state, const OptionalJSON& context) {
    if (!state || !context) {
        return;
    }
    auto message = commandFor("setState", context);
    message["payload"] = JSONValue::object();
    message["payload"]["state"] = *state;
    sendMessage(message, JSONWritingOptions::PrettyPrinted,
                "Failed to change the state due to error %@");
}

// This command has no context, so it builds its message without commandFor. Absent and empty texts
// send nothing.
void ConnectionManager::logMessage(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return;
    }
    JSONValue message = JSONValue::object();
    message["event"] = "logMessage";
    message["payload"] = JSONValue::object();
    message["payload"]["message"] = *text;
    sendMessage(message, JSONWritingOptions::PrettyPrinted,
                "Failed to send the log message due to error %@");
}
