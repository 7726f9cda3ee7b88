// Wire to press: from the development host writing a "keyDown" frame to the start of the key-down
// script, as the recording stand-in timed it on the steady clock, which it shares with this
// process. The floor is one frame's round trip between two Beast endpoints over loopback. Most of
// the way is the start of the script's process, measured on its own as the plugin does it.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Benchmarks.h"
#include "LoopbackRoundTrip.h"
#include "Platform/AppleScript.h"
#include "Plugin.h"
#include "RegisteredPlugin.h"
#include "ScriptRecord.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t presses = 21;
// Between presses, and before each round trip and script run they are compared with.
constexpr auto pause = 20ms;

const std::string keyDown =
    R"({"event":"keyDown","action":"com.example.commandtab.action","context":"key-1",)"
    R"("device":"device-1","payload":{"settings":{},"coordinates":{"column":0,"row":0},)"
    R"("isInMultiAction":false}})";

// Waits until the record holds `count` runs of the key-down script; none when they don't come
// within the time-out.
std::optional<std::vector<devhost::ScriptRun>> waitForKeyDowns(const std::string& path,
                                                               std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        auto runs = devhost::readScriptRecord(path);
        std::erase_if(runs, [](const auto& run) { return run.script != Plugin::keyDownScript; });
        if (runs.size() >= count) {
            return runs;
        }
        if (std::chrono::steady_clock::now() > limit) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// From asking the platform to run the key-down script, as the plugin does, to the start of the
// stand-in that runs it, in seconds each.
std::vector<double> scriptStarts(std::size_t count) {
    char path[] = "/tmp/commandtab-bench-scripts-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    setenv(devhost::scriptRecordVariable, path, 1);
    const auto script = platform::AppleScript::withSource(std::string(Plugin::keyDownScript));
    std::vector<double> samples;
    for (std::size_t run = 0; run < count; ++run) {
        std::optional<platform::AppleScript::ErrorInfo> error;
        std::this_thread::sleep_for(pause);
        const auto asked = std::chrono::steady_clock::now();
        if (!script->executeAndReturnError(error)) {
            break;
        }
        const auto runs = devhost::readScriptRecord(path);
        if (runs.size() != run + 1) {
            break;
        }
        samples.push_back(std::chrono::duration<double>(runs.back().start - asked).count());
    }
    unsetenv(devhost::scriptRecordVariable);
    std::remove(path);
    return samples;
}

}  // namespace

Figures measureWireToPress() {
    const std::string name = "wire to press (\"keyDown\" frame to key-down script)";
    devhost::RegisteredPlugin session;
    if (!session.registration) {
        return {Figure::notMeasured(name, "the plugin did not register")};
    }
    // Presses follow each other well within the release's second, so each finds the plugin idle.
    std::vector<double> samples;
    for (std::size_t press = 0; press < presses; ++press) {
        const auto sent = std::chrono::steady_clock::now();
        session.host.sendText(keyDown);
        const auto runs = waitForKeyDowns(session.plugin.scriptRecordPath(), press + 1);
        if (!runs) {
            return {Figure::notMeasured(name, "the key-down script did not run")};
        }
        samples.push_back(std::chrono::duration<double>(runs->back().start - sent).count());
        std::this_thread::sleep_for(pause);
    }
    const auto floor = median(loopbackRoundTrips(101, keyDown, pause));
    if (!floor) {
        return {Figure::notMeasured(name, "the loopback round trip failed")};
    }
    const auto value = *median(samples);
    Figures figures{{name, formatSeconds(value), formatSeconds(*floor), value / *floor,
                     "floor: one frame's round trip between Beast endpoints over loopback; "
                     "each 20 ms after the last, median of " +
                         std::to_string(presses) + " presses"}};
    const std::string startName = "  of which: starting the script's process";
    if (const auto start = median(scriptStarts(presses))) {
        figures.push_back({startName,
                           formatSeconds(*start),
                           {},
                           {},
                           "posix_spawn of the stand-in to its main(), as the plugin runs a "
                           "script; median of " +
                               std::to_string(presses) + " runs"});
    } else {
        figures.push_back(Figure::notMeasured(startName, "the stand-in did not run"));
    }
    return figures;
}

}  // namespace bench
