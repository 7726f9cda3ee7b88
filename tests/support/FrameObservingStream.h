#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace devhost {

// How the peer framed one data message, as its frame headers said.
struct MessageFraming {
    bool binary = false;
    int frames = 0;
    bool masked = true;  // every frame of it
};

// Reads the WebSocket frame headers in a raw byte stream, however it is cut into pieces.
class FrameHeaderReader {
public:
    void consume(const std::uint8_t* data, std::size_t size);
    // The framing of the oldest complete data message not taken yet.
    std::optional<MessageFraming> takeMessage();

private:
    void frameStarts(bool fin, int opcode, bool masked);

    std::vector<std::uint8_t> header_;
    std::uint64_t payloadLeft_ = 0;
    std::optional<MessageFraming> current_;
    std::deque<MessageFraming> complete_;
};

// The layer under the host's WebSocket stream: it passes every byte read on and reads the frame
// headers on the way, since Beast tells a server nothing about how a message was framed. Once
// held, it passes nothing more on: the WebSocket stream never sees another byte, so the host
// neither answers a close frame nor ends TCP.
class FrameObservingStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    explicit FrameObservingStream(boost::asio::ip::tcp::socket socket) : next_(std::move(socket)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    FrameHeaderReader& frames() noexcept { return frames_; }
    void hold() noexcept { held_ = true; }
    // Drops the held reads. They own the handlers of whoever reads, which may own this stream,
    // so this may be the stream's last act.
    void releaseHeldReads() {
        auto held = std::move(heldReads_);
        heldReads_.clear();
    }

    template <class MutableBuffers, class ReadHandler>
    void async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        if (held_) {
            keep(std::forward<ReadHandler>(handler));
            return;
        }
        next_.async_read_some(buffers,
                              [this, buffers, handler = std::forward<ReadHandler>(handler)](
                                  boost::beast::error_code ec, std::size_t size) mutable {
                                  if (held_) {
                                      keep(std::move(handler));
                                      return;
                                  }
                                  observe(buffers, size);
                                  std::move(handler)(ec, size);
                              });
    }

    template <class ConstBuffers, class WriteHandler>
    void async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
    }

private:
    struct HeldRead {
        virtual ~HeldRead() = default;
    };
    template <class Handler>
    struct HeldHandler : HeldRead {
        explicit HeldHandler(Handler h) : handler(std::move(h)) {}
        Handler handler;
    };

    // A held read is never completed.
    template <class Handler>
    void keep(Handler&& handler) {
        heldReads_.push_back(
            std::make_unique<HeldHandler<std::decay_t<Handler>>>(std::forward<Handler>(handler)));
    }

    template <class MutableBuffers>
    void observe(const MutableBuffers& buffers, std::size_t size) {
        auto end = boost::asio::buffer_sequence_end(buffers);
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && size > 0; ++it) {
            boost::asio::mutable_buffer buffer = *it;
            auto piece = std::min(size, buffer.size());
            frames_.consume(static_cast<const std::uint8_t*>(buffer.data()), piece);
            size -= piece;
        }
    }

    next_layer_type next_;
    FrameHeaderReader frames_;
    bool held_ = false;
    std::vector<std::unique_ptr<HeldRead>> heldReads_;
};

// The closing handshake's end of TCP goes straight to the TCP stream.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, FrameObservingStream& stream,
                    TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

inline void teardown(boost::beast::role_type role, FrameObservingStream& stream,
                     boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

}  // namespace devhost
