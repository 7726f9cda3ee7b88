#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the plugin's bundle folder lies.
class ESDUtilities {
public:
    ESDUtilities() = delete;

    // The POSIX path of the nearest folder with the extension "sdPlugin" that holds the executable,
    // or absent. A found path is kept for the rest of the process; a failed search is repeated.
    static std::optional<std::string> pluginPath();

    // The search itself, on the text of an executable's path alone: the file system is not read.
    static std::optional<std::string> pluginPathForExecutable(std::string_view executablePath);
};
