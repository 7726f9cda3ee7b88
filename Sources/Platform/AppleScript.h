#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// Runs AppleScript source texts with the system's script runner (osascript), one run at a time,
// synchronously. The script's result and the runner's own output are discarded.
class AppleScript {
public:
    using ErrorInfo = std::map<std::string, std::string>;

    // Makes a script object from a source text, or none when no script can be made of it (a text
    // holding a NUL character can't be handed to the runner).
    static std::optional<AppleScript> withSource(std::string source);

    // Runs the script and waits for it to end. On failure (the runner can't be started, is killed
    // or exits with a non-zero status) it fills `error` and returns false.
    bool executeAndReturnError(std::optional<ErrorInfo>& error) const;

    const std::string& source() const { return source_; }

private:
    explicit AppleScript(std::string source) : source_(std::move(source)) {}
    std::string source_;
};

// The absolute path of the script runner this executable starts; fixed at build time.
extern const char* const osascriptPath;

}  // namespace platform
