#include "Platform/AppleScript.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/ScriptRunner.h"
#include "ScriptRecord.h"

namespace {

using namespace std::chrono_literals;
using platform::AppleScript;

// Scripts go to the recording stand-in (it is this test build's osascript); each test gets a
// record file of its own and leaves the environment as it found it.
class AppleScriptTest : public ::testing::Test {
protected:
    // mkstemp replaces the six X characters in the string itself, so recordPath_ holds the real
    // name only after the call. The descriptor is closed because only the path is needed, and the
    // variable passes that path to the child process.
    void SetUp() override {
        recordPath_ = ::testing::TempDir() + "commandtab-applescript-XXXXXX";
        int fd = mkstemp(recordPath_.data());
        ASSERT_GE(fd, 0);
        close(fd);
        setVariable(devhost::scriptRecordVariable, recordPath_);
    }

    // Without the unset calls, a delay or exit status set by one test would act on the scripts of
    // the next one in this process.
    void TearDown() override {
        for (const auto& name : variables_) {
            unsetenv(name.c_str());
        }
        std::remove(recordPath_.c_str());
    }

    void setVariable(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        variables_.push_back(name);
    }

    std::vector<devhost::ScriptRun> runs() const { return devhost::readScriptRecord(recordPath_); }

private:
    std::string recordPath_;
    std::vector<std::string> variables_;
};

TEST_F(AppleScriptTest, RunsTheScriptTextByteForByte) {
    // Texts that a careless hand-over would change: an empty script, one that looks like an
    // option, quotes and backslashes, CRLF and trailing line breaks, and bytes that are not valid
    // UTF-8.
    const std::vector<std::string> sources = {
        "tell application \"System Events\"\nkey down command\nkeystroke tab\nend tell",
        "",
        "-e",
        R"(display dialog "say \"hi\" \\ 'there'")",
        "a\r\nb\n\n",
        "say \"\xC3\xA9 \xE2\x8C\x98\"",
        "\xFF\xFE not UTF-8 \x80",
    };
    for (const auto& source : sources) {
        auto script = AppleScript::withSource(source);
        ASSERT_TRUE(script) << source;
        // Starts with an old error in place, to show that a successful run clears it.
        std::optional<AppleScript::ErrorInfo> error = AppleScript::ErrorInfo{{"stale", "error"}};
        EXPECT_TRUE(script->executeAndReturnError(error)) << source;
        EXPECT_FALSE(error) << source;
    }
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(recorded[i].script, sources[i]);
        EXPECT_LE(recorded[i].start, recorded[i].end);
    }
}

TEST_F(AppleScriptTest, WaitsForTheRunToEnd) {
    setVariable(devhost::standInDelayVariable, "100");
    auto script = AppleScript::withSource("delay");
    ASSERT_TRUE(script);
    std::optional<AppleScript::ErrorInfo> error;
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(script->executeAndReturnError(error));
    auto after = std::chrono::steady_clock::now();

    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_LE(before, recorded[0].start);
    EXPECT_GE(recorded[0].end - recorded[0].start, 100ms);
    EXPECT_LE(recorded[0].end, after);
}

TEST_F(AppleScriptTest, NonZeroExitIsAFailedRun) {
    setVariable(devhost::standInExitStatusVariable, "3");
    auto script = AppleScript::withSource("key up command");
    ASSERT_TRUE(script);
    std::optional<AppleScript::ErrorInfo> error;
    EXPECT_FALSE(script->executeAndReturnError(error));
    // Has to hold before the lookups below, which dereference the optional.
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->at("NSAppleScriptErrorMessage").empty());
    EXPECT_EQ(error->at("NSAppleScriptErrorNumber"), "3");
    // One run only: a failure is not tried again.
    EXPECT_EQ(runs().size(), 1u);
}

TEST(AppleScript, SourceHoldingNulMakesNoScript) {
    // The length is given because the literal holds a NUL: 4 characters, the NUL and 12 more make
    // 17. Without it, the string would be just "tell" and would make a valid script.
    EXPECT_FALSE(AppleScript::withSource(std::string("tell\0 application", 17)));
    EXPECT_FALSE(AppleScript::withSource(std::string(1, '\0')));
}

// Asio opens sockets without close-on-exec, and a process may ignore SIGPIPE or block signals:
// none of that may reach the script runner.
TEST_F(AppleScriptTest, RunnerInheritsOnlyStandardStreamsAndDefaultSignals) {
    // Both descriptors are opened without close-on-exec, so a plain fork and exec would hand them
    // to the runner. The assertion on the socket's flags confirms that the test starts from that
    // state.
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    int fileFd = open(::testing::TempDir().c_str(), O_RDONLY);
    ASSERT_GE(socketFd, 0);
    ASSERT_GE(fileFd, 0);
    ASSERT_EQ(fcntl(socketFd, F_GETFD), 0) << "the socket must lack close-on-exec";

    // Ignored signals and the blocked mask both survive an exec, unlike signal handlers. SIGPIPE
    // tests the first and SIGUSR1 the second.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    sigaction(SIGPIPE, &ignore, &previousAction);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    setVariable(devhost::standInReportVariable, "1");
    auto script = AppleScript::withSource("report");
    ASSERT_TRUE(script);
    std::optional<AppleScript::ErrorInfo> error;
    bool succeeded = script->executeAndReturnError(error);

    // Put back before the result is checked, because a failed assertion leaves the function at
    // once and would let the changed signal state leak into later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousAction, nullptr);
    close(fileFd);
    close(socketFd);

    EXPECT_TRUE(succeeded);
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_TRUE(recorded[0].inherited);
    const auto& inherited = *recorded[0].inherited;
    const std::map<int, std::string> devNull = {
        {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    // The whole map is compared, so a leaked descriptor would show as an extra entry beside 0, 1
    // and 2.
    EXPECT_EQ(inherited.descriptors, devNull);
    EXPECT_EQ(inherited.ignoredSignals, std::vector<int>{});
    EXPECT_EQ(inherited.blockedSignals, std::vector<int>{});
}

TEST(ScriptRunner, RunnerThatFailsOrIsKilledIsAFailedRun) {
    std::string path = ::testing::TempDir() + "commandtab-not-executable-XXXXXX";
    // mkstemp creates the file without execute permission, which is what the second case relies
    // on.
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string runner;
        std::string source;
        std::string number;
    };
    // The number tells how the run failed: the errno value if the runner could not be started, or
    // the negated signal number if it was killed, so SIGKILL gives "-9". In the last case Perl
    // reads the source as its program and kills its own process.
    const std::vector<Case> cases = {
        {"/nonexistent/osascript", "", std::to_string(ENOENT)},
        {path, "", std::to_string(EACCES)},
        {"/usr/bin/perl", "kill 'KILL', $$", std::to_string(-SIGKILL)},
    };
    for (const auto& [runner, source, number] : cases) {
        auto error = platform::runScript(runner, source);
        ASSERT_TRUE(error) << runner;
        EXPECT_NE(error->at("NSAppleScriptErrorMessage").find(runner), std::string::npos);
        EXPECT_EQ(error->at("NSAppleScriptErrorNumber"), number) << runner;
    }
    std::remove(path.c_str());
}

}  // namespace
