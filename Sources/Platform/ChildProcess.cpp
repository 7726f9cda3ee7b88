#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// A posix_spawn file-actions or attributes object, destroyed with the scope.
template <typename T, int (*initialise)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() : initError_(initialise(&value_)) {}
    ~SpawnObject() {
        if (initError_ == 0) {
            destroy(&value_);
        }
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    int initError() const { return initError_; }
    T* get() { return &value_; }

private:
    T value_;
    int initError_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Standard descriptor `target` of the child: `source` duplicated onto it, or /dev/null. A source
// among the standard descriptors is refused: duplicated onto itself it would keep close-on-exec,
// and an earlier action may already have replaced it.
int addStandardStream(FileActions& actions, int target, std::optional<int> source, int nullMode) {
    if (!source) {
        return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", nullMode, 0);
    }
    if (*source <= STDERR_FILENO) {
        return EINVAL;
    }
    return posix_spawn_file_actions_adddup2(actions.get(), *source, target);
}

// Closes every other descriptor in the child. Added after the standard streams are set up.
int inheritOnlyStandardStreams(FileActions& actions, short& flags) {
#ifdef __APPLE__
    // Only descriptors named by a file action survive the exec; the three standard ones all are.
    (void)actions;
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    return 0;
#else
    (void)flags;
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
}

// Handlers are reset by the exec anyway, but ignored signals and the blocked set would be passed
// on (a process that ignores SIGPIPE would hand that to the child).
int resetSignals(Attributes& attributes, short& flags) {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);  // always at their defaults; some systems refuse to name them
    sigdelset(&all, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (int error = posix_spawnattr_setsigdefault(attributes.get(), &all)) {
        return error;
    }
    return posix_spawnattr_setsigmask(attributes.get(), &none);
}

std::vector<char*> nullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool holdsNul(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        if (text.find('\0') != std::string::npos) {
            return true;
        }
    }
    return false;
}

int prepare(FileActions& actions, Attributes& attributes, const ChildOptions& options) {
    if (actions.initError() != 0) {
        return actions.initError();
    }
    if (attributes.initError() != 0) {
        return attributes.initError();
    }
    if (int error = addStandardStream(actions, STDIN_FILENO, options.input, O_RDONLY)) {
        return error;
    }
    if (int error = addStandardStream(actions, STDOUT_FILENO, options.output, O_WRONLY)) {
        return error;
    }
    if (int error = addStandardStream(actions, STDERR_FILENO, options.error, O_WRONLY)) {
        return error;
    }
    short flags = 0;
    if (int error = inheritOnlyStandardStreams(actions, flags)) {
        return error;
    }
    if (int error = resetSignals(attributes, flags)) {
        return error;
    }
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;  // the group's id is the child's pid
    }
    return posix_spawnattr_setflags(attributes.get(), flags);
}

}  // namespace

int spawnChild(pid_t& pid, const std::string& path, const std::vector<std::string>& arguments,
               const std::optional<std::vector<std::string>>& environment,
               const ChildOptions& options) {
    if (path.find('\0') != std::string::npos || holdsNul(arguments) ||
        (environment && holdsNul(*environment))) {
        return EINVAL;
    }
    FileActions actions;
    Attributes attributes;
    if (int error = prepare(actions, attributes, options)) {
        return error;
    }
    auto argv = nullTerminated(arguments);
    auto envp = environment ? nullTerminated(*environment) : std::vector<char*>{};
    return posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                       environment ? envp.data() : environ);
}

int waitForChild(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace platform
