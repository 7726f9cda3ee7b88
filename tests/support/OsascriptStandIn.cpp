// The recording stand-in for osascript, which tests start in its place: called as
// `osascript -e <script>`, it presses no key but appends a record of the run to the file named by
// COMMANDTAB_SCRIPT_RECORD: one JSON object per line, written with a single write(2) on an
// O_APPEND descriptor so that runs of several processes never interleave.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ScriptRecord.h"

namespace {

// The stand-in's own troubles, told apart from any status a test asks for.
constexpr int standInFailure = 125;

std::int64_t nanoseconds(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::optional<int> parseNumber(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The value of a numeric environment variable, `fallback` when unset, none when malformed.
std::optional<int> numberFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? parseNumber(text) : fallback;
}

std::optional<nlohmann::json> openDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory) {
        return std::nullopt;
    }
    auto descriptors = nlohmann::json::object();
    while (const dirent* entry = readdir(directory)) {
        auto fd = parseNumber(entry->d_name);
        if (!fd || *fd == dirfd(directory)) {
            continue;
        }
        char target[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::string(entry->d_name);
        ssize_t length = readlink(link.c_str(), target, sizeof target);
        descriptors[entry->d_name] = length < 0 ? std::string() : std::string(target, length);
    }
    closedir(directory);
    return descriptors;
}

nlohmann::json signalState() {
    sigset_t blockedSet;
    sigemptyset(&blockedSet);
    sigprocmask(SIG_BLOCK, nullptr, &blockedSet);
    auto ignored = nlohmann::json::array();
    auto blocked = nlohmann::json::array();
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            ignored.push_back(signal);
        }
        if (sigismember(&blockedSet, signal) == 1) {
            blocked.push_back(signal);
        }
    }
    return {{"ignoredSignals", ignored}, {"blockedSignals", blocked}};
}

// JSON strings hold only UTF-8; any other text is kept as its bytes.
void setScript(nlohmann::json& record, const std::string& script) {
    try {
        (void)nlohmann::json(script).dump();
        record["script"] = script;
    } catch (const nlohmann::json::type_error&) {
        record["scriptBytes"] = std::vector<std::uint8_t>(script.begin(), script.end());
    }
}

bool append(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

std::string readable(const std::string& script) {
    std::string line = "would run: ";
    for (char c : script) {
        if (c == '\n') {
            line += "; ";
        } else {
            line += c;
        }
    }
    return line + "\n";
}

int fail(const char* message) {
    std::fprintf(stderr, "osascript-standin: %s\n", message);
    return standInFailure;
}

}  // namespace

int main(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    if (argc != 3 || std::string_view(argv[1]) != "-e") {
        return fail("usage: osascript -e <script>");
    }
    const std::string script = argv[2];
    nlohmann::json record = {{"start", nanoseconds(start)}};

    // Looked at before this process opens anything of its own.
    if (std::getenv(devhost::standInReportVariable)) {
        auto descriptors = openDescriptors();
        if (!descriptors) {
            return fail("can't list /proc/self/fd");
        }
        record["inherited"] = signalState();
        record["inherited"]["descriptors"] = std::move(*descriptors);
    }

    auto delay = numberFromEnvironment(devhost::standInDelayVariable, 0);
    auto status = numberFromEnvironment(devhost::standInExitStatusVariable, 0);
    if (!delay || *delay < 0 || !status || *status < 0 || *status > 255) {
        return fail("malformed delay or exit status");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
    record["end"] = nanoseconds(std::chrono::steady_clock::now());
    setScript(record, script);

    const char* recordPath = std::getenv(devhost::scriptRecordVariable);
    auto line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (recordPath && !append(recordPath, line)) {
        return fail("can't append to the record");
    }
    const char* echoPath = std::getenv(devhost::scriptEchoVariable);
    if (echoPath && !append(echoPath, readable(script))) {
        return fail("can't append to the echo file");
    }
    return *status;
}
