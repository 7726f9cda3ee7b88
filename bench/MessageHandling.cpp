// Handling one host message: the connection manager's handler on a real "keyUp", against parsing
// the same text with nlohmann::json alone. The difference is what the plugin adds to the parse:
// the reader's checks, the member lookups, the event table, the delegate and its taking over of
// the arguments.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Benchmarks.h"
#include "Common/ConnectionManager.h"
#include "Plugin.h"

namespace bench {
namespace {

const std::string keyUp =
    R"({"action":"com.example.commandtab.action","context":"4B0A7E5C2F1D4B8A9C3E6F7A8B9C0D1E",)"
    R"("device":"0F1E2D3C4B5A69788796A5B4C3D2E1F0","event":"keyUp","payload":{"coordinates":)"
    R"({"column":3,"row":1},"isInMultiAction":false,"settings":{}}})";

void handleMessage(benchmark::State& state) {
    auto plugin = std::make_shared<Plugin>();
    // Nothing listens on port 1 and the main loop never runs here, so the connection stays
    // unused; only the handler runs.
    auto manager =
        ConnectionManager::initWithPort(1, "uuid", "registerPlugin", std::nullopt, plugin);
    const platform::WebSocketMessage message{keyUp};
    auto& socket = *manager->socket();
    for (auto _ : state) {
        manager->socketDidReceiveMessage(socket, message);
        benchmark::ClobberMemory();
    }
}

void parseAlone(benchmark::State& state) {
    for (auto _ : state) {
        auto document = nlohmann::json::parse(keyUp);
        benchmark::DoNotOptimize(document);
    }
}

constexpr int repetitions = 9;

BENCHMARK(handleMessage)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(parseAlone)->Repetitions(repetitions)->ReportAggregatesOnly();

// Keeps the median of each benchmark's repetitions, in seconds per iteration.
class MedianCollector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, double> medians;
    std::map<std::string, std::string> errors;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto name = run.run_name.function_name;
            if (run.error_occurred) {
                errors[name] = run.error_message;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }
};

}  // namespace

Figures measureMessageHandling(int& argc, char** argv) {
    const std::string name = "handling one host message (\"keyUp\")";
    benchmark::Initialize(&argc, argv);
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    const auto handled = collector.medians.find("handleMessage");
    const auto parsed = collector.medians.find("parseAlone");
    if (handled == collector.medians.end() || parsed == collector.medians.end()) {
        return {Figure::notMeasured(name, "the benchmarks did not run")};
    }
    return {{name, formatSeconds(handled->second), formatSeconds(parsed->second),
             handled->second / parsed->second,
             "floor: nlohmann::json::parse of the same text; median of " +
                 std::to_string(repetitions) + " repetitions"}};
}

}  // namespace bench
