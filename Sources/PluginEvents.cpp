// The host's events as the plugin answers them. Each argument is taken over into the plugin's own
// types before anything else happens; a value of the wrong kind fails the event.

#include <stdexcept>
#include <string>

#include "Plugin.h"

using platform::OptionalJSON;

namespace {

// Refers into the JSON value itself, without a copy, so the result may be used only while `value`
// lives. An absent value counts as an empty string, but a JSON null that is present is not a
// string and throws.
const std::string& takeString(const OptionalJSON& value, const char* what) {
    static const std::string empty;
    if (!value) {
        return empty;
    }
    if (!value->is_string()) {
        throw std::invalid_argument(std::string(what) + " is not a string");
    }
    return value->get_ref<const std::string&>();
}

// Follows takeString's rules, with a static empty dictionary for an absent value; an array or a
// number throws, and `what` names the argument in the message.
const Plugin::Dictionary& takeDictionary(const OptionalJSON& value, const char* what) {
    static const Plugin::Dictionary empty;
    if (!value) {
        return empty;
    }
    if (!value->is_object()) {
        throw std::invalid_argument(std::string(what) + " is not a dictionary");
    }
    return value->get_ref<const Plugin::Dictionary&>();
}

// The four arguments of an action event, taken over in their order.
struct ActionEvent {
    // These are references: an event owns nothing and must not outlive the arguments it was taken
    // from.
    const std::string& action;
    // Passed on as it came, absent or of any kind; the context is the one argument that isn't
    // checked.
    const OptionalJSON& context;
    const Plugin::Dictionary& payload;
    const std::string& device;
};

// Checks the action, then the payload, then the device, and stops at the first of the wrong kind.
// With a payload of 5 and a device of 7, the error reads "payload is not a dictionary" and the
// device is never looked at.
ActionEvent takeActionEvent(const OptionalJSON& action, const OptionalJSON& context,
                            const OptionalJSON& payload, const OptionalJSON& device) {
    const auto& takenAction = takeString(action, "action");
    const auto& takenPayload = takeDictionary(payload, "payload");
    // The taken values are references themselves, so the result refers to the caller's arguments
    // or the static empties, not to locals of this function.
    return {takenAction, context, takenPayload, takeString(device, "device")};
}

}  // namespace

// When taking over throws, handleKeyDown isn't reached: a malformed press runs no script and
// leaves a pending release as it was.
void Plugin::keyDownForAction(const OptionalJSON& action, const OptionalJSON& context,
                              const OptionalJSON& payload, const OptionalJSON& device) {
    const auto event = takeActionEvent(action, context, payload, device);
    handleKeyDown(event.action, event.context, event.payload, event.device);
}

void Plugin::keyUpForAction(const OptionalJSON& action, const OptionalJSON& context,
                            const OptionalJSON& payload, const OptionalJSON& device) {
    const auto event = takeActionEvent(action, context, payload, device);
    handleKeyUp(event.action, event.context, event.payload, event.device);
}

void Plugin::willAppearForAction(const OptionalJSON& action, const OptionalJSON& context,
                                 const OptionalJSON& payload, const OptionalJSON& device) {
    const auto event = takeActionEvent(action, context, payload, device);
    handleWillAppear(event.action, event.context, event.payload, event.device);
}

void Plugin::willDisappearForAction(const OptionalJSON& action, const OptionalJSON& context,
                                    const OptionalJSON& payload, const OptionalJSON& device) {
    const auto event = takeActionEvent(action, context, payload, device);
    handleWillDisappear(event.action, event.context, event.payload, event.device);
}

void Plugin::deviceDidConnect(const OptionalJSON& device, const OptionalJSON& deviceInfo) {
    const auto& takenDevice = takeString(device, "device");
    const auto& takenInfo = takeDictionary(deviceInfo, "device information");
    handleDeviceDidConnect(takenDevice, takenInfo);
}

void Plugin::deviceDidDisconnect(const OptionalJSON& device) {
    handleDeviceDidDisconnect(takeString(device, "device"));
}

void Plugin::applicationDidLaunch(const OptionalJSON& payload) {
    handleApplicationDidLaunch(takeDictionary(payload, "payload"));
}

void Plugin::applicationDidTerminate(const OptionalJSON& payload) {
    handleApplicationDidTerminate(takeDictionary(payload, "payload"));
}

// The arguments are ignored, so each press is one switch step whichever action or device it came
// from. Two presses before the release fires run the script twice but leave one timer, since
// performSwitchStep replaces the pending one.
void Plugin::handleKeyDown(const std::string&, const Context&, const Dictionary&,
                           const std::string&) {
    performSwitchStep();
}

void Plugin::handleWillAppear(const std::string&, const Context&, const Dictionary&,
                              const std::string&) {
    wakeUp();
}

// A key release doesn't let Command go and an action's removal doesn't cancel the release: only
// the release timer does. Device and application events change nothing.
void Plugin::handleKeyUp(const std::string&, const Context&, const Dictionary&,
                         const std::string&) {}
void Plugin::handleWillDisappear(const std::string&, const Context&, const Dictionary&,
                                 const std::string&) {}
// The arguments have been checked by the time this runs, so device information of the wrong kind
// still fails the event although nothing here reads it.
void Plugin::handleDeviceDidConnect(const std::string&, const Dictionary&) {}
void Plugin::handleDeviceDidDisconnect(const std::string&) {}
void Plugin::handleApplicationDidLaunch(const Dictionary&) {}
void Plugin::handleApplicationDidTerminate(const Dictionary&) {}
