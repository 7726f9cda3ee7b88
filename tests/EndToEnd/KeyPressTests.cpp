#include "EndToEnd.h"
#include "Plugin.h"

namespace endtoend {
namespace {

using Clock = std::chrono::steady_clock;

// Taken from the plugin's own constants, so a changed script text needs no change here.
const std::string down(Plugin::keyDownScript);
const std::string up(Plugin::keyUpScript);
const std::string wake(Plugin::wakeUpScript);

std::string event(const std::string& name, const std::string& context = "key-1") {
    return nlohmann::json{{"event", name},
                          {"action", "com.example.commandtab.action"},
                          {"context", context},
                          {"device", "device-1"},
                          {"payload",
                           {{"settings", nlohmann::json::object()},
                            {"coordinates", {{"column", 0}, {"row", 0}}},
                            {"isInMultiAction", false}}}}
        .dump();
}

// Drops the times, so that a whole sequence of runs can be compared at once and an extra or
// missing run shows.
std::vector<std::string> scriptsOf(const std::vector<devhost::ScriptRun>& runs) {
    std::vector<std::string> scripts;
    for (const auto& run : runs) {
        scripts.push_back(run.script);
    }
    return scripts;
}

// How long after `earlier` ended `later` started; timings leave room for a loaded machine.
Clock::duration gap(const devhost::ScriptRun& earlier, const devhost::ScriptRun& later) {
    return later.start - earlier.end;
}

// Added to upper bounds only. The lower bound of one second stays strict, because a slow machine
// can delay a release but must not make it early. At a time scale of 4 the slack is one second.
const auto slack = scaled(250ms);

// The session is a member, so each test has a fresh plugin process and record. A failed assertion
// in SetUp keeps the test body from running without a registered plugin.
class KeyPress : public testing::Test {
protected:
    RegisteredPlugin session;
    const std::string& record() const { return session.plugin.scriptRecordPath(); }
    void SetUp() override { ASSERT_TRUE(session.registration) << session.plugin.standardError(); }
};

TEST_F(KeyPress, OnePressReleasesCommandOneSecondAfterTheKeyDownScript) {
    session.host.sendText(event("keyDown"));
    const auto runs = waitForRuns(record(), 2);
    ASSERT_EQ(scriptsOf(runs), (std::vector{down, up}));
    EXPECT_GE(gap(runs[0], runs[1]), 1s);
    EXPECT_LT(gap(runs[0], runs[1]), 1s + slack);
    EXPECT_TRUE(session.plugin.logMessages().empty()) << session.plugin.standardError();
}

// Presses go out at about 0, 300 and 600 ms, so one release is due at about 1600 ms. If each press
// kept a timer of its own, releases would come near 1000, 1300 and 1600 ms.
TEST_F(KeyPress, PressesWithinTheSecondReleaseOnceAfterTheLast) {
    for (int press = 0; press < 3; ++press) {
        session.host.sendBinary(event("keyDown"));
        std::this_thread::sleep_for(300ms);
    }
    const auto runs = waitForRuns(record(), 4);
    // Waiting for four runs returns as soon as the fourth is there; this pause and a second
    // reading of the record would reveal a surplus release.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(scriptsOf(devhost::readScriptRecord(record())), (std::vector{down, down, down, up}));
    EXPECT_GE(gap(runs[2], runs[3]), 1s);
    EXPECT_LT(gap(runs[2], runs[3]), 1s + slack);

    // A press after the release starts a new pair.
    session.host.sendText(event("keyDown"));
    // Four runs from before plus the new pair make six.
    const auto after = waitForRuns(record(), 6);
    ASSERT_EQ(scriptsOf(after), (std::vector{down, down, down, up, down, up}));
    EXPECT_GE(gap(after[4], after[5]), 1s);
}

// The two events arrive about 300 and 500 ms into the second. The release must be neither brought
// forward nor restarted by them, hence both bounds on the gap.
TEST_F(KeyPress, KeyUpAndWillDisappearDoNotReleaseEarly) {
    session.host.sendText(event("keyDown"));
    ASSERT_EQ(waitForRuns(record(), 1).size(), 1u);
    std::this_thread::sleep_for(300ms);
    session.host.sendText(event("keyUp"));
    std::this_thread::sleep_for(200ms);
    session.host.sendText(event("willDisappear"));
    const auto runs = waitForRuns(record(), 2);
    ASSERT_EQ(scriptsOf(runs), (std::vector{down, up}));
    EXPECT_GE(gap(runs[0], runs[1]), 1s);
    EXPECT_LT(gap(runs[0], runs[1]), 1s + slack);
}

TEST_F(KeyPress, WillAppearWakesTheScriptingServiceOncePerEvent) {
    for (int i = 0; i < 3; ++i) {
        session.host.sendText(event("willAppear", "key-" + std::to_string(i)));
    }
    const auto runs = waitForRuns(record(), 3);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(scriptsOf(devhost::readScriptRecord(record())), (std::vector{wake, wake, wake}));
}

// The payload is a string where an object is needed. The log has to repeat the message exactly as
// sent, so it is kept as raw text instead of being built and dumped.
TEST_F(KeyPress, AKeyDownWithAPayloadOfTheWrongKindPressesNothing) {
    const std::string message =
        R"({"event":"keyDown","action":"a","context":"c","device":"d","payload":"text"})";
    session.host.sendText(message);
    ASSERT_TRUE(session.plugin.waitForStandardError("Failed to parse the JSON data: " + message));
    // The next message is handled as usual.
    session.host.sendText(event("keyDown"));
    // A run caused by the bad message would come first in the record and spoil this sequence.
    const auto runs = waitForRuns(record(), 2);
    EXPECT_EQ(scriptsOf(runs), (std::vector{down, up}));
    EXPECT_EQ(session.plugin.logMessages(),
              std::vector<std::string>{"Failed to parse the JSON data: " + message});
}

TEST_F(KeyPress, ACloseWhileTheReleaseIsPendingEndsWithoutIt) {
    session.host.sendText(event("keyDown"));
    // Makes sure that the press has been handled before the close is sent; otherwise the absence
    // of a release would prove nothing.
    ASSERT_EQ(waitForRuns(record(), 1).size(), 1u);
    session.host.sendClose(1000, "bye");
    EXPECT_EQ(session.plugin.waitForExit(), 0);
    // Longer than the one-second delay, so a release that outlived the process would be in the
    // record by now.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(scriptsOf(devhost::readScriptRecord(record())), std::vector{down});
}

TEST(KeyPressWithFailingScripts, EachFailedRunIsLoggedAndTheReleaseStillComes) {
    devhost::PluginProcess::Options options;
    options.environment[devhost::standInExitStatusVariable] = "1";
    RegisteredPlugin session(options);
    ASSERT_TRUE(session.registration);
    session.host.sendText(event("keyDown"));
    const auto runs = waitForRuns(session.plugin.scriptRecordPath(), 2);
    ASSERT_EQ(scriptsOf(runs), (std::vector{down, up}));
    EXPECT_GE(gap(runs[0], runs[1]), 1s);
    ASSERT_TRUE(session.plugin.waitForStandardError("AppleScript ERROR\n"));
    // The wait above is satisfied by the first error line alone. The second run can be in the
    // record before its failure is logged, so the log gets a little more time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(session.plugin.logMessages(),
              (std::vector<std::string>{"AppleScript ERROR", "AppleScript ERROR"}));
}

}  // namespace
}  // namespace endtoend
