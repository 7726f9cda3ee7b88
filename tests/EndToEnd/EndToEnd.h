#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DevelopmentHost.h"
#include "PluginProcess.h"
#include "RegisteredPlugin.h"
#include "ScriptRecord.h"

namespace endtoend {

using namespace std::chrono_literals;

// How much slower than usual the plugin runs here: COMMANDTAB_TIME_SCALE, a factor of at least 1
// (for example under valgrind), widens the tests' time-outs and the slack of their timings.
inline double timeScale() {
    static const double scale = [] {
        const char* text = std::getenv("COMMANDTAB_TIME_SCALE");
        const double value = text ? std::strtod(text, nullptr) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds duration) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(duration.count() * timeScale()));
}

// The plugin started against a development host, registered and ready for events; the wait for
// the registration widens with the time scale.
struct RegisteredPlugin : devhost::RegisteredPlugin {
    explicit RegisteredPlugin(devhost::PluginProcess::Options options = {})
        : devhost::RegisteredPlugin(std::move(options), scaled(10s)) {}
};

// Waits until the stand-in has recorded at least `count` runs, or the time-out has passed.
inline std::vector<devhost::ScriptRun> waitForRuns(const std::string& path, std::size_t count,
                                                   std::chrono::milliseconds timeout = 5s) {
    const auto limit = std::chrono::steady_clock::now() + scaled(timeout);
    auto runs = devhost::readScriptRecord(path);
    while (runs.size() < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
        runs = devhost::readScriptRecord(path);
    }
    return runs;
}

}  // namespace endtoend
