#include "Plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Common/ConnectionManager.h"
#include "MainLoop.h"
#include "Platform/RunLoop.h"
#include "ScriptRecord.h"

namespace {

using namespace std::chrono_literals;
using platform::JSONValue;
using platform::OptionalJSON;
using Clock = std::chrono::steady_clock;

// Records the scripts instead of running them.
class RecordingPlugin : public Plugin {
public:
    struct Run {
        std::string script;
        Clock::time_point time;
        Clock::time_point end;  // a release is armed only after this
    };
    std::vector<Run> runs;
    // How long each recorded script blocks its caller. It is zero unless a test needs a slow
    // script.
    Clock::duration scriptDuration{};

    void executeAppleScript(const std::string& source) override {
        const auto start = Clock::now();
        std::this_thread::sleep_for(scriptDuration);
        runs.push_back({source, start, Clock::now()});
    }

    std::vector<std::string> scripts() const {
        std::vector<std::string> texts;
        for (const auto& run : runs) {
            texts.push_back(run.script);
        }
        return texts;
    }
};

const std::string down(Plugin::keyDownScript);
const std::string up(Plugin::keyUpScript);
const std::string wake(Plugin::wakeUpScript);

using devhost::runMainLoopFor;

std::shared_ptr<ConnectionManager> unconnectedManager() {
    return ConnectionManager::initWithPort(1, "uuid", "register", std::nullopt, nullptr);
}

TEST(PluginObject, StartsWithNothingAndImplementsEveryEvent) {
    auto plugin = std::make_shared<Plugin>();
    EXPECT_EQ(plugin->connectionManager(), nullptr);
    EXPECT_EQ(plugin->timer(), nullptr);
    for (auto operation :
         {EventsOperation::keyDown, EventsOperation::keyUp, EventsOperation::willAppear,
          EventsOperation::willDisappear, EventsOperation::deviceDidConnect,
          EventsOperation::deviceDidDisconnect, EventsOperation::applicationDidLaunch,
          EventsOperation::applicationDidTerminate}) {
        EXPECT_TRUE(plugin->respondsTo(operation));
    }
}

TEST(PluginObject, KeepsTheLatestConnectionManagerAndReleasesEverythingWhenDestroyed) {
    auto plugin = std::make_shared<RecordingPlugin>();
    auto first = unconnectedManager();
    plugin->setConnectionManager(first);
    plugin->setConnectionManager(first);
    EXPECT_EQ(first.use_count(), 2);

    auto second = unconnectedManager();
    plugin->setConnectionManager(second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(plugin->connectionManager(), second);

    plugin->performSwitchStep();
    std::weak_ptr<platform::Timer> timer = plugin->timer();
    std::weak_ptr<ConnectionManager> manager = second;
    second.reset();
    // The armed release owns the plugin; once invalidated, nothing keeps either alive.
    timer.lock()->invalidate();
    std::weak_ptr<Plugin> weakPlugin = plugin;
    plugin.reset();
    runMainLoopFor(10ms);
    EXPECT_TRUE(weakPlugin.expired());
    EXPECT_TRUE(manager.expired());
}

TEST(CommandTab, OnePressHoldsCommandForOneSecondAfterTheKeyDownScript) {
    auto plugin = std::make_shared<RecordingPlugin>();
    plugin->performSwitchStep();
    ASSERT_EQ(plugin->scripts(), std::vector{down});
    const auto pressed = plugin->runs[0].end;
    auto armed = plugin->timer();
    ASSERT_NE(armed, nullptr);
    EXPECT_EQ(armed->timeInterval(), 1.0);

    runMainLoopFor(1300ms);
    ASSERT_EQ(plugin->scripts(), (std::vector{down, up}));
    const auto heldFor = plugin->runs[1].time - pressed;
    EXPECT_GE(heldFor, 1000ms);
    EXPECT_LT(heldFor, 1250ms);
    EXPECT_EQ(plugin->timer(), armed);  // the spent timer stays
}

TEST(CommandTab, PressesWithinTheSecondMoveTheReleaseAndOnlyTheLastFires) {
    auto plugin = std::make_shared<RecordingPlugin>();
    for (int press = 0; press < 3; ++press) {
        plugin->performSwitchStep();
        runMainLoopFor(300ms);
    }
    const auto lastPress = plugin->runs.back().end;
    EXPECT_EQ(plugin->scripts(), (std::vector{down, down, down}));
    runMainLoopFor(1000ms);
    ASSERT_EQ(plugin->scripts(), (std::vector{down, down, down, up}));
    EXPECT_GE(plugin->runs[3].time - lastPress, 1000ms);

    // A press after the release starts over.
    plugin->performSwitchStep();
    runMainLoopFor(1200ms);
    EXPECT_EQ(plugin->scripts(), (std::vector{down, down, down, up, down, up}));
}

TEST(CommandTab, AReleaseDueDuringALongKeyDownScriptNeverFires) {
    auto plugin = std::make_shared<RecordingPlugin>();
    plugin->performSwitchStep();
    runMainLoopFor(800ms);
    // This press's script outlasts the pending release, which must not fire behind it.
    plugin->scriptDuration = 400ms;
    plugin->performSwitchStep();
    plugin->scriptDuration = {};
    const auto scriptEnded = plugin->runs[1].end;
    runMainLoopFor(900ms);
    EXPECT_EQ(plugin->scripts(), (std::vector{down, down}));
    runMainLoopFor(300ms);
    ASSERT_EQ(plugin->scripts(), (std::vector{down, down, up}));
    EXPECT_GE(plugin->runs[2].time - scriptEnded, 1000ms);
}

TEST(CommandTab, WakeUpLeavesAnArmedReleaseAlone) {
    auto plugin = std::make_shared<RecordingPlugin>();
    plugin->performSwitchStep();
    auto armed = plugin->timer();
    plugin->wakeUp();
    // The same pointer shows that the timer was not replaced, and the key-up text below shows that
    // it still fires.
    EXPECT_EQ(plugin->timer(), armed);
    runMainLoopFor(1200ms);
    EXPECT_EQ(plugin->scripts(), (std::vector{down, wake, up}));
}

TEST(PluginEvents, KeyDownPressesAndWillAppearWakesTheOthersDoNothing) {
    auto plugin = std::make_shared<RecordingPlugin>();
    // An empty optional stands for an argument that is absent, which these handlers accept. That
    // differs from a JSON null, which counts as a wrong kind for dictionaries and strings.
    const OptionalJSON none;
    plugin->keyUpForAction("a", "c", JSONValue::object(), "d");
    plugin->willDisappearForAction(none, none, none, none);
    plugin->deviceDidConnect("d", JSONValue::object());
    plugin->deviceDidConnect("d", none);
    plugin->deviceDidDisconnect(none);
    plugin->applicationDidLaunch(JSONValue{{"application", "x"}});
    plugin->applicationDidTerminate(none);
    EXPECT_TRUE(plugin->runs.empty());
    EXPECT_EQ(plugin->timer(), nullptr);

    plugin->willAppearForAction(none, none, none, none);
    // The second argument may be of any JSON kind: a number here, an object and nullptr below.
    plugin->willAppearForAction("a", 5, JSONValue::object(), "d");
    plugin->keyDownForAction(none, none, none, none);
    plugin->keyDownForAction("a", JSONValue{{"any", "kind"}}, JSONValue::object(), "d");
    plugin->keyDownForAction("a", nullptr, JSONValue::object(), "d");
    EXPECT_EQ(plugin->scripts(), (std::vector{wake, wake, down, down, down}));
    // The presses left a release armed, and an armed release owns the plugin. Invalidating it
    // keeps it from firing in the loop of a later test.
    plugin->timer()->invalidate();
}

TEST(PluginEvents, AnArgumentOfTheWrongKindFailsBeforeAnythingHappens) {
    auto plugin = std::make_shared<RecordingPlugin>();
    // A release is armed first, so that a failing call which touched the timer would show up in
    // the checks after the loops.
    plugin->performSwitchStep();
    auto armed = plugin->timer();
    // Only scripts run from here on count, so the list must still be empty after all the failing
    // calls.
    plugin->runs.clear();

    const OptionalJSON none;
    const JSONValue wrongDictionaries[] = {"text", 1, JSONValue::array(), nullptr};
    const JSONValue wrongStrings[] = {1, true, JSONValue::object(), JSONValue::array(), nullptr};
    for (const auto& wrong : wrongDictionaries) {
        EXPECT_ANY_THROW(plugin->keyDownForAction("a", "c", wrong, "d")) << wrong;
        // Where the other arguments are absent, which is allowed, the throw can come only from the
        // wrong one.
        EXPECT_ANY_THROW(plugin->willAppearForAction(none, none, wrong, none)) << wrong;
        EXPECT_ANY_THROW(plugin->keyUpForAction(none, none, wrong, none)) << wrong;
        EXPECT_ANY_THROW(plugin->deviceDidConnect("d", wrong)) << wrong;
        EXPECT_ANY_THROW(plugin->applicationDidLaunch(wrong)) << wrong;
        EXPECT_ANY_THROW(plugin->applicationDidTerminate(wrong)) << wrong;
    }
    for (const auto& wrong : wrongStrings) {
        EXPECT_ANY_THROW(plugin->keyDownForAction(wrong, "c", none, "d")) << wrong;
        EXPECT_ANY_THROW(plugin->keyDownForAction("a", "c", none, wrong)) << wrong;
        EXPECT_ANY_THROW(plugin->willDisappearForAction(wrong, none, none, none)) << wrong;
        EXPECT_ANY_THROW(plugin->deviceDidConnect(wrong, none)) << wrong;
        EXPECT_ANY_THROW(plugin->deviceDidDisconnect(wrong)) << wrong;
    }
    EXPECT_TRUE(plugin->runs.empty());
    EXPECT_EQ(plugin->timer(), armed);
    EXPECT_TRUE(armed->isValid());
    runMainLoopFor(1200ms);
    // The single key-up text belongs to the press made at the start: the failing calls neither
    // cancelled that release nor added another.
    EXPECT_EQ(plugin->scripts(), std::vector{up});
}

// The real script runner, pointed at the recording stand-in.
class ScriptRunner : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from sharing a record
        // file. A leftover under the same name is removed, since its entries would be counted as
        // runs of this test.
        recordPath = testing::TempDir() + "plugin-scripts-" + std::to_string(::getpid());
        std::remove(recordPath.c_str());
        ::setenv(devhost::scriptRecordVariable, recordPath.c_str(), 1);
    }
    // The environment belongs to the whole process, so an exit status left set would make the
    // scripts of later tests fail too.
    void TearDown() override {
        ::unsetenv(devhost::standInExitStatusVariable);
        std::remove(recordPath.c_str());
    }
    std::string recordPath;
};

// With exit status 1 both the key-down and the key-up script fail. A failed press must still arm
// the release, so two runs are recorded and two lines logged, one for each failure.
TEST_F(ScriptRunner, AFailedRunLogsOneLineAndTheReleaseStillComes) {
    ::setenv(devhost::standInExitStatusVariable, "1", 1);
    auto plugin = std::make_shared<Plugin>();
    testing::internal::CaptureStderr();
    plugin->performSwitchStep();
    runMainLoopFor(1200ms);
    const auto logged = testing::internal::GetCapturedStderr();

    const auto runs = devhost::readScriptRecord(recordPath);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].script, down);
    EXPECT_EQ(runs[1].script, up);
    std::size_t lines = 0;
    // Each search starts one past the last hit, so every occurrence is counted once. The line
    // break in the pattern requires the line to end right after the text.
    for (auto at = logged.find("] AppleScript ERROR\n"); at != std::string::npos;
         at = logged.find("] AppleScript ERROR\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << logged;
}

TEST_F(ScriptRunner, ATextThatMakesNoScriptIsSkippedSilently) {
    auto plugin = std::make_shared<Plugin>();
    testing::internal::CaptureStderr();
    // The explicit length of 5 keeps the null character in the string; built from the literal
    // alone, it would end after "tell".
    plugin->executeAppleScript(std::string("tell\0", 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(devhost::readScriptRecord(recordPath).empty());
}

}  // namespace
