#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devhost {

using namespace std::chrono_literals;

// A small WebSocket server on 127.0.0.1 at an ephemeral port playing the host application, for
// one plugin connection at a time. It runs on a thread of its own; every call is thread-safe and
// every wait is bounded.
class DevelopmentHost {
public:
    // What the host does with the opening handshake.
    enum class Handshake {
        Accept,            // a normal WebSocket server
        NeverAnswer,       // accepts TCP, reads the request, never answers it
        Reject,            // answers the request with 403 Forbidden and closes
        EndWithoutAnswer,  // reads the request and ends the stream without a word
        CutOffAnswer,      // sends the first part of a 101 answer and ends the stream
        Reset,             // reads the request and resets the TCP connection
    };
    // Header fields added to the answer of an accepted handshake, as (name, value).
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Frame {
        bool binary = false;      // the frame's opcode: binary or text
        bool fragmented = false;  // the message came in more than one frame
        std::string payload;
    };

    explicit DevelopmentHost(Handshake handshake = Handshake::Accept, Headers answerHeaders = {});
    ~DevelopmentHost();
    DevelopmentHost(const DevelopmentHost&) = delete;
    DevelopmentHost& operator=(const DevelopmentHost&) = delete;

    std::uint16_t port() const;

    // Waits until a client has connected over TCP, and until its handshake is done (Accept mode).
    bool waitForTcpConnection(std::chrono::milliseconds timeout = 10s);
    bool waitForOpen(std::chrono::milliseconds timeout = 10s);

    // The next message the client sent, or nothing once the wait is over or the connection ended.
    std::optional<Frame> receive(std::chrono::milliseconds timeout = 10s);

    // Messages to the client; they are written in the order the calls were made.
    void sendText(std::string payload);
    void sendBinary(std::string payload);
    // A close frame with a code and a reason (no reason when absent; neither when the code is 0);
    // then waits for the client's answer and the end of TCP, briefly. A reason is cut to the 123
    // bytes a close frame can carry.
    void sendClose(std::uint16_t code, std::optional<std::string> reason);
    // A close frame as above, after which the host reads nothing more and never ends TCP: a host
    // that does not finish the closing handshake.
    void sendCloseAndHold(std::uint16_t code, std::optional<std::string> reason);
    // Writes these bytes to TCP as they are, a frame of the host's own making, after which the host
    // reads nothing more and never ends TCP: a host that goes silent.
    void sendRawAndHold(std::string bytes);
    // Ends the TCP stream without a close frame.
    void endStream();
    // How many of the messages handed to the send calls have not been written to TCP yet.
    std::size_t queuedSendCount() const;

    // Whether the client's TCP connection has ended (it closed or went away).
    bool waitForDisconnect(std::chrono::milliseconds timeout = 10s);
    // How many TCP connections have been accepted so far.
    int connectionCount() const;
    // The head of the last opening handshake request received, as text.
    std::string handshakeRequest() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace devhost
