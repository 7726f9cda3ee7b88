#include "Platform/AppleScript.h"

#include <sys/wait.h>

#include <system_error>

#include "Platform/ChildProcess.h"
#include "Platform/ScriptRunner.h"

namespace platform {
namespace {

// The number is the runner's exit status, the negated signal that ended it, or the error number of
// a failed start or wait.
AppleScript::ErrorInfo failure(std::string message, int number) {
    return {{"NSAppleScriptErrorMessage", std::move(message)},
            {"NSAppleScriptErrorNumber", std::to_string(number)}};
}

std::string describe(int error) {
    return std::generic_category().message(error);
}

}  // namespace

std::optional<AppleScript::ErrorInfo> runScript(const std::string& runnerPath,
                                                const std::string& source) {
    // No pipe connects us to the runner (its output goes to /dev/null), so however early it dies,
    // nothing here can raise SIGPIPE.
    pid_t pid = -1;
    if (int error = spawnChild(pid, runnerPath, {runnerPath, "-e", source}, std::nullopt)) {
        return failure(runnerPath + " could not be started: " + describe(error), error);
    }
    int status = 0;
    if (int error = waitForChild(pid, status)) {
        return failure("Waiting for " + runnerPath + " failed: " + describe(error), error);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return std::nullopt;
    }
    if (WIFEXITED(status)) {
        return failure(runnerPath + " exited with status " + std::to_string(WEXITSTATUS(status)),
                       WEXITSTATUS(status));
    }
    return failure(runnerPath + " was ended by signal " + std::to_string(WTERMSIG(status)),
                   -WTERMSIG(status));
}

std::optional<AppleScript> AppleScript::withSource(std::string source) {
    if (source.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return AppleScript(std::move(source));
}

bool AppleScript::executeAndReturnError(std::optional<ErrorInfo>& error) const {
    error = runScript(osascriptPath, source_);
    return !error;
}

}  // namespace platform
