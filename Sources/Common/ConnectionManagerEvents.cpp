// The incoming half of the host protocol: every message from the host is read as JSON and its
// event delivered to the delegate.

#include <array>
#include <string_view>
#include <variant>

#include "ConnectionManager.h"
#include "Platform/Log.h"

using platform::JSONValue;
using platform::OptionalJSON;
namespace JSON = platform::JSON;

namespace {

constexpr std::string_view parseFailure = "Failed to parse the JSON data: %@";

// Ties an event's name on the wire to the operation the delegate is asked about. A new event needs
// an entry in the table below, a case in EventsOperation and a case in the switch of
// handleMessage.
struct HostEvent {
    std::string_view name;
    EventsOperation operation;
};

// Compared in this order; the first equal name decides.
constexpr std::array<HostEvent, 8> hostEvents{{
    {"keyDown", EventsOperation::keyDown},
    {"keyUp", EventsOperation::keyUp},
    {"willAppear", EventsOperation::willAppear},
    {"willDisappear", EventsOperation::willDisappear},
    {"deviceDidConnect", EventsOperation::deviceDidConnect},
    {"deviceDidDisconnect", EventsOperation::deviceDidDisconnect},
    {"applicationDidLaunch", EventsOperation::applicationDidLaunch},
    {"applicationDidTerminate", EventsOperation::applicationDidTerminate},
}};

// A message holds either text or bytes, and both go through JSON::read, so the kind of frame makes
// no difference to the event.
OptionalJSON readDocument(const platform::WebSocketMessage& message) {
    return std::visit([](const auto& content) { return JSON::read(content); }, message);
}

std::string describeMessage(const platform::WebSocketMessage& message) {
    if (const auto* text = std::get_if<std::string>(&message)) {
        return *text;
    }
    return platform::Log::describe(std::get<platform::Bytes>(message));
}

}  // namespace

void ConnectionManager::socketDidReceiveMessage(platform::WebSocketClient& /*client*/,
                                                const platform::WebSocketMessage& message) {
    // Whatever goes wrong with one message, the delegate's handling included, drops that message
    // alone; the next one is handled as usual.
    try {
        handleMessage(message);
    } catch (...) {
        // The placeholder is filled with the message itself, not with the caught error, so the log
        // shows what arrived but not why it failed.
        platform::Log::write(parseFailure, describeMessage(message));
    }
}

// Works in stages: read the document, pick out the members, match the event's name, ask the
// delegate, then deliver. Each stage may end the handling by returning, which logs nothing; only
// an exception reaches the log, through socketDidReceiveMessage.
void ConnectionManager::handleMessage(const platform::WebSocketMessage& message) {
    OptionalJSON document = readDocument(message);

    // Every message is looked up alike, whatever its event; a document without members (an
    // array) fails the first lookup.
    OptionalJSON event, context, action, payload, device;
    if (document) {
        event = JSON::takeMember(*document, "event");
        context = JSON::takeMember(*document, "context");
        action = JSON::takeMember(*document, "action");
        payload = JSON::takeMember(*document, "payload");
        device = JSON::takeMember(*document, "device");
    }

    // Points into the constant table, so it stays valid after the loop; null means that no name
    // matched, and such an event is ignored.
    const HostEvent* matched = nullptr;
    for (const auto& hostEvent : hostEvents) {
        if (JSON::equalsName(event, hostEvent.name)) {
            matched = &hostEvent;
            break;
        }
    }
    if (!matched) {
        return;
    }

    const auto operation = matched->operation;
    // A delegate that overrides a handler but not respondsTo gets no events, because the base
    // class answers false. The reference taken here is released when this if statement ends.
    if (auto asked = delegate(); !asked || !asked->respondsTo(operation)) {
        return;
    }

    OptionalJSON deviceInfo;
    // Only this event has a "deviceInfo" member looked up, and only this one is dropped when
    // "device" is absent; a disconnect is delivered even without a device.
    if (operation == EventsOperation::deviceDidConnect) {
        deviceInfo = JSON::takeMember(*document, "deviceInfo");
        if (!device) {
            return;
        }
    }

    // The delegate is held only weakly between the question and the call, so it is read again and
    // may be gone by now. This reference keeps it alive until its handler returns.
    auto receiver = delegate();
    if (!receiver) {
        return;
    }
    // Absent members are passed on as absent: {"event":"keyDown","action":"a"} calls
    // keyDownForAction with "a" and three absent values. The handlers must cope with that.
    switch (operation) {
        case EventsOperation::keyDown:
            receiver->keyDownForAction(action, context, payload, device);
            break;
        case EventsOperation::keyUp:
            receiver->keyUpForAction(action, context, payload, device);
            break;
        case EventsOperation::willAppear:
            receiver->willAppearForAction(action, context, payload, device);
            break;
        case EventsOperation::willDisappear:
            receiver->willDisappearForAction(action, context, payload, device);
            break;
        case EventsOperation::deviceDidConnect:
            receiver->deviceDidConnect(device, deviceInfo);
            break;
        case EventsOperation::deviceDidDisconnect:
            receiver->deviceDidDisconnect(device);
            break;
        case EventsOperation::applicationDidLaunch:
            receiver->applicationDidLaunch(payload);
            break;
        case EventsOperation::applicationDidTerminate:
            receiver->applicationDidTerminate(payload);
            break;
    }
}
