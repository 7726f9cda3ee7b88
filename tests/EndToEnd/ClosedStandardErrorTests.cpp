#include "EndToEnd.h"
#include "Plugin.h"

namespace endtoend {
namespace {

std::string keyDown(const std::string& payload) {
    return R"({"event":"keyDown","action":"a","context":"c","device":"d","payload":)" + payload +
           "}";
}

// A host that stops reading the plugin's standard error loses the diagnostics written after that,
// and nothing else: a signal ends the process as 128 + its number, SIGPIPE as 141.
TEST(ClosedStandardError, DiagnosticsAreLostAndThePluginGoesOnUntilTheClose) {
    devhost::PluginProcess::Options options;
    options.environment[devhost::standInExitStatusVariable] = "1";  // each run logs a failure
    RegisteredPlugin session(options);
    ASSERT_TRUE(session.registration) << session.plugin.standardError();
    session.plugin.closeStandardError();

    session.host.sendText(keyDown(R"("not a dictionary")"));  // logged as unusable
    session.host.sendText(keyDown("{}"));
    const auto runs = waitForRuns(session.plugin.scriptRecordPath(), 2);
    ASSERT_EQ(runs.size(), 2u) << "exit status " << session.plugin.waitForExit(0ms).value_or(-1);
    EXPECT_EQ(runs[0].script, Plugin::keyDownScript);
    EXPECT_EQ(runs[1].script, Plugin::keyUpScript);
    EXPECT_GE(runs[1].start - runs[0].end, 1s);

    // The close is logged too, just before the exit.
    session.host.sendClose(1000, "bye");
    EXPECT_EQ(session.plugin.waitForExit(scaled(10s)), 0);
    EXPECT_EQ(session.plugin.standardError(), "");
}

}  // namespace
}  // namespace endtoend
