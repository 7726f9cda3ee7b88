#pragma once

#include <optional>
#include <string>

#include "Platform/AppleScript.h"

namespace platform {

// Runs `source` as `<runnerPath> -e <source>` and waits for the runner to end. Gives the error of a
// failed run (the runner can't be started, is killed or exits with a non-zero status), or none.
std::optional<AppleScript::ErrorInfo> runScript(const std::string& runnerPath,
                                                const std::string& source);

}  // namespace platform
