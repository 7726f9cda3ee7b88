#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where the plugin's bundle folder lies.
class PluginBundle {
public:
    PluginBundle() = delete;

    // The POSIX path of the nearest folder with the extension "sdPlugin" that holds the executable,
    // or absent. A found path is kept for the rest of the process; a failed search is repeated.
    static std::optional<std::string> pluginPath();

    // The search itself, on the text of an executable's path alone: the file system is not read,
    // "." components are passed over like any other name and a ".." component ends the search.
    // A relative path is searched as far as it is written.
    static std::optional<std::string> pluginPathForExecutable(std::string_view executablePath);
};

namespace PluginBundleDetail {

using ExecutablePathProvider = std::function<std::optional<std::string>()>;

// What pluginPath does, with its cache and the source of the executable's path given, so that
// tests can watch both.
std::optional<std::string> cachedPluginPath(std::optional<std::string>& cache,
                                            const ExecutablePathProvider& executablePath);

}  // namespace PluginBundleDetail
