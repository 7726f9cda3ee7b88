// Memory: the plugin's peak resident size after start, and after 10,000 and 100,000 host messages
// of every kind but those that run scripts, many of them unusable. Handled messages must leave
// nothing behind, so the peak after 100,000 is that after 10,000. The rate at which the plugin
// works through the flood comes with it.

#include <chrono>
#include <thread>

#include "Benchmarks.h"
#include "HostMessageFlood.h"
#include "ProcessUsage.h"
#include "RegisteredPlugin.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int runs = 3;
constexpr std::size_t firstPart = 10'000;
constexpr std::size_t wholeFlood = 100'000;

// Sends messages [from, to) of the flood and its end, and waits until the plugin has logged the
// end's line, which it does only after handling all the others.
bool flood(devhost::RegisteredPlugin& session, std::size_t from, std::size_t to) {
    for (std::size_t index = from; index < to; ++index) {
        const auto message = devhost::floodMessage(index);
        if (message.binary) {
            session.host.sendBinary(message.payload);
        } else {
            session.host.sendText(message.payload);
        }
    }
    const auto end = devhost::floodEnd("after " + std::to_string(to));
    session.host.sendText(end.payload);
    return session.plugin.waitForStandardError(devhost::failureLine(end) + "\n", 120s);
}

// Most of a flood's bytes are in its few large messages, and reading them is most of its time.
std::size_t meanMessageSize() {
    std::size_t bytes = 0;
    for (std::size_t index = 0; index < wholeFlood; ++index) {
        bytes += devhost::floodMessage(index).payload.size();
    }
    return bytes / wholeFlood;
}

struct Run {
    double atStart = 0, afterFirstPart = 0, afterWhole = 0;
    double secondsPerMessage = 0;
};

std::optional<Run> measure() {
    devhost::RegisteredPlugin session;
    if (!session.registration) {
        return std::nullopt;
    }
    const int pid = session.plugin.pid();
    const auto peak = [pid] { return devhost::residentBytes(pid, "VmHWM"); };
    const auto atStart = peak();
    const auto start = std::chrono::steady_clock::now();
    if (!atStart || !flood(session, 0, firstPart)) {
        return std::nullopt;
    }
    const auto afterFirstPart = peak();
    if (!afterFirstPart || !flood(session, firstPart, wholeFlood)) {
        return std::nullopt;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const auto afterWhole = peak();
    if (!afterWhole) {
        return std::nullopt;
    }
    return Run{static_cast<double>(*atStart), static_cast<double>(*afterFirstPart),
               static_cast<double>(*afterWhole), took.count() / wholeFlood};
}

}  // namespace

Figures measureMemory() {
    const std::string startName = "memory: peak resident size after start";
    const std::string firstName = "memory: peak after 10,000 host messages";
    const std::string wholeName = "memory: peak after 100,000 host messages";
    const std::string rateName = "flood: time per host message";
    std::vector<double> atStart, afterFirstPart, afterWhole, growth, perMessage;
    for (int i = 0; i < runs; ++i) {
        const auto run = measure();
        if (!run) {
            const std::string why = "the plugin did not register, handle the flood or show /proc";
            return {Figure::notMeasured(startName, why), Figure::notMeasured(firstName, why),
                    Figure::notMeasured(wholeName, why), Figure::notMeasured(rateName, why)};
        }
        atStart.push_back(run->atStart);
        afterFirstPart.push_back(run->afterFirstPart);
        afterWhole.push_back(run->afterWhole);
        growth.push_back(run->afterWhole - run->afterFirstPart);
        perMessage.push_back(run->secondsPerMessage);
    }
    const auto of = "VmHWM; median of " + std::to_string(runs) + " plugins";
    return {
        {startName, formatMebibytes(*median(atStart)), {}, {}, of},
        {firstName, formatMebibytes(*median(afterFirstPart)), {}, {}, of},
        {wholeName,
         formatMebibytes(*median(afterWhole)),
         {},
         {},
         "growth from 10,000: " + formatMebibytes(*median(growth)) + "; " + of},
        {rateName,
         formatSeconds(*median(perMessage)),
         {},
         {},
         "100,000 messages of " + std::to_string(meanMessageSize()) +
             " bytes on average, sent at once; from the first sent to the last handled"},
    };
}

}  // namespace bench
