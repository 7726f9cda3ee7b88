/*
 * Starts the plugin in a process group of its own, gathers its standard error through a pipe and
 * reports how it ended. The constructor prepares the record file, the pipes, the environment and
 * the command line, spawns the child and then starts a reader thread. That thread appends what it
 * reads to a string under a mutex and signals a condition variable, which the wait methods sleep
 * on. The exit status is collected without blocking in reaped(), which waitForExit, isRunning and
 * kill go through. Cleanup sits in ~Impl, so it also runs when the constructor throws.
 */
#include "PluginProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "Platform/ChildProcess.h"
#include "ScriptRecord.h"

extern char** environ;

namespace devhost {
namespace {

[[noreturn]] void throwError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string createRecordFile() {
    // An empty TMPDIR counts as unset.
    const char* directory = std::getenv("TMPDIR");
    std::string path =
        std::string(directory && *directory ? directory : "/tmp") + "/commandtab-scripts-XXXXXX";
    // mkstemp creates the file and writes the chosen name over the six X's in place, so the path
    // must be a writable string.
    int fd = mkstemp(path.data());
    if (fd < 0) {
        throwError(errno, "can't create a script record file");
    }
    // Only the name is needed from here on: whoever records opens the file by its path.
    close(fd);
    return path;
}

// Ours, then the additions, then the record path, each replacing a variable of the same name.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& additions,
                                          const std::string& recordPath) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // Split at the first "=", since a value may hold more of them: "A=b=c" gives the name "A"
        // and the value "b=c". An entry without "=" is left out.
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            variables.insert_or_assign(std::string(text.substr(0, equals)),
                                       std::string(text.substr(equals + 1)));
        }
    }
    for (const auto& [name, value] : additions) {
        variables.insert_or_assign(name, value);
    }
    // Set last, so that an addition of the same name can't send the records elsewhere.
    variables.insert_or_assign(scriptRecordVariable, recordPath);
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// COMMANDTAB_PLUGIN_WRAPPER: a program and its options, separated by blanks, that the plugin is
// started under (for example valgrind); none when unset.
std::vector<std::string> wrapperCommand() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("COMMANDTAB_PLUGIN_WRAPPER");
    // Words are split at whitespace alone; quotes have no meaning here, so an option can't contain
    // a blank. The fallback to "" keeps a null pointer out of the stream.
    std::istringstream text(wrapper ? wrapper : "");
    for (std::string word; text >> word;) {
        words.push_back(word);
    }
    return words;
}

// An exit with status 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int statusFromWait(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The length of a log entry's prefix "2026-12-22 09:16:02.123 name[pid:tid] " at the start of
// `text`, or 0 when it doesn't start with one.
std::size_t entryPrefixLength(std::string_view text) {
    static constexpr std::string_view timestamp = "0000-00-00 00:00:00.000 ";
    if (text.size() < timestamp.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < timestamp.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        // A "0" in the pattern stands for any digit; every other character must match exactly.
        if (timestamp[i] == '0' ? !digit : text[i] != timestamp[i]) {
            return 0;
        }
    }
    std::size_t position = timestamp.size();
    auto skip = [&](auto accepts) {
        std::size_t from = position;
        while (position < text.size() && accepts(static_cast<unsigned char>(text[position]))) {
            ++position;
        }
        return position > from;
    };
    // Steps past the character even when it is the wrong one. That does no harm, as the && chain
    // stops there and the result is then 0.
    auto expect = [&](char c) { return position < text.size() && text[position++] == c; };
    // For "2026-12-22 09:16:02.123 name[12:1f] hello" the timestamp takes 24 characters, "name"
    // leads to 28, "[12:" to 32 and "1f] " to 36, so 36 is returned and the message starts there.
    // The name may contain blanks, but no part of the prefix can run over a line end.
    bool matches = skip([](unsigned char c) { return c != '[' && c != '\n'; }) && expect('[') &&
                   skip([](unsigned char c) { return std::isdigit(c); }) && expect(':') &&
                   skip([](unsigned char c) { return std::isxdigit(c) || c == 'x'; }) &&
                   expect(']') && expect(' ');
    return matches ? position : 0;
}

}  // namespace

struct PluginProcess::Impl {
    pid_t pid = -1;
    std::string recordPath;
    bool ownsRecord = false;
    int standardErrorFd = -1;       // our end of the pipe
    int stopReading[2] = {-1, -1};  // closing its write end stops the reader
    std::optional<int> exitStatus;
    bool wrapped = false;

    // Guards standardError and standardErrorEnded, which the reader shares with the callers. The
    // exit status is outside it, since the reader never touches it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string standardError;
    bool standardErrorEnded = false;
    std::thread reader;

    ~Impl() {
        // Killing comes before the join below, because the reader returns only once the pipe has
        // ended or it was told to stop. A pid of -1 must not get this far: negated for the group
        // kill, it would name process 1.
        if (pid > 0 && !exitStatus) {
            if (wrapped) {
                endWrapper();
            }
            killGroup();
            int status = 0;
            platform::waitForChild(pid, status);
        }
        if (reader.joinable()) {
            reader.join();
        }
        // Closed only after the join, so that the reader never polls a descriptor number that has
        // been closed or given to something else.
        for (int fd : {standardErrorFd, stopReading[0], stopReading[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        if (ownsRecord) {
            std::remove(recordPath.c_str());
        }
    }

    // Reads until the pipe ends, or until the write end of the stop pipe is closed.
    void readStandardError() {
        char buffer[4096];
        // Closing standardErrorFd from another thread would not reliably wake a blocked poll,
        // hence the second pipe: when its write end closes, poll reports a hang-up on its read
        // end.
        pollfd watched[] = {{standardErrorFd, POLLIN, 0}, {stopReading[0], POLLIN, 0}};
        for (;;) {
            ssize_t count = poll(watched, 2, -1);
            if (count > 0) {
                const bool stopped = watched[1].revents != 0;
                // A stop wins over waiting data and is treated like the end of the pipe; what is
                // still unread is left.
                count = stopped ? 0 : read(standardErrorFd, buffer, sizeof buffer);
            }
            if (count < 0 && errno == EINTR) {
                // Covers an interrupted poll as well as an interrupted read.
                continue;
            }
            // Taken only after the blocking calls, so callers can look at the text while the
            // reader waits for more.
            std::lock_guard lock(mutex);
            if (count <= 0) {
                standardErrorEnded = true;
                changed.notify_all();
                return;
            }
            standardError.append(buffer, count);
            changed.notify_all();
        }
    }

    // The plugin leads a process group of its own: this also ends a script runner it has started,
    // which would otherwise live on and hold the standard-error pipe open.
    void killGroup() { ::kill(-pid, SIGKILL); }

    // A wrapper such as valgrind reports only when the process ends by itself or by a signal it
    // can see, so it gets a while to do that before it is killed.
    void endWrapper() {
        ::kill(-pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!reaped() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // Collects the exit status if the process has ended.
    bool reaped() {
        // waitpid hands out a child's status only once; asking again would fail and throw, so the
        // first answer is kept.
        if (exitStatus) {
            return true;
        }
        int status = 0;
        pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            exitStatus = statusFromWait(status);
        } else if (result < 0 && errno != EINTR) {
            throwError(errno, "waitpid");
        }
        return exitStatus.has_value();
    }
};

PluginProcess::PluginProcess(std::vector<std::string> arguments, Options options)
    : impl_(std::make_shared<Impl>()) {
    auto& impl = *impl_;
    // A record file named by the caller is not ours to delete and outlives this object.
    impl.ownsRecord = options.scriptRecordPath.empty();
    impl.recordPath = impl.ownsRecord ? createRecordFile() : options.scriptRecordPath;
    recordPath_ = impl.recordPath;

    int pipeFds[2];
    if (pipe(pipeFds) != 0 || pipe(impl.stopReading) != 0) {
        throwError(errno, "pipe");
    }
    for (int fd : {pipeFds[0], pipeFds[1], impl.stopReading[0], impl.stopReading[1]}) {
        // The child must not inherit these. A copy of the stop pipe's write end in another process
        // would keep the pipe open after ours is closed, and the reader would never be told to
        // stop.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    impl.standardErrorFd = pipeFds[0];
    if (options.standardErrorUnread) {
        // Done before the start, so that the plugin finds no reader from its first write on. It
        // also sets standardErrorFd to -1, which keeps the reader thread from being started below.
        closeStandardError();
    }

    std::string executable =
        options.executable.empty() ? COMMANDTAB_TEST_EXECUTABLE : options.executable;
    arguments.insert(arguments.begin(), executable);
    const auto wrapper = wrapperCommand();
    impl.wrapped = !wrapper.empty();
    // The wrapper goes in front of the executable, and the first word is the program started: the
    // wrapper "valgrind -q" gives valgrind, -q, the executable, then its arguments.
    arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
    int error = platform::spawnChild(
        impl.pid, arguments.front(), arguments,
        childEnvironment(options.environment, impl.recordPath),
        {.input = {}, .output = {}, .error = pipeFds[1], .ownProcessGroup = true});
    close(pipeFds[1]);  // the pipe ends when the child's copy closes
    if (error != 0) {
        // Keeps ~Impl from signalling or waiting for a process that never started.
        impl.pid = -1;
        throwError(error, "can't start " + executable);
    }
    pid_ = impl.pid;
    if (impl.standardErrorFd >= 0) {
        impl.reader = std::thread([&impl] { impl.readStandardError(); });
    }
}

PluginProcess::~PluginProcess() = default;

void PluginProcess::closeStandardError() {
    auto& impl = *impl_;
    if (impl.standardErrorFd < 0) {
        return;
    }
    // The order matters: stop the reader, join it, and only then close the descriptor it was
    // polling.
    close(impl.stopReading[1]);
    impl.stopReading[1] = -1;
    if (impl.reader.joinable()) {
        impl.reader.join();
    }
    close(impl.standardErrorFd);
    impl.standardErrorFd = -1;
    std::lock_guard lock(impl.mutex);
    // The reader may never have run, so the end is marked here too; otherwise the wait methods
    // would sit out their time limit.
    impl.standardErrorEnded = true;
    impl.changed.notify_all();
}

std::vector<std::string> PluginProcess::commandLine(int port, std::string uuid,
                                                    std::string registerEvent, std::string info) {
    return {"-port",          std::to_string(port),     "-pluginUUID", std::move(uuid),
            "-registerEvent", std::move(registerEvent), "-info",       std::move(info)};
}

std::optional<int> PluginProcess::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!impl_->reaped()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(5ms, deadline - now));
    }
    // Everything the process wrote is read before its end is reported.
    std::unique_lock lock(impl_->mutex);
    // The output gets at least one more second, even if the process ended just before the
    // deadline, so the call can outlast its time-out. If something else still holds the pipe open
    // by then, the status is returned all the same.
    impl_->changed.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + 1s),
                              [&] { return impl_->standardErrorEnded; });
    return impl_->exitStatus;
}

bool PluginProcess::isRunning() {
    return !impl_->reaped();
}

void PluginProcess::kill() {
    // Once the status has been collected the system may reuse the pid, so no signal is sent after
    // that. The kill itself collects nothing; a later waitForExit or isRunning does.
    if (!impl_->reaped()) {
        impl_->killGroup();
    }
}

std::string PluginProcess::standardError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->standardError;
}

bool PluginProcess::waitForStandardError(const std::string& text,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    auto found = [&] { return impl_->standardError.find(text) != std::string::npos; };
    // The end of standard error also wakes the wait, so text that can no longer come is reported
    // as missing without using up the time-out.
    impl_->changed.wait_for(lock, timeout, [&] { return found() || impl_->standardErrorEnded; });
    return found();
}

std::vector<std::string> PluginProcess::logMessages() const {
    const std::string text = standardError();
    std::vector<std::string> messages;
    // An entry begins at the start of a line and runs up to the line before the next entry.
    std::optional<std::size_t> messageStart;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        if (auto prefix = entryPrefixLength(std::string_view(text).substr(lineStart))) {
            if (messageStart) {
                // The 1 taken off is the newline before this entry. With a prefix of 36 and the
                // message "hello", the next line starts at 42, and 42 - 1 - 36 = 5 characters are
                // kept. Lines without a prefix in between stay part of the message; text ahead of
                // the first entry is dropped.
                messages.push_back(text.substr(*messageStart, lineStart - 1 - *messageStart));
            }
            messageStart = lineStart + prefix;
        }
        auto newline = text.find('\n', lineStart);
        if (newline == std::string::npos) {
            break;
        }
        lineStart = newline + 1;
    }
    // The last entry has no successor to end it, so it runs to the end of the text, less one final
    // newline. If the plugin is still writing, it may be incomplete.
    if (messageStart) {
        auto end = text.size();
        if (end > *messageStart && text[end - 1] == '\n') {
            --end;
        }
        messages.push_back(text.substr(*messageStart, end - *messageStart));
    }
    return messages;
}

}  // namespace devhost
