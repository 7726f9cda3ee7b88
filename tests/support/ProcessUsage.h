#pragma once

// What the kernel tells about another process's use of memory and CPU, read from /proc (Linux).
// Each reading is absent when the process or its entry can't be read.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace devhost {

// A "Name: value kB" or "Name: value" line of /proc/<pid>/status, or of one of its threads'.
inline std::optional<std::int64_t> statusValue(const std::string& statusPath,
                                               const std::string& name) {
    std::ifstream status(statusPath);
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::stoll(line.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

// Resident set size now ("VmRSS") or at its peak ("VmHWM"), in bytes.
inline std::optional<std::int64_t> residentBytes(int pid, const std::string& field = "VmRSS") {
    const auto kilobytes = statusValue("/proc/" + std::to_string(pid) + "/status", field);
    return kilobytes ? std::optional(*kilobytes * 1024) : std::nullopt;
}

// User plus system CPU time of all the process's threads so far, in seconds.
inline std::optional<double> cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(stat)),
                              std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks; utime and
    // stime are fields 14 and 15.
    const auto nameEnd = content.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(content.substr(nameEnd + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stoll(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of all the process's threads so far: the kernel counts them per thread, and
// /proc/<pid>/status shows only the main thread's.
struct ContextSwitches {
    std::int64_t voluntary = 0;
    std::int64_t nonvoluntary = 0;
};

inline std::optional<ContextSwitches> contextSwitches(int pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory) {
        return std::nullopt;
    }
    ContextSwitches total;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string status = tasks + "/" + entry->d_name + "/status";
        total.voluntary += statusValue(status, "voluntary_ctxt_switches").value_or(0);
        total.nonvoluntary += statusValue(status, "nonvoluntary_ctxt_switches").value_or(0);
    }
    closedir(directory);
    return total;
}

}  // namespace devhost
