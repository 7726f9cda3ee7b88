#include "Platform/WebSocketClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "DevelopmentHost.h"
#include "MainLoop.h"
#include "Platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using devhost::DevelopmentHost;
using platform::Bytes;
using platform::Date;
using platform::Error;
using platform::RunLoop;
using platform::RunLoopMode;
using platform::URLRequest;
using platform::WebSocketClient;
using platform::WebSocketMessage;
using Clock = std::chrono::steady_clock;

struct Opened {};
struct Received {
    WebSocketMessage message;
};
struct Failed {
    Error error;
};
struct Closed {
    std::int64_t code;
    std::optional<std::string> reason;
    bool wasClean;
};
using Event = std::variant<Opened, Received, Failed, Closed>;

// Keeps all kinds of notification in one list, so that their order can be checked as well as their
// contents. Messages and errors are copied, so they outlive the call.
class RecordingDelegate : public platform::WebSocketClientDelegate {
public:
    void socketDidOpen(WebSocketClient&) override { events.emplace_back(Opened{}); }
    void socketDidReceiveMessage(WebSocketClient&, const WebSocketMessage& message) override {
        events.emplace_back(Received{message});
    }
    void socketDidFail(WebSocketClient&, const Error& error) override {
        events.emplace_back(Failed{error});
        // Called after the event is recorded, so a callback that releases the client still leaves
        // the failure in the list. An empty function would throw if called.
        if (onFailure) {
            onFailure();
        }
    }
    void socketDidClose(WebSocketClient&, std::int64_t code,
                        const std::optional<std::string>& reason, bool wasClean) override {
        events.emplace_back(Closed{code, reason, wasClean});
    }

    std::vector<Event> events;
    std::function<void()> onFailure;
};

using devhost::runMainLoopFor;
using devhost::runMainLoopUntil;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Since 31 is odd, any 256 neighbouring bytes are all different, and lost or swapped bytes show up
// in a comparison. The seed shifts the start: with seed 5 the text begins with the bytes 5, 36,
// 67.
std::string patterned(std::size_t size, unsigned seed = 0) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 31 + seed) & 0xff);
    }
    return text;
}

std::string urlFor(const DevelopmentHost& host) {
    return "ws://127.0.0.1:" + std::to_string(host.port());
}

// A port on which nothing listens, for a while at least.
std::uint16_t unusedPort() {
    DevelopmentHost host;
    return host.port();
}

// Eight digits that tell the messages of one test apart.
std::string numberText(std::size_t index) {
    return std::to_string(10'000'000 + index);
}

// Binary messages of `size` bytes, each starting with its number.
void sendNumberedMessages(DevelopmentHost& host, std::size_t count, std::size_t size) {
    for (std::size_t i = 0; i < count; ++i) {
        auto payload = std::string(size, static_cast<char>('a' + i % 26));
        payload.replace(0, 8, numberText(i));
        host.sendBinary(std::move(payload));
    }
}

// Waits a while, without running the main loop, for `count` messages to wait on it.
void waitForWaitingMessages(const WebSocketClient& client, std::size_t count) {
    const auto deadline = Clock::now() + 10s;
    while (client.waitingMessageCount() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
}

// Gives null both when there is no such event yet and when it is of another kind. The pointer
// leads into the list, so it may dangle once another event is added.
template <class Kind>
const Kind* eventAs(const std::vector<Event>& events, std::size_t index) {
    return index < events.size() ? std::get_if<Kind>(&events[index]) : nullptr;
}

// Checks that a refused send returns false and fills in the error. The ASSERT leaves only this
// function, not the test that called it.
void expectNotOpenRefusal(WebSocketClient& client) {
    std::optional<Error> error;
    EXPECT_FALSE(client.sendData(bytesOf("refused"), error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, WebSocketClient::errorDomain);
    EXPECT_EQ(error->code, WebSocketClient::NotOpen);
    EXPECT_FALSE(error->description.empty());
}

class WebSocketClientTest : public ::testing::Test {
protected:
    std::shared_ptr<WebSocketClient> makeClient(std::string url,
                                                std::chrono::milliseconds timeout = 10s) {
        auto client = WebSocketClient::withRequest(URLRequest{std::move(url), timeout});
        // Set before open() is called, so no notification can be missed.
        client->setDelegate(delegate);
        return client;
    }

    std::shared_ptr<WebSocketClient> connect(std::string url,
                                             std::chrono::milliseconds timeout = 10s) {
        auto client = makeClient(std::move(url), timeout);
        client->open();
        return client;
    }

    // A client whose connection to the host is open, its opened notification handled.
    std::shared_ptr<WebSocketClient> openClient(DevelopmentHost& host,
                                                std::chrono::milliseconds timeout = 10s) {
        auto client = connect(urlFor(host), timeout);
        // The two sides finish the handshake independently, so both are awaited before a test
        // sends from either.
        EXPECT_TRUE(runUntilEventCount(1));
        EXPECT_NE(eventAs<Opened>(events(), 0), nullptr);
        EXPECT_TRUE(host.waitForOpen());
        return client;
    }

    bool runUntilEventCount(std::size_t count, Clock::duration limit = 10s) {
        // Uses at least, not exactly, so a burst that passes the count in one go still ends the
        // wait.
        return runMainLoopUntil([&] { return events().size() >= count; }, limit);
    }

    // Reads through the fixture's current delegate, so it must not be called after a test has
    // reset that pointer.
    const std::vector<Event>& events() const { return delegate->events; }

    // The messages of sendNumberedMessages arrive whole and in order, after the opened event.
    void expectNumberedMessages(std::size_t count, std::size_t size) {
        ASSERT_TRUE(runUntilEventCount(1 + count, 60s));
        for (std::size_t i = 0; i < count; ++i) {
            auto* received = eventAs<Received>(events(), 1 + i);
            ASSERT_NE(received, nullptr);
            const auto& bytes = std::get<Bytes>(received->message);
            ASSERT_EQ(bytes.size(), size);
            ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 8), numberText(i));
        }
    }

    // The one event there is and will be: a failure.
    const Failed* soleFailure() {
        // EXPECT is used because ASSERT can't leave a function that returns a value. The caller
        // asserts that the result is not null.
        EXPECT_TRUE(runUntilEventCount(1));
        runMainLoopFor(200ms);
        EXPECT_EQ(events().size(), 1u);
        return eventAs<Failed>(events(), 0);
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(WebSocketClientTest, SendsEachMessageAsOneUnfragmentedBinaryFrame) {
    DevelopmentHost host;
    auto client = openClient(host);
    EXPECT_TRUE(client->isOpen());

    // Sizes around the frame header's length encodings, and a large one.
    for (std::size_t size : {0u, 1u, 125u, 126u, 65535u, 65536u, 1024u * 1024u}) {
        // A length up to 125 fits in the header's first length field, 126 to 65535 takes two more
        // bytes, and 65536 is the first to take eight. An empty message must still arrive as a
        // frame.
        SCOPED_TRACE(size);
        auto payload = patterned(size, static_cast<unsigned>(size));
        std::optional<Error> error;
        EXPECT_TRUE(client->sendData(bytesOf(payload), error));
        EXPECT_FALSE(error.has_value());
        auto frame = host.receive();
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->binary);
        EXPECT_FALSE(frame->fragmented);
        EXPECT_EQ(frame->payload, payload);
    }
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(WebSocketClientTest, SendsMessagesInTheOrderTheyWereGiven) {
    DevelopmentHost host;
    auto client = openClient(host);
    // All 200 messages are handed over before the host's first one is looked at, so they can pile
    // up on the way.
    for (int i = 0; i < 200; ++i) {
        std::optional<Error> error;
        ASSERT_TRUE(client->sendData(bytesOf(std::to_string(i)), error));
    }
    for (int i = 0; i < 200; ++i) {
        auto frame = host.receive();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->payload, std::to_string(i));
    }
}

TEST_F(WebSocketClientTest, AsksForTheURLsTargetAndNoSubprotocol) {
    DevelopmentHost host;
    auto client = connect(urlFor(host) + "/plugin/entry?x=1");
    ASSERT_TRUE(runUntilEventCount(1));
    ASSERT_NE(eventAs<Opened>(events(), 0), nullptr);

    auto request = host.handshakeRequest();
    // rfind with position 0 tests whether the request starts with this line.
    EXPECT_EQ(request.rfind("GET /plugin/entry?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n"),
              std::string::npos)
        << request;
    // Header names are case-insensitive in HTTP, so the search is made in lower case. The unsigned
    // char parameter matters because tolower is undefined for negative values.
    auto lowercase = request;
    std::transform(lowercase.begin(), lowercase.end(), lowercase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(lowercase.find("sec-websocket-protocol"), std::string::npos) << request;
}

TEST_F(WebSocketClientTest, RefusesToSendBeforeTheConnectionIsOpen) {
    // The unanswered handshake holds the client between open() and an open connection, so the
    // refusal can be checked both before opening and during it.
    DevelopmentHost host(DevelopmentHost::Handshake::NeverAnswer);
    auto client = makeClient(urlFor(host));
    expectNotOpenRefusal(*client);

    client->open();
    ASSERT_TRUE(host.waitForTcpConnection());
    EXPECT_FALSE(client->isOpen());
    expectNotOpenRefusal(*client);
    EXPECT_TRUE(events().empty());
}

TEST_F(WebSocketClientTest, DeliversTextAsStringsAndBinaryAsBytesInOrder) {
    DevelopmentHost host;
    auto client = openClient(host);
    host.sendText("{\"event\":\"keyDown\"}");
    // The length is given because the text begins with a NUL byte, which would otherwise end it at
    // once.
    host.sendBinary(std::string("\x00\x01\xff", 3));
    host.sendText("h\xc3\xa9llo");
    host.sendText("");
    host.sendBinary("");

    // The Opened event and five messages; the two empty ones count as well.
    ASSERT_TRUE(runUntilEventCount(6));
    // Strings and bytes are different alternatives of the message, so comparing also checks the
    // kind: the empty text and the empty binary message are not equal.
    std::vector<WebSocketMessage> expected{std::string("{\"event\":\"keyDown\"}"),
                                           Bytes{0x00, 0x01, 0xff}, std::string("h\xc3\xa9llo"),
                                           std::string(), Bytes()};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        auto* received = eventAs<Received>(events(), i + 1);
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(received->message, expected[i]);
    }
}

struct CloseCase {
    const char* name;
    std::uint16_t sentCode;  // 0: a close frame without a status code
    std::optional<std::string> sentReason;
    // What the delegate must be told, which differs from what was sent where the frame leaves
    // something out.
    std::int64_t reportedCode;
    std::optional<std::string> reportedReason;

    // Makes test output show the case's name in place of the struct's raw bytes.
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class WebSocketClientCloseTest : public WebSocketClientTest,
                                 public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WebSocketClientCloseTest, ReportsTheHostsCloseFrameAsACleanClose) {
    const auto& param = GetParam();
    DevelopmentHost host;
    auto client = openClient(host);
    host.sendClose(param.sentCode, param.sentReason);

    ASSERT_TRUE(runUntilEventCount(2));
    auto* closed = eventAs<Closed>(events(), 1);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->code, param.reportedCode);
    EXPECT_EQ(closed->reason, param.reportedReason);
    EXPECT_TRUE(closed->wasClean);
    EXPECT_TRUE(host.waitForDisconnect());

    // The disconnection that follows the close frame must not be reported as a second close or a
    // failure.
    runMainLoopFor(200ms);
    EXPECT_EQ(events().size(), 2u);
    EXPECT_FALSE(client->isOpen());
    expectNotOpenRefusal(*client);
}

// An empty reason is reported as none, since a close frame with a code and no reason bytes looks
// the same in both cases. A frame without a code is reported as 1005, the number the WebSocket
// standard reserves for that and forbids in a frame.
INSTANTIATE_TEST_SUITE_P(
    CloseFrames, WebSocketClientCloseTest,
    ::testing::Values(CloseCase{"WithReason", 1000, "bye", 1000, "bye"},
                      CloseCase{"WithUtf8Reason", 1001, "Tsch\xc3\xbcss", 1001, "Tsch\xc3\xbcss"},
                      CloseCase{"WithoutReason", 4000, std::nullopt, 4000, std::nullopt},
                      CloseCase{"WithEmptyReason", 1000, "", 1000, std::nullopt},
                      CloseCase{"WithoutStatusCode", 0, std::nullopt, 1005, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(WebSocketClientTest, ReportsTheEndOfTheStreamAsAnUncleanClose) {
    DevelopmentHost host;
    auto client = openClient(host);
    host.endStream();

    ASSERT_TRUE(runUntilEventCount(2));
    auto* closed = eventAs<Closed>(events(), 1);
    ASSERT_NE(closed, nullptr);
    // No close frame came, so the code and the reason are supplied by the client itself.
    EXPECT_EQ(closed->code, 1001);
    EXPECT_EQ(closed->reason, std::optional<std::string>("Stream end encountered"));
    EXPECT_FALSE(closed->wasClean);
    // The client lets go of the connection.
    EXPECT_TRUE(host.waitForDisconnect());
    runMainLoopFor(200ms);
    EXPECT_EQ(events().size(), 2u);
    expectNotOpenRefusal(*client);
}

TEST_F(WebSocketClientTest, StopsWaitingForAHostThatNeverEndsTheClosedConnection) {
    DevelopmentHost host;
    auto client = openClient(host);
    auto start = Clock::now();
    // The host sends its close frame but keeps the connection up, so the client has to give up
    // waiting on its own.
    host.sendCloseAndHold(1000, "bye");

    // The wait is longer than the ten seconds allowed below, so a close that comes late fails on
    // its time and not for being absent.
    ASSERT_TRUE(runUntilEventCount(2, 15s));
    EXPECT_LT(Clock::now() - start, 10s);
    auto* closed = eventAs<Closed>(events(), 1);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->code, 1000);
    EXPECT_EQ(closed->reason, std::optional<std::string>("bye"));
    EXPECT_TRUE(closed->wasClean);
}

TEST_F(WebSocketClientTest, ReportsOneFailureAndNoCloseWhenNothingListens) {
    auto client = connect("ws://127.0.0.1:" + std::to_string(unusedPort()));
    auto* failed = soleFailure();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.domain, WebSocketClient::errorDomain);
    EXPECT_EQ(failed->error.code, WebSocketClient::ConnectionFailed);
    EXPECT_FALSE(failed->error.description.empty());
    expectNotOpenRefusal(*client);
}

TEST_F(WebSocketClientTest, ReportsARejectedHandshakeAsAFailure) {
    DevelopmentHost host(DevelopmentHost::Handshake::Reject);
    auto client = connect(urlFor(host));
    auto* failed = soleFailure();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.code, WebSocketClient::ConnectionFailed);
    // The HTTP status of the refusal has to appear in the description.
    EXPECT_NE(failed->error.description.find("403"), std::string::npos)
        << failed->error.description;
    expectNotOpenRefusal(*client);
}

TEST_F(WebSocketClientTest, FailsAnUnansweredHandshakeOnceTheTimeOutHasPassed) {
    DevelopmentHost host(DevelopmentHost::Handshake::NeverAnswer);
    auto client = makeClient(urlFor(host), 300ms);
    auto start = Clock::now();
    client->open();
    EXPECT_LT(Clock::now() - start, 100ms) << "open() waits for the connection";

    ASSERT_TRUE(runUntilEventCount(1));
    // Taken before soleFailure(), which runs the loop for another 200 ms and would add that to the
    // measurement.
    auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
    auto* failed = soleFailure();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.code, WebSocketClient::TimedOut);
    EXPECT_TRUE(host.waitForDisconnect());
}

TEST_F(WebSocketClientTest, KeepsAQuietConnectionOpenPastTheTimeOut) {
    DevelopmentHost host;
    auto client = openClient(host, 300ms);
    // Five times the time-out, with no traffic: it limits the opening only, not the silence after
    // it. The sends that follow show that both directions still work.
    runMainLoopFor(1500ms);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_TRUE(client->isOpen());

    std::optional<Error> error;
    EXPECT_TRUE(client->sendData(bytesOf("still here"), error));
    auto frame = host.receive();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->payload, "still here");
    host.sendText("and here");
    ASSERT_TRUE(runUntilEventCount(2));
    EXPECT_NE(eventAs<Received>(events(), 1), nullptr);
}

TEST_F(WebSocketClientTest, FailsOnAMessageAboveSixteenMebibytes) {
    DevelopmentHost host;
    auto client = openClient(host);
    constexpr std::size_t limit = 16 * 1024 * 1024;
    // Exactly at the limit, so it must still be delivered; the next message, of 17 MiB, must not.
    host.sendBinary(std::string(limit, 'a'));
    ASSERT_TRUE(runUntilEventCount(2, 30s));
    auto* received = eventAs<Received>(events(), 1);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(std::get<Bytes>(received->message).size(), limit);

    host.sendBinary(std::string(limit + 1024 * 1024, 'b'));
    ASSERT_TRUE(runUntilEventCount(3, 30s));
    auto* failed = eventAs<Failed>(events(), 2);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.code, WebSocketClient::ConnectionFailed);
    runMainLoopFor(200ms);
    // The failure is the last event, with no close after it.
    EXPECT_EQ(events().size(), 3u);
    expectNotOpenRefusal(*client);
}

TEST_F(WebSocketClientTest, FailsOnATextFrameThatIsNotUtf8) {
    DevelopmentHost host;
    auto client = openClient(host);
    // The byte c3 announces a second byte that does not come, so the text is not valid UTF-8,
    // which the standard demands of text frames.
    host.sendText("caf\xc3");
    ASSERT_TRUE(runUntilEventCount(2));
    auto* failed = eventAs<Failed>(events(), 1);
    ASSERT_NE(failed, nullptr) << "a text frame of invalid UTF-8 was delivered";
    EXPECT_EQ(failed->error.code, WebSocketClient::ConnectionFailed);
    runMainLoopFor(200ms);
    EXPECT_EQ(events().size(), 2u);
}

// A host that floods the client while the main thread is busy meets TCP flow control: the
// client holds only a few messages, and the rest wait in the host's send queue.
TEST_F(WebSocketClientTest, ReadsOnlyAFewMessagesAheadOfTheMainThread) {
    DevelopmentHost host;
    auto client = openClient(host);
    // Far more than the loopback socket buffers hold.
    constexpr std::size_t messageCount = 2000;
    constexpr std::size_t messageSize = 32 * 1024;
    sendNumberedMessages(host, messageCount, messageSize);

    waitForWaitingMessages(*client, WebSocketClient::readAheadMessageLimit);
    ASSERT_EQ(client->waitingMessageCount(), WebSocketClient::readAheadMessageLimit);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client->waitingMessageCount(), WebSocketClient::readAheadMessageLimit);
    EXPECT_GT(host.queuedSendCount(), 0u);

    expectNumberedMessages(messageCount, messageSize);
    EXPECT_EQ(client->waitingMessageCount(), 0u);
    EXPECT_EQ(host.queuedSendCount(), 0u);
}

// Large messages reach the byte bound long before the count bound. The one read last may pass
// the bound; then reading stops until deliveries bring the bytes below it, and goes on from there.
TEST_F(WebSocketClientTest, ReadsAheadOnlyUntilTheWaitingBytesReachTheirBound) {
    DevelopmentHost host;
    auto client = openClient(host);
    constexpr std::size_t messageSize = 3 * 1024 * 1024;
    constexpr std::size_t messagesAtTheBound =
        (WebSocketClient::readAheadByteLimit + messageSize - 1) / messageSize;
    static_assert(messagesAtTheBound < WebSocketClient::readAheadMessageLimit);
    // Beyond the bound, far more than the loopback socket buffers hold (up to 32 MiB here).
    constexpr std::size_t messageCount = messagesAtTheBound + 64 * 1024 * 1024 / messageSize;
    sendNumberedMessages(host, messageCount, messageSize);

    waitForWaitingMessages(*client, messagesAtTheBound);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client->waitingMessageCount(), messagesAtTheBound);
    EXPECT_GE(client->waitingByteCount(), WebSocketClient::readAheadByteLimit);
    EXPECT_LT(client->waitingByteCount(), WebSocketClient::readAheadByteLimit + messageSize);
    EXPECT_GT(host.queuedSendCount(), 0u);

    expectNumberedMessages(messageCount, messageSize);
    EXPECT_EQ(client->waitingMessageCount(), 0u);
    EXPECT_EQ(client->waitingByteCount(), 0u);
}

TEST_F(WebSocketClientTest, ReportsAnUnusableURLAsAFailure) {
    // Nothing listens on this port, so a URL taken as valid by mistake would fail with
    // ConnectionFailed and not with InvalidURL.
    auto port = std::to_string(unusedPort());
    // Besides a missing or different scheme, these cover port numbers just outside 1 to 65535, one
    // too large for a 64-bit integer, text after the port, and a space, which would split the
    // request line.
    for (const std::string& url : std::vector<std::string>{
             "", "127.0.0.1:" + port, "http://127.0.0.1:" + port, "wss://127.0.0.1:" + port,
             "ws://", "ws://127.0.0.1:-1", "ws://127.0.0.1:0", "ws://127.0.0.1:65536",
             "ws://127.0.0.1:99999999999999999999", "ws://127.0.0.1:" + port + "x",
             "ws://127.0.0.1:" + port + "/a b"}) {
        SCOPED_TRACE(url);
        // A fresh list for each URL, because soleFailure() expects exactly one event at index 0.
        delegate = std::make_shared<RecordingDelegate>();
        auto client = connect(url);
        auto* failed = soleFailure();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->error.domain, WebSocketClient::errorDomain);
        EXPECT_EQ(failed->error.code, WebSocketClient::InvalidURL);
        EXPECT_NE(failed->error.description.find(url), std::string::npos);
        expectNotOpenRefusal(*client);
    }
}

TEST_F(WebSocketClientTest, LetsGoOfTheConnectionWhenDestroyedWhileOpening) {
    DevelopmentHost host(DevelopmentHost::Handshake::NeverAnswer);
    auto client = connect(urlFor(host));
    ASSERT_TRUE(host.waitForTcpConnection());
    // Releases the test's pointer in the middle of the handshake. The host must see the connection
    // go, and the delegate must hear nothing.
    client.reset();
    EXPECT_TRUE(host.waitForDisconnect());
    runMainLoopFor(100ms);
    EXPECT_TRUE(events().empty());
}

TEST_F(WebSocketClientTest, DropsTheNotificationsOfADestroyedClient) {
    DevelopmentHost host;
    auto client = openClient(host);
    for (int i = 0; i < 5; ++i) {
        host.sendText("message");
    }
    host.endStream();
    auto waitDeadline = Clock::now() + 10s;
    // Waits without running the main loop, so the messages stay undelivered. Five must not exceed
    // readAheadLimit, or the count would stop short of it.
    while (client->waitingMessageCount() < 5 && Clock::now() < waitDeadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(client->waitingMessageCount(), 5u);
    client.reset();
    runMainLoopFor(200ms);
    // Only the Opened event from before: neither the waiting messages nor the end of the stream
    // may be reported after the client is gone.
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(WebSocketClientTest, KeepsReadingWithoutADelegate) {
    DevelopmentHost host;
    auto client = openClient(host);
    delegate.reset();
    constexpr int messageCount = 3 * WebSocketClient::readAheadMessageLimit;
    for (int i = 0; i < messageCount; ++i) {
        host.sendText("unheard");
    }
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return host.queuedSendCount() == 0 && client->waitingMessageCount() == 0; }));
    EXPECT_TRUE(client->isOpen());
}

TEST_F(WebSocketClientTest, CanBeReleasedByItsOwnFailureNotification) {
    auto client = connect("ws://127.0.0.1:" + std::to_string(unusedPort()));
    std::weak_ptr<WebSocketClient> watched = client;
    // Releases the test's pointer while the client is still inside its call to the delegate, so
    // the client must survive until that call returns.
    delegate->onFailure = [&client] { client.reset(); };
    ASSERT_TRUE(runUntilEventCount(1));
    // Once the loop has returned, nothing may still hold the client.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
