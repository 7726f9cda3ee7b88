#pragma once

#include <chrono>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace platform {

// The layer under the client's WebSocket stream. It passes every byte through unchanged and bounds
// the one wait that Beast leaves open: once the close frames have been exchanged, or the client
// has sent its own after a protocol error, Beast waits for the host to end TCP without any limit.
// A host that keeps TCP open past the bound is treated as if it had ended it, so the closing
// handshake ends with the outcome it had reached: a clean close, or the protocol error.
class BoundedCloseStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    BoundedCloseStream(boost::asio::io_context& context, std::chrono::milliseconds closeWaitLimit)
        : next_(context), closeWait_(context), closeWaitLimit_(closeWaitLimit) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    template <class MutableBuffers, class ReadHandler>
    auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
    }

    template <class ConstBuffers, class WriteHandler>
    auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        return next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
    }

    // Beast's end of the closing handshake: waits for the host to end TCP, at most the bound.
    template <class TeardownHandler>
    void asyncTeardown(boost::beast::role_type role, TeardownHandler&& handler) {
        closeWait_.expires_after(closeWaitLimit_);
        closeWait_.async_wait([this](boost::beast::error_code ec) {
            if (!ec) {
                closeWaitPassed_ = true;
                next_.close();
            }
        });
        auto executor = boost::asio::get_associated_executor(handler, get_executor());
        using boost::beast::websocket::async_teardown;
        async_teardown(role, next_.socket(),
                       boost::asio::bind_executor(
                           executor, [this, handler = std::forward<TeardownHandler>(handler)](
                                         boost::beast::error_code ec) mutable {
                               closeWait_.cancel();
                               // Closed here at the end of the wait: not an error of the host's.
                               if (closeWaitPassed_) {
                                   ec = {};
                               }
                               std::move(handler)(ec);
                           }));
    }

private:
    next_layer_type next_;
    boost::asio::steady_timer closeWait_;
    const std::chrono::milliseconds closeWaitLimit_;
    bool closeWaitPassed_ = false;
};

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, BoundedCloseStream& stream,
                    TeardownHandler&& handler) {
    stream.asyncTeardown(role, std::forward<TeardownHandler>(handler));
}

inline void teardown(boost::beast::role_type role, BoundedCloseStream& stream,
                     boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer().socket(), ec);
}

}  // namespace platform
