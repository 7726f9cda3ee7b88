// Idle: what a plugin with an open, quiet connection costs over ten seconds, in CPU time and in
// context switches of all its threads. Several plugins idle side by side over the same seconds.

#include <chrono>
#include <memory>
#include <thread>

#include "Benchmarks.h"
#include "ProcessUsage.h"
#include "RegisteredPlugin.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// An odd number makes each median a real reading, so the context switch counts stay whole.
constexpr int plugins = 5;
// The figures' names and the "over 10 s" in them are fixed text and must be changed together with
// this.
constexpr auto idleTime = 10s;

// Running totals at one moment; only the difference between two readings says what the idle time
// cost.
struct Usage {
    double cpuSeconds = 0;
    devhost::ContextSwitches switches;
};

// Gives a reading only when both sources could be read, so a half-filled one never enters a
// difference.
std::optional<Usage> usage(int pid) {
    const auto cpu = devhost::cpuSeconds(pid);
    const auto switches = devhost::contextSwitches(pid);
    if (!cpu || !switches) {
        return std::nullopt;
    }
    return Usage{*cpu, *switches};
}

}  // namespace

Figures measureIdle() {
    const std::string cpuName = "idle: CPU time over 10 s";
    const std::string switchName = "idle: context switches over 10 s";
    // Held by pointer, so a session stays in place while the vector grows. All of them live until
    // the function returns, which keeps every plugin connected through the measurement.
    std::vector<std::unique_ptr<devhost::RegisteredPlugin>> sessions;
    for (int i = 0; i < plugins; ++i) {
        sessions.push_back(std::make_unique<devhost::RegisteredPlugin>());
        // One failure gives up the whole measurement, but both rows are still returned so that the
        // table shows the reason.
        if (!sessions.back()->registration) {
            return {Figure::notMeasured(cpuName, "a plugin did not register"),
                    Figure::notMeasured(switchName, "a plugin did not register")};
        }
    }
    std::this_thread::sleep_for(500ms);  // past the start-up's last steps

    // Filled in the order of `sessions`, so before[i] belongs to sessions[i] in the loop after the
    // sleep.
    std::vector<Usage> before;
    for (const auto& session : sessions) {
        const auto reading = usage(session->plugin.pid());
        if (!reading) {
            return {Figure::notMeasured(cpuName, "/proc can't be read"),
                    Figure::notMeasured(switchName, "/proc can't be read")};
        }
        before.push_back(*reading);
    }
    std::this_thread::sleep_for(idleTime);
    std::vector<double> cpu, voluntary, nonvoluntary;
    for (int i = 0; i < plugins; ++i) {
        const auto after = usage(sessions[i]->plugin.pid());
        // A process that has ended but hasn't been waited for can still have a /proc entry, so a
        // reading alone doesn't prove that the plugin is running.
        if (!after || !sessions[i]->plugin.isRunning()) {
            return {Figure::notMeasured(cpuName, "a plugin ended while idle"),
                    Figure::notMeasured(switchName, "a plugin ended while idle")};
        }
        cpu.push_back(after->cpuSeconds - before[i].cpuSeconds);
        voluntary.push_back(
            static_cast<double>(after->switches.voluntary - before[i].switches.voluntary));
        nonvoluntary.push_back(
            static_cast<double>(after->switches.nonvoluntary - before[i].switches.nonvoluntary));
    }
    const auto count = [](double value) { return std::to_string(static_cast<long long>(value)); };
    const auto of = "median of " + std::to_string(plugins) + " plugins";
    // The switch figure adds two medians and so matches the parts in its note; it can differ from
    // the median of the sums. Voluntary 1, 2, 9 with nonvoluntary 5, 0, 0 gives 2 + 0 = 2, while
    // the sums 6, 2, 9 have the median 6.
    return {
        {cpuName,
         formatSeconds(*median(cpu)),
         {},
         {},
         "user + system, /proc/<pid>/stat, in clock ticks of 10 ms; " + of},
        {switchName,
         count(*median(voluntary) + *median(nonvoluntary)),
         {},
         {},
         count(*median(voluntary)) + " voluntary, " + count(*median(nonvoluntary)) +
             " nonvoluntary, all threads; " + of},
    };
}

}  // namespace bench
