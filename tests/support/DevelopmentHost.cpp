/*
 * Runs a small WebSocket server on one io_context and one thread, and lets test threads steer and
 * observe it. Calls that send are posted to the host thread, where the current Session queues them
 * and writes one item at a time. In the other direction, the Session reports its request, opening,
 * messages and end to Impl, which changes the shared state under a mutex and wakes the waiting
 * callers. When a Session ends, Impl lets go of it and accepts the next connection.
 */
#include "DevelopmentHost.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "FrameObservingStream.h"

namespace devhost {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using beast::error_code;

// 67,108,864 bytes. A longer message makes the read fail, and that ends the session.
constexpr std::size_t receivedMessageLimit = 64 * 1024 * 1024;
// A control frame carries at most 125 payload bytes, and the code takes two: 125 - 2 = 123.
constexpr std::size_t closeReasonLimit = 123;
constexpr auto closeAnswerWait = 2s;

// One entry of the write queue. Only Text and Binary entries count in queuedSends, so code that
// discards an entry has to ask isMessage() before lowering the counter.
struct Outgoing {
    enum class Kind { Text, Binary, Close, RawAndHold, EndStream };
    Kind kind;
    std::string payload;  // a message's payload, or the raw bytes of RawAndHold
    websocket::close_reason closeReason;

    bool isMessage() const { return kind == Kind::Text || kind == Kind::Binary; }
};

websocket::close_reason closeReasonFor(std::uint16_t code,
                                       const std::optional<std::string>& reason) {
    // Code 0 yields an empty close reason, and a reason text passed along with it is dropped.
    if (code == 0) {
        return {};
    }
    websocket::close_reason closeReason(code);
    if (reason) {
        // Cut before assigning, because Beast's reason string has a fixed capacity and throws when
        // given more.
        closeReason.reason = beast::string_view(*reason).substr(0, closeReasonLimit);
    }
    return closeReason;
}

// A server's close frame, unmasked, written by hand for a host that then stops acting on the
// connection.
std::string rawCloseFrame(const websocket::close_reason& reason) {
    std::string payload;
    // Without a code the payload stays empty and the frame is just the two bytes 88 00. Otherwise
    // the code goes first, high byte first: 1000 is 0x03E8 and becomes 03 E8.
    if (reason.code != websocket::close_code::none) {
        payload.push_back(static_cast<char>(reason.code >> 8));
        payload.push_back(static_cast<char>(reason.code & 0xff));
        payload.append(reason.reason.data(), reason.reason.size());
    }
    // 0x88 is a final frame with the close opcode. The length fits one byte with the mask bit
    // clear because the payload is at most 2 + 123 = 125 bytes. Code 1000 with "bye" gives 88 05
    // 03 E8 62 79 65.
    std::string frame{'\x88', static_cast<char>(payload.size())};
    return frame + payload;
}

class Session;

}  // namespace

// The observable state is guarded by `mutex`; the connection itself lives on the host thread.
struct DevelopmentHost::Impl {
    Impl(Handshake handshake, Headers answerHeaders);
    ~Impl();

    void accept();
    void send(Outgoing item);
    void sessionOpened();
    void messageReceived(Frame frame);
    void requestReceived(std::string request);
    void sessionEnded();

    // Applies the change under the lock and notifies after releasing it, so a woken thread need
    // not block on the mutex at once. It wakes all waiters because they may be waiting for
    // different conditions.
    template <class Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    // Returns the condition's value when the wait ends, so false means the time ran out. The
    // condition runs with the mutex held and must not lock it again.
    template <class Condition>
    bool waitFor(std::chrono::milliseconds timeout, Condition condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, condition);
    }

    const Handshake handshake;
    const Headers answerHeaders;

    mutable std::mutex mutex;
    std::condition_variable changed;
    int connections = 0;
    bool sessionStarted = false;
    bool sessionIsOpen = false;
    bool sessionHasEnded = false;
    // Not cleared between connections: messages of an ended connection stay here until receive()
    // takes them.
    std::deque<Frame> received;
    std::string lastRequest;
    // Atomic because callers raise it on their own threads while the host thread lowers it, both
    // without the mutex. Each counted message must be taken off exactly once, whether it is
    // written, fails or is dropped.
    std::atomic<std::size_t> queuedSends{0};

    // Declared first, destroyed last: the handlers left in its queue go with it, unrun.
    net::io_context context{1};
    // Keeps run() from returning when no operation is pending, so that later posts still find a
    // running thread.
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(context);
    tcp::acceptor acceptor{context};
    std::uint16_t port = 0;
    std::shared_ptr<Session> session;  // host thread only
    std::thread thread;
};

namespace {

// One client connection, from its handshake request to the end of TCP. Host thread only.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(DevelopmentHost::Impl& host, tcp::socket socket)
        : host_(host), ws_(std::move(socket)) {}

    void start();
    void send(Outgoing item);
    void releaseHeldReads() { ws_.next_layer().releaseHeldReads(); }

private:
    tcp::socket& socket() { return beast::get_lowest_layer(ws_).socket(); }
    void onRequest(error_code ec);
    void reject();
    void endSending();
    void cutOffAnswer();
    void reset();
    void onAccepted(error_code ec);
    void readMessage();
    void onMessage(error_code ec);
    void waitForEnd();
    void writeNext();
    void onWritten(error_code ec);
    void dropOutgoing();
    void end();

    DevelopmentHost::Impl& host_;
    websocket::stream<FrameObservingStream> ws_;
    beast::flat_buffer requestBuffer_;
    http::request<http::string_body> request_;
    beast::flat_buffer messageBuffer_;
    std::array<char, 1024> discarded_{};
    // While writing_ is set, the front entry is the one being written and must stay in place.
    std::deque<Outgoing> outgoing_;
    bool open_ = false;
    bool writing_ = false;
    bool writesEnded_ = false;  // after a close frame or the end of the stream
    bool ended_ = false;
};

void Session::start() {
    // Reads the request below the WebSocket layer, so that the handshake mode can be chosen before
    // anything is answered. The captured pointer keeps the session alive until the handler has
    // run, as it does in the other operations.
    http::async_read(
        beast::get_lowest_layer(ws_), requestBuffer_, request_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
}

void Session::onRequest(error_code ec) {
    if (ec) {
        end();
        return;
    }
    std::ostringstream head;
    head << request_.base();
    // Recorded before the mode is looked at, so the request can be read back whichever way the
    // handshake goes.
    host_.requestReceived(head.str());

    switch (host_.handshake) {
        case DevelopmentHost::Handshake::NeverAnswer:
            waitForEnd();
            return;
        case DevelopmentHost::Handshake::Reject:
            reject();
            return;
        case DevelopmentHost::Handshake::EndWithoutAnswer:
            endSending();
            return;
        case DevelopmentHost::Handshake::CutOffAnswer:
            cutOffAnswer();
            return;
        case DevelopmentHost::Handshake::Reset:
            reset();
            return;
        case DevelopmentHost::Handshake::Accept:
            break;
    }
    // A plain HTTP request in Accept mode gets no answer; the connection is just closed.
    if (!websocket::is_upgrade(request_)) {
        end();
        return;
    }
    // No handshake limit, no idle limit and no keep-alive pings: the stream never ends a quiet
    // connection by itself. The closing handshake has no limit either, which is why sendClose()
    // bounds its own wait.
    ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                   websocket::stream_base::none(), false});
    ws_.read_message_max(receivedMessageLimit);
    // Sends a message as one frame however long it is, where Beast would otherwise split it by its
    // write buffer size.
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator(
        [headers = host_.answerHeaders](websocket::response_type& response) {
            for (const auto& [name, value] : headers) {
                // insert() keeps repeated names as separate fields, where set() would replace the
                // earlier one.
                response.insert(name, value);
            }
        }));
    ws_.async_accept(request_,
                     [self = shared_from_this()](error_code ec) { self->onAccepted(ec); });
}

void Session::reject() {
    // Shared with the completion handler because async_write only refers to the response, which
    // has to outlive this call.
    auto response = std::make_shared<http::response<http::string_body>>(http::status::forbidden,
                                                                        request_.version());
    response->set(http::field::connection, "close");
    response->body() = "Forbidden";
    response->prepare_payload();
    http::async_write(
        beast::get_lowest_layer(ws_), *response,
        [self = shared_from_this(), response](error_code, std::size_t) { self->endSending(); });
}

// Ends the host's side of the stream, then waits for the client to go.
void Session::endSending() {
    error_code ignored;
    // Shuts down only the sending side, so the client can still read what was sent before it sees
    // the end. Closing with unread input could reset the connection and lose that answer, hence
    // the reading that follows. An error needs no handling, since a broken socket also fails the
    // next read.
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    waitForEnd();
}

void Session::cutOffAnswer() {
    // Static, so the bytes outlive the asynchronous write. The blank line that ends an HTTP header
    // is left out, so the client never gets a complete answer.
    static const std::string part = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    net::async_write(socket(), net::buffer(part),
                     [self = shared_from_this()](error_code, std::size_t) { self->endSending(); });
}

// A close with the lingering time at zero sends a reset instead of the end of the stream.
void Session::reset() {
    error_code ignored;
    // Has to come before end(), which closes the socket.
    socket().set_option(net::socket_base::linger(true, 0), ignored);
    end();
}

void Session::onAccepted(error_code ec) {
    if (ec) {
        end();
        return;
    }
    open_ = true;
    host_.sessionOpened();
    readMessage();
}

void Session::readMessage() {
    ws_.async_read(messageBuffer_, [self = shared_from_this()](error_code ec, std::size_t) {
        self->onMessage(ec);
    });
}

// Handles one message and starts the next read, so one read is pending at a time. A close by the
// client, a lost connection and an oversized message all arrive here as an error and end the
// session.
void Session::onMessage(error_code ec) {
    if (ec) {
        end();
        return;
    }
    DevelopmentHost::Frame frame;
    frame.binary = ws_.got_binary();
    frame.payload = beast::buffers_to_string(messageBuffer_.cdata());
    // async_read appends to the buffer, so without this the next payload would begin with the
    // current one.
    messageBuffer_.clear();
    // A message whose framing was not seen counts as fragmented, so that it can't pass for one
    // frame.
    auto framing = ws_.next_layer().frames().takeMessage();
    // One frame gives false; three frames, or no framing record, give true.
    frame.fragmented = !framing || framing->frames != 1;
    host_.messageReceived(std::move(frame));
    readMessage();
}

// Reads and drops whatever comes until the client goes away.
void Session::waitForEnd() {
    socket().async_read_some(net::buffer(discarded_),
                             [self = shared_from_this()](error_code ec, std::size_t) {
                                 if (ec) {
                                     self->end();
                                 } else {
                                     self->waitForEnd();
                                 }
                             });
}

void Session::send(Outgoing item) {
    // Items sent before the handshake is done, after a close or after the end are dropped, not
    // kept for later. Tests should therefore wait for the open state before sending.
    if (!open_ || writesEnded_ || ended_) {
        if (item.isMessage()) {
            --host_.queuedSends;
        }
        return;
    }
    outgoing_.push_back(std::move(item));
    // If a write is under way, onWritten() picks the new item up when its turn comes.
    if (!writing_) {
        writeNext();
    }
}

void Session::writeNext() {
    if (outgoing_.empty()) {
        return;
    }
    // Adding to the back of a deque leaves references to its elements valid, so the buffer passed
    // to the write holds until onWritten() removes the entry.
    auto& item = outgoing_.front();
    writing_ = true;
    auto self = shared_from_this();
    switch (item.kind) {
        case Outgoing::Kind::Text:
        case Outgoing::Kind::Binary:
            ws_.text(item.kind == Outgoing::Kind::Text);
            ws_.async_write(net::buffer(item.payload),
                            [self](error_code ec, std::size_t) { self->onWritten(ec); });
            return;
        case Outgoing::Kind::Close:
            // Set before the operation starts, so later items are refused at once; those already
            // queued behind the close are dropped in onWritten().
            writesEnded_ = true;
            ws_.async_close(item.closeReason, [self](error_code ec) { self->onWritten(ec); });
            return;
        case Outgoing::Kind::RawAndHold:
            writesEnded_ = true;
            ws_.next_layer().hold();
            // Goes around ws_, which would otherwise wrap the bytes in a frame of its own.
            net::async_write(beast::get_lowest_layer(ws_), net::buffer(item.payload),
                             [self](error_code ec, std::size_t) { self->onWritten(ec); });
            return;
        case Outgoing::Kind::EndStream: {
            writesEnded_ = true;
            error_code ignored;
            socket().shutdown(tcp::socket::shutdown_send, ignored);
            // Posted, not called directly, so that this kind also completes after writeNext() has
            // returned, like the others.
            net::post(ws_.get_executor(), [self] { self->onWritten({}); });
            return;
        }
    }
}

// Removes the finished entry whether the write succeeded or failed, then goes on to the next. A
// failed write only empties the queue; ending the session is left to the reading side.
void Session::onWritten(error_code ec) {
    writing_ = false;
    if (outgoing_.front().isMessage()) {
        --host_.queuedSends;
    }
    outgoing_.pop_front();
    if (ec || writesEnded_ || ended_) {
        dropOutgoing();
        return;
    }
    writeNext();
}

void Session::dropOutgoing() {
    for (const auto& item : outgoing_) {
        if (item.isMessage()) {
            --host_.queuedSends;
        }
    }
    outgoing_.clear();
}

// Runs its work once, since a second pass would report the end twice and start a second accept.
// Closing the socket cancels pending operations, so a write in progress still reaches onWritten(),
// which then clears the queue.
void Session::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    open_ = false;
    beast::get_lowest_layer(ws_).close();
    // The item being written goes when its write completes.
    if (!writing_) {
        dropOutgoing();
    }
    host_.sessionEnded();
}

}  // namespace

DevelopmentHost::Impl::Impl(Handshake handshake, Headers answerHeaders)
    : handshake(handshake), answerHeaders(std::move(answerHeaders)) {
    // Port 0 lets the system pick a free port, which is read back after binding. The socket
    // listens before the thread starts, so a client can connect as soon as the constructor
    // returns.
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    accept();
    thread = std::thread([this] { context.run(); });
}

DevelopmentHost::Impl::~Impl() {
    // Stops the loop without running the remaining handlers. Only after the join may this thread
    // touch the session pointer, which otherwise belongs to the host thread.
    context.stop();
    thread.join();
    // A connection held after a close frame is owned by its own held read.
    if (auto held = std::move(session)) {
        held->releaseHeldReads();
    }
}

// One connection at a time: the next is accepted once the current one has ended.
void DevelopmentHost::Impl::accept() {
    // Another client can meanwhile complete its TCP connection in the listen backlog, but it is
    // neither counted nor served until its turn. An error here ends the accepting for good.
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec) {
            return;
        }
        update([this] {
            ++connections;
            sessionStarted = true;
            sessionIsOpen = false;
            sessionHasEnded = false;
        });
        session = std::make_shared<Session>(*this, std::move(socket));
        session->start();
    });
}

void DevelopmentHost::Impl::send(Outgoing item) {
    if (item.isMessage()) {
        // Raised on the caller's thread before posting. The count thus includes the message as
        // soon as the call returns, and the host thread can't lower the unsigned counter below
        // zero.
        ++queuedSends;
    }
    net::post(context, [this, item = std::move(item)]() mutable {
        // Between connections there is no session, and the item is dropped, not saved for the next
        // client.
        if (session) {
            session->send(std::move(item));
        } else if (item.isMessage()) {
            --queuedSends;
        }
    });
}

void DevelopmentHost::Impl::sessionOpened() {
    update([this] { sessionIsOpen = true; });
}

void DevelopmentHost::Impl::messageReceived(Frame frame) {
    update([this, &frame] { received.push_back(std::move(frame)); });
}

void DevelopmentHost::Impl::requestReceived(std::string request) {
    update([this, &request] { lastRequest = std::move(request); });
}

void DevelopmentHost::Impl::sessionEnded() {
    update([this] {
        sessionIsOpen = false;
        sessionHasEnded = true;
    });
    // Drops only Impl's reference; the handler that led here still holds the session until it
    // returns.
    session.reset();
    accept();
}

DevelopmentHost::DevelopmentHost(Handshake handshake, Headers answerHeaders)
    : impl_(std::make_unique<Impl>(handshake, std::move(answerHeaders))) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
DevelopmentHost::~DevelopmentHost() = default;

std::uint16_t DevelopmentHost::port() const {
    return impl_->port;
}

// Stays true once a first client has connected, even after it has gone.
bool DevelopmentHost::waitForTcpConnection(std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout, [this] { return impl_->connections > 0; });
}

bool DevelopmentHost::waitForOpen(std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout, [this] { return impl_->sessionIsOpen; });
}

// Queued messages come before the end of the connection: if two arrived and the client left, two
// calls return them and the third returns nothing at once. The lock is kept from the wait to the
// removal, so two callers can't take the same message.
std::optional<DevelopmentHost::Frame> DevelopmentHost::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, timeout, [this] {
        return !impl_->received.empty() || (impl_->sessionStarted && impl_->sessionHasEnded);
    });
    if (impl_->received.empty()) {
        return std::nullopt;
    }
    auto frame = std::move(impl_->received.front());
    impl_->received.pop_front();
    return frame;
}

void DevelopmentHost::sendText(std::string payload) {
    impl_->send({Outgoing::Kind::Text, std::move(payload), {}});
}

void DevelopmentHost::sendBinary(std::string payload) {
    impl_->send({Outgoing::Kind::Binary, std::move(payload), {}});
}

void DevelopmentHost::sendClose(std::uint16_t code, std::optional<std::string> reason) {
    impl_->send({Outgoing::Kind::Close, {}, closeReasonFor(code, reason)});
    // The result is ignored, so returning does not prove that the client answered; call
    // waitForDisconnect() to find out.
    waitForDisconnect(closeAnswerWait);
}

void DevelopmentHost::sendCloseAndHold(std::uint16_t code, std::optional<std::string> reason) {
    // Built by hand because Beast's own close would go on to wait for the client's answer.
    sendRawAndHold(rawCloseFrame(closeReasonFor(code, reason)));
}

void DevelopmentHost::sendRawAndHold(std::string bytes) {
    impl_->send({Outgoing::Kind::RawAndHold, std::move(bytes), {}});
}

void DevelopmentHost::endStream() {
    // Queued like a message, so earlier sends are written before the stream ends.
    impl_->send({Outgoing::Kind::EndStream, {}, {}});
}

std::size_t DevelopmentHost::queuedSendCount() const {
    return impl_->queuedSends.load();
}

// Refers to the latest connection, and returns at once if that has already ended.
bool DevelopmentHost::waitForDisconnect(std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout,
                          [this] { return impl_->sessionStarted && impl_->sessionHasEnded; });
}

int DevelopmentHost::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

// Returns a copy made under the lock; it is empty until a first request has been read.
std::string DevelopmentHost::handshakeRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastRequest;
}

}  // namespace devhost
