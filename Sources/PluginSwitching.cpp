// Command-Tab: the keystrokes and the release of the Command key.

#include <string>

#include "Platform/AppleScript.h"
#include "Platform/Log.h"
#include "Plugin.h"

void Plugin::executeAppleScript(const std::string& source) {
    auto script = platform::AppleScript::withSource(source);
    if (!script) {
        return;
    }
    std::optional<platform::AppleScript::ErrorInfo> error;
    script->executeAndReturnError(error);
    if (error) {
        platform::Log::write(appleScriptErrorMessage);
    }
}

void Plugin::wakeUp() {
    executeAppleScript(std::string(wakeUpScript));
}

void Plugin::performSwitchStep() {
    // The script holds the main thread until it ends, so the pending release can't fire before
    // it is cancelled below; the new release counts from the end of this press.
    executeAppleScript(std::string(keyDownScript));

    if (auto pending = timer()) {
        pending->invalidate();
        setTimer(nullptr);
    }

    auto self = shared_from_this();
    setTimer(platform::Timer::scheduledTimer(releaseDelay, false, [self](platform::Timer&) {
        self->executeAppleScript(std::string(keyUpScript));
    }));
}
