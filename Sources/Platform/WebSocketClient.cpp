#include "Platform/WebSocketClient.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "Platform/BoundedCloseStream.h"
#include "Platform/RunLoop.h"
#include "Platform/WebSocketURL.h"

namespace platform {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::size_t messageSizeLimit = 16 * 1024 * 1024;
// How long the host may take to end TCP once the closing handshake has begun, whichever side began
// it. Beast waits for that end without any limit of its own, and a host that never ends it must
// not hold the client.
constexpr auto closeWaitLimit = std::chrono::seconds(3);
// A buffer grown for a large message is given back once the message is handed over.
constexpr std::size_t keptBufferCapacity = 1024 * 1024;

constexpr std::int64_t goingAwayCode = 1001;
constexpr std::int64_t noStatusReceivedCode = 1005;
constexpr const char* streamEndReason = "Stream end encountered";

enum class State { Initial, Opening, Open, Ended };

Error makeError(WebSocketClient::ErrorCode code, std::string description) {
    return Error{WebSocketClient::errorDomain, code, std::move(description)};
}

}  // namespace

// Everything but the construction, open(), sendData() and the notifications' delivery runs on
// the client's own thread, one handler at a time, so the stream needs no strand. The thread
// never holds the client itself, only a weak reference for the notifications, so the client is
// never destroyed on its own thread.
struct WebSocketClient::Impl {
    explicit Impl(URLRequest request) : request(std::move(request)) {}
    ~Impl();

    // Main thread.
    void start(Clock::time_point start);
    void messageDelivered(std::size_t size);
    std::shared_ptr<WebSocketClientDelegate> currentDelegate() const;

    // Client thread.
    void beginOpening(Clock::time_point start);
    void connect(const std::vector<tcp::endpoint>& endpoints);
    void onConnected(error_code ec);
    void onHandshake(error_code ec);
    void onOpeningError(error_code ec);
    void readNext();
    void onRead(error_code ec);
    void onReadEnded(error_code ec);
    void enqueue(Bytes bytes);
    void writeNext();
    void onWritten(error_code ec);
    void fail(ErrorCode code, std::string description);
    void close(std::int64_t code, std::optional<std::string> reason, bool wasClean);
    void finish();
    template <class Notification>
    void notify(Notification notification);
    void deliver(WebSocketMessage message);

    const URLRequest request;
    std::weak_ptr<WebSocketClient> owner;

    mutable std::mutex delegateMutex;
    std::weak_ptr<WebSocketClientDelegate> delegate;

    std::atomic<State> state{State::Initial};
    std::atomic<std::size_t> waitingMessages{0};
    std::atomic<std::size_t> waitingBytes{0};

    // Declared first, destroyed last: the handlers left in its queue go with it, unrun.
    net::io_context context{1};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(context);
    tcp::resolver resolver{context};
    net::steady_timer resolveDeadline{context};
    websocket::stream<BoundedCloseStream> ws{context, closeWaitLimit};
    websocket::response_type handshakeResponse;
    beast::flat_buffer readBuffer;
    std::deque<Bytes> outgoing;

    // Client thread only.
    WebSocketURL url;
    std::optional<Clock::time_point> deadline;
    bool reading = false;
    bool writing = false;
    bool closeFrameReceived = false;
    bool finished = false;  // a failure or a close has been reported

    std::thread thread;
};

WebSocketClient::Impl::~Impl() {
    context.stop();
    if (thread.joinable()) {
        thread.join();
    }
}

void WebSocketClient::Impl::start(Clock::time_point start) {
    net::post(context, [this, start] { beginOpening(start); });
    thread = std::thread([this] { context.run(); });
}

std::shared_ptr<WebSocketClientDelegate> WebSocketClient::Impl::currentDelegate() const {
    std::lock_guard lock(delegateMutex);
    return delegate.lock();
}

void WebSocketClient::Impl::beginOpening(Clock::time_point start) {
    auto parsed = WebSocketURL::parse(request.url);
    if (auto* why = std::get_if<std::string>(&parsed)) {
        fail(InvalidURL, "The URL \"" + request.url +
                             "\" can't be used for a WebSocket connection: " + *why + ".");
        return;
    }
    url = std::get<WebSocketURL>(std::move(parsed));
    if (request.timeout > std::chrono::milliseconds::zero()) {
        deadline = start + request.timeout;
    }

    error_code ec;
    auto address = net::ip::make_address(url.host, ec);
    if (!ec) {
        connect({tcp::endpoint(address, url.port)});
        return;
    }
    // A name to resolve: the resolver knows no deadline, so a timer races it.
    if (deadline) {
        resolveDeadline.expires_at(*deadline);
        resolveDeadline.async_wait([this](error_code ec) {
            if (!ec) {
                onOpeningError(beast::error::timeout);
            }
        });
    }
    resolver.async_resolve(url.host, std::to_string(url.port),
                           [this](error_code ec, const tcp::resolver::results_type& results) {
                               resolveDeadline.cancel();
                               if (finished) {
                                   return;
                               }
                               if (ec) {
                                   onOpeningError(ec);
                                   return;
                               }
                               std::vector<tcp::endpoint> endpoints;
                               for (const auto& entry : results) {
                                   endpoints.push_back(entry.endpoint());
                               }
                               connect(endpoints);
                           });
}

void WebSocketClient::Impl::connect(const std::vector<tcp::endpoint>& endpoints) {
    // One deadline covers the connection and the handshake.
    auto& stream = beast::get_lowest_layer(ws);
    if (deadline) {
        stream.expires_at(*deadline);
    }
    stream.async_connect(endpoints,
                         [this](error_code ec, const tcp::endpoint&) { onConnected(ec); });
}

void WebSocketClient::Impl::onConnected(error_code ec) {
    if (finished) {
        return;
    }
    if (ec) {
        onOpeningError(ec);
        return;
    }
    // Beast's suggested settings would add a handshake limit of their own and keep-alive pings;
    // this connection has neither, and no idle limit.
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
    ws.read_message_max(messageSizeLimit);
    ws.binary(true);
    ws.auto_fragment(false);
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) {
            closeFrameReceived = true;
        }
    });
    ws.async_handshake(handshakeResponse, url.hostHeader, url.target,
                       [this](error_code ec) { onHandshake(ec); });
}

void WebSocketClient::Impl::onHandshake(error_code ec) {
    if (finished) {
        return;
    }
    if (ec) {
        onOpeningError(ec);
        return;
    }
    // The client asks for no extension and no subprotocol, so an answer that names one is not an
    // answer to its request.
    for (auto field :
         {http::field::sec_websocket_extensions, http::field::sec_websocket_protocol}) {
        if (handshakeResponse.count(field) > 0) {
            fail(ConnectionFailed, "The server's answer to the WebSocket handshake carries " +
                                       std::string(http::to_string(field)) +
                                       ", which the client did not ask for.");
            return;
        }
    }
    // A deadline left in force would fail the open connection later.
    beast::get_lowest_layer(ws).expires_never();
    state = State::Open;
    notify([](WebSocketClientDelegate& delegate, WebSocketClient& client) {
        delegate.socketDidOpen(client);
    });
    readNext();
}

void WebSocketClient::Impl::onOpeningError(error_code ec) {
    if (ec == http::error::end_of_stream) {
        // The host ended the stream before answering at all: an end without an error, as once
        // the connection is open. An answer cut off part-way is a partial message, a failure.
        close(goingAwayCode, streamEndReason, false);
    } else if (ec == beast::error::timeout) {
        fail(TimedOut, "The WebSocket connection was not opened within the time-out of " +
                           std::to_string(request.timeout.count()) + " ms.");
    } else if (ec == websocket::error::upgrade_declined) {
        fail(ConnectionFailed, "The server declined the WebSocket handshake with HTTP status " +
                                   std::to_string(handshakeResponse.result_int()) + " " +
                                   std::string(handshakeResponse.reason()) + ".");
    } else {
        fail(ConnectionFailed,
             "The WebSocket connection could not be opened: " + ec.message() + ".");
    }
}

// Reading stops once the waiting bytes reach their bound, not before a message that would pass it,
// so a message of any size the client takes is read as soon as the bound has room. With the bound
// at the largest of them, the waiting bytes stay below twice that.
static_assert(WebSocketClient::readAheadByteLimit == messageSizeLimit);

// Also called on the main thread's request when a delivery has made room; either bound may have
// been reached again since, or still be reached, so both are checked here.
void WebSocketClient::Impl::readNext() {
    if (finished || reading || waitingMessages.load() >= readAheadMessageLimit ||
        waitingBytes.load() >= readAheadByteLimit) {
        return;
    }
    reading = true;
    ws.async_read(readBuffer, [this](error_code ec, std::size_t) { onRead(ec); });
}

void WebSocketClient::Impl::onRead(error_code ec) {
    reading = false;
    if (finished) {
        return;
    }
    if (ec) {
        onReadEnded(ec);
        return;
    }
    auto data = readBuffer.cdata();
    auto* bytes = static_cast<const std::uint8_t*>(data.data());
    WebSocketMessage message;
    if (ws.got_text()) {
        message = std::string(bytes, bytes + data.size());
    } else {
        message = Bytes(bytes, bytes + data.size());
    }
    readBuffer.clear();
    if (readBuffer.capacity() > keptBufferCapacity) {
        readBuffer.shrink_to_fit();
    }
    deliver(std::move(message));
    readNext();
}

void WebSocketClient::Impl::onReadEnded(error_code ec) {
    if (closeFrameReceived) {
        // The closing handshake is done, whether or not the host ended TCP in time.
        const auto& frame = ws.reason();
        std::int64_t code = frame.code == websocket::close_code::none
                                ? noStatusReceivedCode
                                : static_cast<std::int64_t>(frame.code);
        std::optional<std::string> reason;
        if (!frame.reason.empty()) {
            reason.emplace(frame.reason.data(), frame.reason.size());
        }
        close(code, std::move(reason), true);
    } else if (ec == net::error::eof) {
        close(goingAwayCode, streamEndReason, false);
    } else {
        fail(ConnectionFailed, "The WebSocket connection failed: " + ec.message() + ".");
    }
}

void WebSocketClient::Impl::enqueue(Bytes bytes) {
    if (finished) {
        return;
    }
    outgoing.push_back(std::move(bytes));
    if (!writing) {
        writeNext();
    }
}

void WebSocketClient::Impl::writeNext() {
    writing = true;
    ws.async_write(net::buffer(outgoing.front()),
                   [this](error_code ec, std::size_t) { onWritten(ec); });
}

void WebSocketClient::Impl::onWritten(error_code ec) {
    writing = false;
    if (finished) {
        outgoing.clear();
        return;
    }
    if (ec) {
        // After the host's close frame, the read reports how the connection ended.
        if (!closeFrameReceived) {
            fail(ConnectionFailed,
                 "The WebSocket connection failed while sending a message: " + ec.message() + ".");
        }
        return;
    }
    outgoing.pop_front();
    if (!outgoing.empty()) {
        writeNext();
    }
}

void WebSocketClient::Impl::fail(ErrorCode code, std::string description) {
    if (finished) {
        return;
    }
    finish();
    notify([error = makeError(code, std::move(description))](WebSocketClientDelegate& delegate,
                                                             WebSocketClient& client) {
        delegate.socketDidFail(client, error);
    });
}

void WebSocketClient::Impl::close(std::int64_t code, std::optional<std::string> reason,
                                  bool wasClean) {
    if (finished) {
        return;
    }
    finish();
    notify([code, reason = std::move(reason), wasClean](WebSocketClientDelegate& delegate,
                                                        WebSocketClient& client) {
        delegate.socketDidClose(client, code, reason, wasClean);
    });
}

// Nothing is reported after this. The socket is closed so that the host sees the end, and the
// thread runs out of work once the aborted operations have completed.
void WebSocketClient::Impl::finish() {
    finished = true;
    state = State::Ended;
    resolver.cancel();
    resolveDeadline.cancel();
    beast::get_lowest_layer(ws).close();
    // A message being written stays until its write has completed.
    if (!writing) {
        outgoing.clear();
    }
    work.reset();
}

template <class Notification>
void WebSocketClient::Impl::notify(Notification notification) {
    RunLoop::main().post([owner = owner, notification = std::move(notification)] {
        auto client = owner.lock();
        if (!client) {
            return;
        }
        if (auto delegate = client->impl_->currentDelegate()) {
            notification(*delegate, *client);
        }
    });
}

void WebSocketClient::Impl::deliver(WebSocketMessage message) {
    const auto size = std::visit([](const auto& content) { return content.size(); }, message);
    ++waitingMessages;
    waitingBytes += size;
    RunLoop::main().post([owner = owner, size, message = std::move(message)] {
        auto client = owner.lock();
        if (!client) {
            return;
        }
        // Counted as handled even if the delegate is gone or throws, or reading would stop.
        struct Handled {
            Impl& impl;
            std::size_t size;
            ~Handled() { impl.messageDelivered(size); }
        } handled{*client->impl_, size};
        if (auto delegate = handled.impl.currentDelegate()) {
            delegate->socketDidReceiveMessage(*client, message);
        }
    });
}

void WebSocketClient::Impl::messageDelivered(std::size_t size) {
    // The reader stops while either bound is reached and takes nothing more until asked, so
    // meanwhile the counts only fall: the delivery that takes a bound from reached to not
    // reached asks, and readNext checks both bounds again on the client thread.
    const auto messagesBefore = waitingMessages.fetch_sub(1);
    const auto bytesBefore = waitingBytes.fetch_sub(size);
    const bool messagesMadeRoom =
        messagesBefore >= readAheadMessageLimit && messagesBefore - 1 < readAheadMessageLimit;
    const bool bytesMadeRoom =
        bytesBefore >= readAheadByteLimit && bytesBefore - size < readAheadByteLimit;
    if (messagesMadeRoom || bytesMadeRoom) {
        net::post(context, [this] { readNext(); });
    }
}

std::shared_ptr<WebSocketClient> WebSocketClient::withRequest(URLRequest request) {
    return std::shared_ptr<WebSocketClient>(new WebSocketClient(std::move(request)));
}

WebSocketClient::WebSocketClient(URLRequest request)
    : impl_(std::make_unique<Impl>(std::move(request))) {}

WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::setDelegate(std::weak_ptr<WebSocketClientDelegate> delegate) {
    std::lock_guard lock(impl_->delegateMutex);
    impl_->delegate = std::move(delegate);
}

void WebSocketClient::open() {
    auto expected = State::Initial;
    if (!impl_->state.compare_exchange_strong(expected, State::Opening)) {
        return;
    }
    impl_->owner = weak_from_this();
    impl_->start(Clock::now());
}

bool WebSocketClient::sendData(Bytes bytes, std::optional<Error>& error) {
    if (impl_->state.load() != State::Open) {
        error = makeError(NotOpen, "The WebSocket connection is not open.");
        return false;
    }
    error.reset();
    net::post(impl_->context, [impl = impl_.get(), bytes = std::move(bytes)]() mutable {
        impl->enqueue(std::move(bytes));
    });
    return true;
}

bool WebSocketClient::isOpen() const {
    return impl_->state.load() == State::Open;
}

std::size_t WebSocketClient::waitingMessageCount() const {
    return impl_->waitingMessages.load();
}

std::size_t WebSocketClient::waitingByteCount() const {
    return impl_->waitingBytes.load();
}

}  // namespace platform
