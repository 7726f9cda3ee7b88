#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ChildOptions {
    // The child's standard input, output and error: a descriptor of ours (3 or above) duplicated
    // onto it, or /dev/null where none is given.
    std::optional<int> input;
    std::optional<int> output;
    std::optional<int> error;
    // The child leads a process group of its own, so that it can be ended with its children.
    bool ownProcessGroup = false;
};

// Starts the program at `path` with `arguments` as its whole argv (argv[0] included) and
// `environment` as its environment (ours when absent), without a shell. The child inherits no
// descriptor of ours but its three standard ones (Asio opens sockets without close-on-exec, so
// this can't be left to the flags of each descriptor), and starts with every signal at its default
// disposition and none blocked. Gives 0 and sets `pid`, or the error number of the failure; an
// argument holding a NUL character is refused with EINVAL, since the child could only see part of
// it.
int spawnChild(pid_t& pid, const std::string& path, const std::vector<std::string>& arguments,
               const std::optional<std::vector<std::string>>& environment,
               const ChildOptions& options = {});

// Waits until the child has ended, through interruptions by signals. Gives 0 and sets `status` to
// its wait status, or the error number of the failure.
int waitForChild(pid_t pid, int& status);

}  // namespace platform
