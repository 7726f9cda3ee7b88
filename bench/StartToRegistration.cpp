// Start to registration: from starting the plugin's test build to its registration frame
// arriving at the development host, against starting a trivial program that connects and sends
// one frame. Both are started the same way, by turns, so that a change in the machine's load
// touches both.

#include <chrono>

#include "Benchmarks.h"
#include "DevelopmentHost.h"
#include "PluginProcess.h"

namespace bench {
namespace {

constexpr int starts = 15;

// Seconds from starting the program to its first frame at the host; none without a frame.
std::optional<double> startToFirstFrame(const std::string& executable) {
    devhost::DevelopmentHost host;
    devhost::PluginProcess::Options options;
    options.executable = executable;
    const auto start = std::chrono::steady_clock::now();
    devhost::PluginProcess process(devhost::PluginProcess::commandLine(host.port()), options);
    if (!host.receive(std::chrono::seconds(10))) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Figures measureStartToRegistration() {
    const std::string name = "start to registration";
    std::vector<double> plugin, trivial;
    for (int run = 0; run < starts; ++run) {
        const auto pluginTime = startToFirstFrame(COMMANDTAB_TEST_EXECUTABLE);
        const auto trivialTime = startToFirstFrame(COMMANDTAB_TRIVIAL_CLIENT);
        if (!pluginTime || !trivialTime) {
            return {Figure::notMeasured(
                name,
                std::string(pluginTime ? "the trivial client" : "the plugin") + " sent no frame")};
        }
        plugin.push_back(*pluginTime);
        trivial.push_back(*trivialTime);
    }
    const auto value = *median(plugin);
    const auto floor = *median(trivial);
    return {{name, formatSeconds(value), formatSeconds(floor), value / floor,
             "floor: a Beast program that connects and sends one frame; median of " +
                 std::to_string(starts) + " starts"}};
}

}  // namespace bench
