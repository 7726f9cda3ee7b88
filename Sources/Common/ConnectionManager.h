#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AtomicProperty.h"
#include "EventsProtocol.h"
#include "Platform/JSON.h"
#include "Platform/WebSocketClient.h"

// The plugin's one connection to the host application: registers the plugin, delivers the host's
// events to the delegate, sends the host's commands, and ends the process when the connection
// closes. Lives as long as the process.
class ConnectionManager : public platform::WebSocketClientDelegate,
                          public std::enable_shared_from_this<ConnectionManager> {
public:
    using OptionalJSON = platform::OptionalJSON;

    // Introduces the manager to the delegate, reads the info text and starts opening the
    // connection to the host's server at ws://127.0.0.1:<port>; returns before it is open.
    static std::shared_ptr<ConnectionManager> initWithPort(
        std::int32_t port, std::string pluginUUID, std::string registerEvent,
        std::optional<std::string> info, std::shared_ptr<EventsProtocol> delegate);

    ~ConnectionManager() override;

    // Commands to the host. Each sends nothing when a value it needs is absent.
    void setTitle(const OptionalJSON& title, const OptionalJSON& context, std::int32_t target);
    void setImage(const OptionalJSON& image, const OptionalJSON& context, std::int32_t target);
    void showAlertForContext(const OptionalJSON& context);
    void showOKForContext(const OptionalJSON& context);
    void setSettings(const OptionalJSON& settings, const OptionalJSON& context);
    void setState(const OptionalJSON& state, const OptionalJSON& context);
    void logMessage(const std::optional<std::string>& message);

    // The client's notifications.
    void socketDidReceiveMessage(platform::WebSocketClient& client,
                                 const platform::WebSocketMessage& message) override;
    void socketDidOpen(platform::WebSocketClient& client) override;
    void socketDidFail(platform::WebSocketClient& client, const platform::Error& error) override;
    void socketDidClose(platform::WebSocketClient& client, std::int64_t code,
                        const std::optional<std::string>& reason, bool wasClean) override;

    // Properties; each read and write is atomic.
    std::shared_ptr<platform::WebSocketClient> socket() const { return socket_.get(); }
    void setSocket(std::shared_ptr<platform::WebSocketClient> socket) {
        socket_.set(std::move(socket));
    }
    std::int32_t port() const { return port_.get(); }
    void setPort(std::int32_t port) { port_.set(port); }
    std::optional<std::string> pluginUUID() const { return pluginUUID_.get(); }
    void setPluginUUID(std::optional<std::string> uuid) { pluginUUID_.set(std::move(uuid)); }
    std::optional<std::string> registerEvent() const { return registerEvent_.get(); }
    void setRegisterEvent(std::optional<std::string> event) {
        registerEvent_.set(std::move(event));
    }
    // The info values hold what the info text had, of whatever JSON kind, unconverted.
    OptionalJSON applicationVersion() const { return applicationVersion_.get(); }
    void setApplicationVersion(OptionalJSON value) { applicationVersion_.set(std::move(value)); }
    OptionalJSON applicationPlatform() const { return applicationPlatform_.get(); }
    void setApplicationPlatform(OptionalJSON value) { applicationPlatform_.set(std::move(value)); }
    OptionalJSON applicationLanguage() const { return applicationLanguage_.get(); }
    void setApplicationLanguage(OptionalJSON value) { applicationLanguage_.set(std::move(value)); }
    OptionalJSON devicesInfo() const { return devicesInfo_.get(); }
    void setDevicesInfo(OptionalJSON value) { devicesInfo_.set(std::move(value)); }
    std::shared_ptr<EventsProtocol> delegate() const { return delegate_.get(); }
    void setDelegate(std::weak_ptr<EventsProtocol> delegate) { delegate_.set(std::move(delegate)); }

    // The address of the host's server for a port.
    static std::string addressForPort(std::int32_t port);

private:
    struct ConstructionKey {};

public:
    explicit ConnectionManager(ConstructionKey) {}

private:
    void readInfo(const std::optional<std::string>& info);
    void handleMessage(const platform::WebSocketMessage& message);

    // The one way out to the host: writes the message as JSON and sends it as one binary frame. A
    // message that can't be written is dropped silently; a refused send is logged with
    // `failureFormat`, whose "%@" stands for the error.
    void sendMessage(const platform::JSONValue& message, platform::JSONWritingOptions options,
                     std::string_view failureFormat);

    AtomicProperty<std::shared_ptr<platform::WebSocketClient>> socket_;
    AtomicProperty<std::int32_t> port_;
    AtomicProperty<std::optional<std::string>> pluginUUID_;
    AtomicProperty<std::optional<std::string>> registerEvent_;
    AtomicProperty<OptionalJSON> applicationVersion_;
    AtomicProperty<OptionalJSON> applicationPlatform_;
    AtomicProperty<OptionalJSON> applicationLanguage_;
    AtomicProperty<OptionalJSON> devicesInfo_;
    AtomicProperty<std::weak_ptr<EventsProtocol>> delegate_;
};
