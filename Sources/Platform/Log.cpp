#include "Platform/Log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "Platform/ExecutablePath.h"
#include "Platform/StandardError.h"

namespace platform::Log {

namespace {

struct State {
    std::mutex mutex;
    // Also the identity syslog was opened with: glibc keeps the pointer, not a copy.
    std::string programName;
    bool named = false;
    bool syslogOpen = false;
};

State& state() {
    // Never destroyed: other threads may still log while the process ends.
    static State* const shared = new State();
    return *shared;
}

std::string defaultProgramName() {
    const auto path = executablePath();
    if (!path || path->empty()) {
        return "commandtab";
    }
    const auto slash = path->rfind('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

// A small number per thread, in the order threads first log; portable, and short in the entry.
unsigned long threadNumber() {
    static std::atomic<unsigned long> lastNumber{0};
    thread_local const unsigned long number = ++lastNumber;
    return number;
}

// "2026-12-22 09:16:02.123", local time.
std::string timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto seconds = floor<std::chrono::seconds>(now);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now - seconds).count();
    const std::time_t time = system_clock::to_time_t(seconds);
    // localtime_r, unlike localtime, need not read the time zone itself.
    static const bool zoneRead = (tzset(), true);
    (void)zoneRead;
    std::tm local{};
    localtime_r(&time, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
    return text;
}

}  // namespace

void write(std::string_view message) {
    const int savedErrno = errno;
    const std::string text(message);
    auto& shared = state();
    {
        // One entry at a time, in the same order in both logs.
        const std::lock_guard lock(shared.mutex);
        if (!shared.named) {
            shared.programName = defaultProgramName();
            shared.named = true;
        }
        if (!shared.syslogOpen) {
            openlog(shared.programName.c_str(), LOG_PID, LOG_USER);
            shared.syslogOpen = true;
        }
        // The message is data, never a format.
        syslog(LOG_NOTICE, "%s", text.c_str());

        const std::string entry = timestamp() + ' ' + shared.programName + '[' +
                                  std::to_string(getpid()) + ':' + std::to_string(threadNumber()) +
                                  "] " + text + '\n';
        // One write for the whole entry; lost when standard error has no reader.
        StandardError::write(entry);
    }
    errno = savedErrno;
}

void write(std::string_view format, std::string_view description) {
    const auto placeholder = format.find("%@");
    if (placeholder == std::string_view::npos) {
        write(format);
        return;
    }
    std::string message;
    message.reserve(format.size() + description.size());
    message.append(format.substr(0, placeholder));
    message.append(description);
    message.append(format.substr(placeholder + 2));
    write(message);
}

std::string describe(const std::optional<std::string>& text) {
    return text ? *text : "(null)";
}

// As the platform describes data: "{length = N, bytes = 0x" and the bytes in lowercase hex, a space
// after every four bytes but the last group, then "}". Data longer than 24 bytes shows its first 16
// and last 8 bytes with " ... " between them, and, as the platform writes it, a space before "}":
//   {length = 6, bytes = 0x00010203 0405}
//   {length = 30, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 16171819 1a1b1c1d }
std::string describe(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t longestInFull = 24;
    constexpr char digits[] = "0123456789abcdef";
    const auto appendGroups = [&](std::string& text, std::span<const std::uint8_t> part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (i > 0 && i % 4 == 0) {
                text += ' ';
            }
            text += digits[part[i] >> 4];
            text += digits[part[i] & 0x0f];
        }
    };
    std::string text = "{length = " + std::to_string(bytes.size()) + ", bytes = 0x";
    if (bytes.size() <= longestInFull) {
        appendGroups(text, bytes);
    } else {
        appendGroups(text, bytes.first(16));
        text += " ... ";
        appendGroups(text, bytes.last(8));
        text += ' ';
    }
    text += '}';
    return text;
}

void setProgramName(std::string name) {
    auto& shared = state();
    const std::lock_guard lock(shared.mutex);
    if (shared.syslogOpen) {
        // Closed before the name it points at changes.
        closelog();
        shared.syslogOpen = false;
    }
    shared.programName = std::move(name);
    shared.named = true;
}

}  // namespace platform::Log
