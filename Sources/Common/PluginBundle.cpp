#include "Common/PluginBundle.h"

#include "Platform/ExecutablePath.h"

namespace {

constexpr std::string_view bundleExtension = "sdPlugin";

// Repeated slashes separate components like a single one; a trailing one is not part of the name.
std::string_view withoutTrailingSlashes(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    return end == std::string_view::npos ? std::string_view() : path.substr(0, end + 1);
}

// The last component's name; empty for the root and for a relative path with nothing left.
std::string_view lastPathComponent(std::string_view path) {
    const std::string_view trimmed = withoutTrailingSlashes(path);
    return trimmed.substr(trimmed.rfind('/') + 1);  // npos + 1 is the whole text
}

// The path without its last component; the root's slash is kept, so that the root stays the root.
std::string_view parentPath(std::string_view path) {
    const std::string_view trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : trimmed.substr(0, slash + 1);
}

// The text after the last dot, or nothing for a name without a dot.
std::optional<std::string_view> pathExtension(std::string_view component) {
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    return component.substr(dot + 1);
}

}  // namespace

std::optional<std::string> PluginBundle::pluginPathForExecutable(std::string_view executablePath) {
    for (std::string_view folder = parentPath(executablePath);; folder = parentPath(folder)) {
        const std::string_view component = lastPathComponent(folder);
        if (component.empty() || component == "..") {
            return std::nullopt;
        }
        if (pathExtension(component) == bundleExtension) {
            return std::string(withoutTrailingSlashes(folder));
        }
    }
}

std::optional<std::string> PluginBundle::pluginPath() {
    static std::optional<std::string> sPluginPath;
    return PluginBundleDetail::cachedPluginPath(sPluginPath, platform::executablePath);
}

namespace PluginBundleDetail {

std::optional<std::string> cachedPluginPath(std::optional<std::string>& cache,
                                            const ExecutablePathProvider& executablePath) {
    if (cache) {
        return cache;
    }
    if (const std::optional<std::string> path = executablePath()) {
        cache = PluginBundle::pluginPathForExecutable(*path);
    }
    return cache;
}

}  // namespace PluginBundleDetail
