/*
 * Follows one connection of the plugin process from its registration to its end, or to its failure
 * to open. The tests steer the host's side, by a close frame, a bare end of stream, a refused
 * handshake or silence, and then read the plugin's exit status and log. A connection that was open
 * ends the process with status 0, while one that never opened leaves it running.
 */
#include "EndToEnd.h"

namespace endtoend {
namespace {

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

TEST(Connection, FailuresAreLoggedOnceAndTheProcessKeepsRunning) {
    const auto failurePrefix = std::string("The socket could not be opened due to the error ");
    // Nothing listening: a port taken from a host that is gone again.
    int freePort = 0;
    {
        // The inner scope destroys this host before the plugin starts, which leaves a port number
        // with no listener behind it.
        devhost::DevelopmentHost gone;
        freePort = gone.port();
    }
    devhost::PluginProcess refused(devhost::PluginProcess::commandLine(freePort));
    devhost::DevelopmentHost rejecting(devhost::DevelopmentHost::Handshake::Reject);
    devhost::PluginProcess rejected(devhost::PluginProcess::commandLine(rejecting.port()));

    for (auto* plugin : {&refused, &rejected}) {
        ASSERT_TRUE(plugin->waitForStandardError(failurePrefix)) << plugin->standardError();
        // A false result means that the process was still alive after half a second. The log is
        // read only after this pause, so a second line from a repeated attempt would break the
        // count of one.
        EXPECT_FALSE(plugin->waitForExit(500ms));
        const auto messages = plugin->logMessages();
        ASSERT_EQ(messages.size(), 1u) << plugin->standardError();
        EXPECT_EQ(messages[0].rfind(failurePrefix, 0), 0u) << messages[0];
        // The prefix alone is not enough: some description of the error has to follow it.
        EXPECT_GT(messages[0].size(), failurePrefix.size());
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
