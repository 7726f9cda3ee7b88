#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace devhost {

// One run of the recording osascript stand-in: the script it was given and when the run started
// and ended, on the steady clock shared by every process of this machine.
struct ScriptRun {
    std::string script;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

// Reads the runs recorded in `path` (missing file: no runs).
std::vector<ScriptRun> readScriptRecord(const std::string& path);

// Environment variables the stand-in reads.
inline constexpr const char* scriptRecordVariable = "COMMANDTAB_SCRIPT_RECORD";
inline constexpr const char* standInExitStatusVariable = "COMMANDTAB_STANDIN_EXIT_STATUS";
inline constexpr const char* standInDelayVariable = "COMMANDTAB_STANDIN_DELAY_MS";

}  // namespace devhost
