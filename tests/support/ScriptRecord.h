#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devhost {

// What the stand-in found it had inherited, when asked to report it.
struct InheritedState {
    std::map<int, std::string> descriptors;  // each open descriptor and what it refers to
    std::vector<int> ignoredSignals;
    std::vector<int> blockedSignals;
};

// One run of the recording osascript stand-in: the script it was given and when the run started
// and ended, on the steady clock shared by every process of this machine.
struct ScriptRun {
    std::string script;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
    std::optional<InheritedState> inherited;
};

// Reads the runs recorded in `path` (missing file: no runs). A last record still being written is
// left out; a damaged one throws std::runtime_error.
std::vector<ScriptRun> readScriptRecord(const std::string& path);

// Environment variables the stand-in reads.
inline constexpr const char* scriptRecordVariable = "COMMANDTAB_SCRIPT_RECORD";
inline constexpr const char* standInExitStatusVariable = "COMMANDTAB_STANDIN_EXIT_STATUS";
inline constexpr const char* standInDelayVariable = "COMMANDTAB_STANDIN_DELAY_MS";
// Set (to anything): each record also holds the stand-in's InheritedState.
inline constexpr const char* standInReportVariable = "COMMANDTAB_STANDIN_REPORT_FDS";
// Names a file to which each run also appends a line "would run: <script>" for people to read.
inline constexpr const char* scriptEchoVariable = "COMMANDTAB_SCRIPT_ECHO";

}  // namespace devhost
