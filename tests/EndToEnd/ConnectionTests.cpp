#include <memory>

#include "EndToEnd.h"

namespace endtoend {
namespace {

const std::string failurePrefix = "The socket could not be opened due to the error ";

// The plugin's one log line is a connection failure, whose description is not empty.
void expectOneFailureLine(devhost::PluginProcess& plugin) {
    const auto messages = plugin.logMessages();
    ASSERT_EQ(messages.size(), 1u) << plugin.standardError();
    EXPECT_EQ(messages[0].rfind(failurePrefix, 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), failurePrefix.size());
}

// The last argument is deliberately not JSON: the info text must not keep the plugin from
// registering.
TEST(Connection, RegistersWithOnePrettyPrintedBinaryFrame) {
    devhost::DevelopmentHost host;
    devhost::PluginProcess plugin(devhost::PluginProcess::commandLine(
        host.port(), "5A1B-uuid", "registerPlugin", "not json"));
    const auto registration = host.receive();
    ASSERT_TRUE(registration) << plugin.standardError();
    EXPECT_TRUE(registration->binary);
    EXPECT_FALSE(registration->fragmented);
    // A line break inside the payload is the sign of pretty printing; the parsed comparison below
    // would accept compact text as well.
    EXPECT_NE(registration->payload.find('\n'), std::string::npos) << registration->payload;
    EXPECT_EQ(nlohmann::json::parse(registration->payload),
              (nlohmann::json{{"event", "registerPlugin"}, {"uuid", "5A1B-uuid"}}));
    // Exactly one message, and nothing logged.
    EXPECT_FALSE(host.receive(300ms));
    EXPECT_TRUE(plugin.logMessages().empty()) << plugin.standardError();
}

// Waiting for the exit comes before reading the log, so the closing line has been written by then
// and nothing can follow it.
TEST(Connection, ACloseFrameEndsTheProcessWithItsReason) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration);
    session.host.sendClose(1000, "host is quitting");
    EXPECT_EQ(session.plugin.waitForExit(), 0);
    EXPECT_EQ(session.plugin.logMessages(),
              std::vector<std::string>{"Websocket closed with reason: host is quitting"});
}

TEST(Connection, ACloseFrameWithoutAReasonStillGivesTheLine) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration);
    // No reason is sent at all, which the log has to show as "(null)" and not as an empty text.
    session.host.sendClose(1001, std::nullopt);
    EXPECT_EQ(session.plugin.waitForExit(), 0);
    EXPECT_EQ(session.plugin.logMessages(),
              std::vector<std::string>{"Websocket closed with reason: (null)"});
}

TEST(Connection, AStreamEndedWithoutACloseFrameEndsTheProcess) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration);
    // The stream ends with no close frame, so the reason in the log has to come from the plugin's
    // side.
    session.host.endStream();
    EXPECT_EQ(session.plugin.waitForExit(), 0);
    EXPECT_EQ(session.plugin.logMessages(),
              std::vector<std::string>{"Websocket closed with reason: Stream end encountered"});
}

TEST(Connection, AStreamEndedBeforeTheHandshakeIsAnsweredIsAClose) {
    devhost::DevelopmentHost host(devhost::DevelopmentHost::Handshake::EndWithoutAnswer);
    devhost::PluginProcess plugin(devhost::PluginProcess::commandLine(host.port()));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(plugin.logMessages(),
              std::vector<std::string>{"Websocket closed with reason: Stream end encountered"});
}

TEST(Connection, FailuresAreLoggedOnceAndTheProcessKeepsRunning) {
    // Nothing listening: a port taken from a host that is gone again.
    int freePort = 0;
    {
        devhost::DevelopmentHost gone;
        freePort = gone.port();
    }
    devhost::PluginProcess refused(devhost::PluginProcess::commandLine(freePort));
    using Handshake = devhost::DevelopmentHost::Handshake;
    devhost::DevelopmentHost rejecting(Handshake::Reject);
    devhost::PluginProcess rejected(devhost::PluginProcess::commandLine(rejecting.port()));
    devhost::DevelopmentHost cuttingOff(Handshake::CutOffAnswer);
    devhost::PluginProcess cutOff(devhost::PluginProcess::commandLine(cuttingOff.port()));
    devhost::DevelopmentHost resetting(Handshake::Reset);
    devhost::PluginProcess reset(devhost::PluginProcess::commandLine(resetting.port()));

    for (auto* plugin : {&refused, &rejected, &cutOff, &reset}) {
        ASSERT_TRUE(plugin->waitForStandardError(failurePrefix)) << plugin->standardError();
        EXPECT_FALSE(plugin->waitForExit(500ms));
        expectOneFailureLine(*plugin);
    }
}

// The client offers no extension and no subprotocol; an answer that names one fails the opening
// before anything is sent.
TEST(Connection, AHandshakeAnswerWithTermsTheClientDidNotAskForFailsTheOpening) {
    struct Case {
        std::string header;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"Sec-WebSocket-Extensions", "permessage-deflate"},
        {"Sec-WebSocket-Extensions", "x-unknown; level=1"},
        {"Sec-WebSocket-Protocol", "chat"},
    };
    std::vector<std::unique_ptr<devhost::DevelopmentHost>> hosts;
    std::vector<std::unique_ptr<devhost::PluginProcess>> plugins;
    for (const auto& c : cases) {
        hosts.push_back(std::make_unique<devhost::DevelopmentHost>(
            devhost::DevelopmentHost::Handshake::Accept,
            devhost::DevelopmentHost::Headers{{c.header, c.value}}));
        plugins.push_back(std::make_unique<devhost::PluginProcess>(
            devhost::PluginProcess::commandLine(hosts.back()->port())));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].header + ": " + cases[i].value);
        auto& plugin = *plugins[i];
        ASSERT_TRUE(plugin.waitForStandardError(failurePrefix)) << plugin.standardError();
        EXPECT_FALSE(hosts[i]->receive(300ms)) << "the plugin registered";
        EXPECT_FALSE(plugin.waitForExit(200ms));
        expectOneFailureLine(plugin);
        EXPECT_NE(plugin.logMessages().front().find(cases[i].header), std::string::npos);
    }
}

// A frame the plugin must refuse makes it close the connection with a close frame of its own. A
// host that then neither answers nor ends TCP does not keep the connection in limbo: within a few
// seconds the failure is logged, naming what was wrong, and the process keeps running.
TEST(Connection, AProtocolErrorIsReportedEvenWhenTheHostGoesSilent) {
    struct Case {
        std::string what;
        std::string frame;           // as the host writes it, unmasked
        std::string namedInTheLine;  // part of the description of the error
    };
    constexpr std::uint64_t tooLarge = 16 * 1024 * 1024 + 1;
    std::string tooLargeHeader = "\x82\x7f";
    for (int shift = 56; shift >= 0; shift -= 8) {
        tooLargeHeader.push_back(static_cast<char>((tooLarge >> shift) & 0xff));
    }
    const std::vector<Case> cases = {
        {"reserved bits set", std::string("\xc1\x02hi"), "reserved bits"},
        {"an unknown opcode", std::string("\x83\x00", 2), "opcode"},
        {"a text frame that is not UTF-8", std::string("\x81\x02\xff\xfe"), "utf8"},
        {"a message above the size limit", tooLargeHeader, "limit"},
        {"a close frame of one byte", std::string("\x88\x01\x03"), "close frame"},
    };
    std::vector<std::unique_ptr<RegisteredPlugin>> sessions;
    for (const auto& c : cases) {
        sessions.push_back(std::make_unique<RegisteredPlugin>());
        ASSERT_TRUE(sessions.back()->registration) << c.what;
        sessions.back()->host.sendRawAndHold(c.frame);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto& plugin = sessions[i]->plugin;
        // The plugin waits three seconds for the host to end TCP.
        ASSERT_TRUE(plugin.waitForStandardError(failurePrefix, scaled(8s)))
            << plugin.standardError();
        EXPECT_FALSE(plugin.waitForExit(500ms));
        expectOneFailureLine(plugin);
        EXPECT_NE(plugin.logMessages().front().find(cases[i].namedInTheLine), std::string::npos);
    }
}

TEST(Connection, AHandshakeThatIsNeverAnsweredWaitsForTheRequestTimeOut) {
    devhost::DevelopmentHost silent(devhost::DevelopmentHost::Handshake::NeverAnswer);
    devhost::PluginProcess plugin(devhost::PluginProcess::commandLine(silent.port()));
    // Without this wait, the quiet checked below could simply mean that the plugin had not yet
    // started to connect.
    ASSERT_TRUE(silent.waitForTcpConnection());
    // The platform's default time-out is a minute; well before that nothing has happened.
    EXPECT_FALSE(plugin.waitForExit(1500ms));
    EXPECT_TRUE(plugin.logMessages().empty()) << plugin.standardError();
}

}  // namespace
}  // namespace endtoend
