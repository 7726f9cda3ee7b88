#include "Platform/ExecutablePath.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstring>
#else
#include <unistd.h>

#include <cstddef>
#endif

namespace platform {

#ifdef __APPLE__

// The path the executable was launched by; links are left as they are.
std::optional<std::string> executablePath() {
    std::uint32_t size = 1024;
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        // Too small: size now holds the size needed.
        path.assign(size, '\0');
        if (_NSGetExecutablePath(path.data(), &size) != 0) {
            return std::nullopt;
        }
    }
    path.resize(std::strlen(path.c_str()));
    return path;
}

#else

// The kernel gives the path with every link resolved.
std::optional<std::string> executablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink doesn't say whether it cut the path short; a full buffer may have.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

#endif

}  // namespace platform
