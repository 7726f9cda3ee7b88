/*
 * Brings up the WebSocket link to the host and reacts when it opens, fails or closes. initWithPort
 * fills a new manager's properties, reads the info text and opens a client that reports back to
 * the manager. Once the link is open, the stored event and UUID go out as the registration through
 * sendMessage, which the commands use as well. The properties must therefore be set before the
 * client is opened.
 */
#include "ConnectionManager.h"

#include <utility>

#include "Platform/Log.h"
#include "Platform/Process.h"
#include "Platform/URLRequest.h"

using platform::JSONValue;
using platform::JSONWritingOptions;
using platform::OptionalJSON;
namespace JSON = platform::JSON;
namespace Log = platform::Log;

namespace {

constexpr std::string_view registrationFailure = "Failed to register the plugin due to error %@";
constexpr std::string_view connectionFailure = "The socket could not be opened due to the error %@";
constexpr std::string_view connectionClosed = "Websocket closed with reason: %@";

}  // namespace

// make_shared needs a public constructor, so that constructor takes a key whose type is private to
// the class.
std::shared_ptr<ConnectionManager> ConnectionManager::initWithPort(
    std::int32_t port, std::string pluginUUID, std::string registerEvent,
    std::optional<std::string> info, std::shared_ptr<EventsProtocol> delegate) {
    auto manager = std::make_shared<ConnectionManager>(ConstructionKey{});
    manager->setPort(port);
    manager->setPluginUUID(std::move(pluginUUID));
    manager->setRegisterEvent(std::move(registerEvent));
    // Only a weak reference is kept, so the caller must hold the delegate for as long as it should
    // get events; main does so until its loop ends.
    manager->setDelegate(delegate);

    // The delegate meets the manager before anything else happens, also when the info is bad.
    if (delegate) {
        // No socket is set yet, so a command sent from inside this call is logged as failed and
        // lost.
        delegate->setConnectionManager(manager);
    }

    manager->readInfo(info);

    auto socket =
        platform::WebSocketClient::withRequest(platform::URLRequest::withURL(addressForPort(port)));
    // Storing the socket and setting its delegate come before open(), so that the open
    // notification reaches the manager and its registration finds a socket.
    manager->setSocket(socket);
    socket->setDelegate(manager);
    socket->open();
    return manager;
}

ConnectionManager::~ConnectionManager() = default;

std::string ConnectionManager::addressForPort(std::int32_t port) {
    return "ws://127.0.0.1:" + std::to_string(port);
}

// Absent, unreadable or non-object info leaves all four info properties absent and is not an
// error. An "application" that is not an object skips only its own three values; "devices" is
// still stored.
void ConnectionManager::readInfo(const std::optional<std::string>& info) {
    if (!info) {
        return;
    }
    auto document = JSON::read(*info);
    if (!document || !document->is_object()) {
        return;
    }
    if (auto application = JSON::takeMember(*document, "application");
        application && application->is_object()) {
        setApplicationVersion(JSON::takeMember(*application, "version"));
        setApplicationPlatform(JSON::takeMember(*application, "platform"));
        setApplicationLanguage(JSON::takeMember(*application, "language"));
    }
    setDevicesInfo(JSON::takeMember(*document, "devices"));
}

void ConnectionManager::sendMessage(const JSONValue& message, JSONWritingOptions options,
                                    std::string_view failureFormat) {
    auto bytes = JSON::write(message, options);
    if (!bytes) {
        return;
    }
    std::optional<platform::Error> error;
    // The local shared pointer keeps the client alive during the send, even if the property is
    // replaced meanwhile.
    if (auto socket = this->socket()) {
        socket->sendData(std::move(*bytes), error);
    } else {
        // A missing socket takes the same path as a refused send, so the log names the command
        // that was lost.
        error = platform::Error{platform::WebSocketClient::errorDomain,
                                platform::WebSocketClient::NotOpen, "There is no connection"};
    }
    if (error) {
        Log::write(failureFormat, error->description);
    }
}

// With the event "reg" and the UUID "A1" this sends {"event":"reg","uuid":"A1"}; an absent value
// leaves its member out.
void ConnectionManager::socketDidOpen(platform::WebSocketClient& /*client*/) {
    JSONValue registration = JSONValue::object();
    if (auto event = registerEvent()) {
        registration["event"] = std::move(*event);
    }
    if (auto uuid = pluginUUID()) {
        registration["uuid"] = std::move(*uuid);
    }
    sendMessage(registration, JSONWritingOptions::PrettyPrinted, registrationFailure);
}

void ConnectionManager::socketDidFail(platform::WebSocketClient& /*client*/,
                                      const platform::Error& error) {
    // The process goes on without a connection; nothing reopens it.
    Log::write(connectionFailure, error.description);
}

void ConnectionManager::socketDidClose(platform::WebSocketClient& /*client*/, std::int64_t /*code*/,
                                       const std::optional<std::string>& reason,
                                       bool /*wasClean*/) {
    Log::write(connectionClosed, Log::describe(reason));
    // Every close ends with status 0, whatever its code and whether or not it was clean, so the
    // log line has to come first.
    platform::Process::exit(0);
}
