#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Error.h"
#include "JSON.h"
#include "URLRequest.h"

namespace platform {

class WebSocketClient;

// A complete message from the peer: a text frame as a string, a binary frame as bytes.
using WebSocketMessage = std::variant<std::string, Bytes>;

// Receives a client's notifications, always on the main run loop, in the order the client made
// them. The client holds its delegate without owning it.
class WebSocketClientDelegate {
public:
    virtual ~WebSocketClientDelegate() = default;
    virtual void socketDidOpen(WebSocketClient& client) = 0;
    virtual void socketDidReceiveMessage(WebSocketClient& client,
                                         const WebSocketMessage& message) = 0;
    // After a failure nothing more is reported for this connection.
    virtual void socketDidFail(WebSocketClient& client, const Error& error) = 0;
    virtual void socketDidClose(WebSocketClient& client, std::int64_t code,
                                const std::optional<std::string>& reason, bool wasClean) = 0;
};

// A WebSocket client connection (RFC 6455) to a ws:// URL. Network work happens on a thread of the
// client's own; every notification is posted to the main run loop.
class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    static constexpr const char* errorDomain = "WebSocketClient";
    enum ErrorCode : int {
        NotOpen = 1,          // a send while the connection is not open
        InvalidURL = 2,       // the request's URL can't be used
        TimedOut = 3,         // the opening took longer than the request's time-out
        ConnectionFailed = 4  // any other failure: refused, handshake rejected, stream error
    };

    static std::shared_ptr<WebSocketClient> withRequest(URLRequest request);
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    void setDelegate(std::weak_ptr<WebSocketClientDelegate> delegate);

    // Starts opening the connection and returns at once. Call once.
    void open();

    // Sends the bytes as one unfragmented binary frame. Refused at once, with a NotOpen error,
    // unless the connection is open. Bytes taken are written later; a failure to write them is
    // reported as a failure of the connection.
    bool sendData(Bytes bytes, std::optional<Error>& error);

    bool isOpen() const;

    // The client reads the next message only while fewer than readAheadMessageLimit received
    // messages, and fewer than readAheadByteLimit bytes of them, wait on the main run loop, so
    // that a peer that sends faster than the main thread handles meets TCP flow control instead
    // of filling memory. A message's size is known only once it has been read, so the last one
    // read may take the bytes past their bound by up to the largest message the client takes
    // (16 MiB, the size of the byte bound): the waiting messages hold less than twice that.
    static constexpr std::size_t readAheadMessageLimit = 16;
    static constexpr std::size_t readAheadByteLimit = 16 * 1024 * 1024;
    // How many received messages wait on the main run loop now, and how many bytes they hold.
    // For tests.
    std::size_t waitingMessageCount() const;
    std::size_t waitingByteCount() const;

    struct Impl;

private:
    explicit WebSocketClient(URLRequest request);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
