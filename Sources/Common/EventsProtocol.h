#pragma once

#include <memory>

#include "Platform/JSON.h"

class ConnectionManager;

// The optional operations of EventsProtocol, for asking a delegate whether it implements one.
enum class EventsOperation {
    keyDown,
    keyUp,
    willAppear,
    willDisappear,
    deviceDidConnect,
    deviceDidDisconnect,
    applicationDidLaunch,
    applicationDidTerminate,
};

// How the connection manager delivers host events. Every argument is the value the host sent, of
// whatever JSON kind, or absent when the message had no such member.
class EventsProtocol {
public:
    using OptionalJSON = platform::OptionalJSON;

    virtual ~EventsProtocol() = default;

    virtual void setConnectionManager(std::shared_ptr<ConnectionManager> connectionManager) = 0;

    virtual void keyDownForAction(const OptionalJSON& /*action*/, const OptionalJSON& /*context*/,
                                  const OptionalJSON& /*payload*/, const OptionalJSON& /*device*/) {
    }
    virtual void keyUpForAction(const OptionalJSON& /*action*/, const OptionalJSON& /*context*/,
                                const OptionalJSON& /*payload*/, const OptionalJSON& /*device*/) {}
    virtual void willAppearForAction(const OptionalJSON& /*action*/,
                                     const OptionalJSON& /*context*/,
                                     const OptionalJSON& /*payload*/,
                                     const OptionalJSON& /*device*/) {}
    virtual void willDisappearForAction(const OptionalJSON& /*action*/,
                                        const OptionalJSON& /*context*/,
                                        const OptionalJSON& /*payload*/,
                                        const OptionalJSON& /*device*/) {}
    virtual void deviceDidConnect(const OptionalJSON& /*device*/,
                                  const OptionalJSON& /*deviceInfo*/) {}
    virtual void deviceDidDisconnect(const OptionalJSON& /*device*/) {}
    virtual void applicationDidLaunch(const OptionalJSON& /*payload*/) {}
    virtual void applicationDidTerminate(const OptionalJSON& /*payload*/) {}

    // Whether this delegate implements an optional operation. A class that overrides one of them
    // answers yes for it; callers ask before every call.
    virtual bool respondsTo(EventsOperation /*operation*/) const { return false; }
};
