#include "ScriptRecord.h"

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace devhost {
namespace {

std::chrono::steady_clock::time_point timePoint(const nlohmann::json& nanoseconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(nanoseconds.get<std::int64_t>())));
}

std::string script(const nlohmann::json& record) {
    if (auto text = record.find("script"); text != record.end()) {
        return text->get<std::string>();
    }
    // Without a "script" key the script is stored as byte values: [104, 105] gives "hi".
    auto bytes = record.at("scriptBytes").get<std::vector<std::uint8_t>>();
    return std::string(bytes.begin(), bytes.end());
}

InheritedState inheritedState(const nlohmann::json& state) {
    InheritedState inherited;
    for (const auto& [fd, target] : state.at("descriptors").items()) {
        // JSON object keys are strings, so the key "2" becomes descriptor 2.
        inherited.descriptors.emplace(std::stoi(fd), target.get<std::string>());
    }
    state.at("ignoredSignals").get_to(inherited.ignoredSignals);
    state.at("blockedSignals").get_to(inherited.blockedSignals);
    return inherited;
}

ScriptRun scriptRun(const nlohmann::json& record) {
    ScriptRun run{script(record), timePoint(record.at("start")), timePoint(record.at("end")), {}};
    if (auto inherited = record.find("inherited"); inherited != record.end()) {
        run.inherited = inheritedState(*inherited);
    }
    return run;
}

}  // namespace

std::vector<ScriptRun> readScriptRecord(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<ScriptRun> runs;
    std::string line;
    // A line without its newline is a record still being written.
    while (std::getline(file, line) && !file.eof()) {
        try {
            runs.push_back(scriptRun(nlohmann::json::parse(line)));
        } catch (const std::exception& error) {
            // Parse errors, missing keys and wrong types all end up here. One damaged line that
            // has its newline makes the whole read fail, and the runs collected before it are
            // lost.
            throw std::runtime_error("damaged script record in " + path + ": " + error.what());
        }
    }
    return runs;
}

}  // namespace devhost
