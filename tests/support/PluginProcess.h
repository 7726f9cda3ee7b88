#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devhost {

using namespace std::chrono_literals;

// Outside the class, where its member initialisers can serve a default argument of the class.
struct PluginProcessOptions {
    std::string executable;                          // defaults to the test build of the plugin
    std::map<std::string, std::string> environment;  // added to this process's environment
    std::string scriptRecordPath;      // where the stand-in records; defaults to a fresh temp file
    bool standardErrorUnread = false;  // the plugin starts with a standard error nobody reads
};

// The plugin executable started as the host application starts it, with its standard error
// captured and its scripts recorded by the stand-in.
class PluginProcess {
public:
    using Options = PluginProcessOptions;

    // Starts the executable with these arguments after the program name.
    explicit PluginProcess(std::vector<std::string> arguments, Options options = {});
    // The usual command line for a host on `port`.
    static std::vector<std::string> commandLine(int port, std::string uuid = "plugin-uuid",
                                                std::string registerEvent = "registerPlugin",
                                                std::string info = "{}");
    ~PluginProcess();  // kills the process if it still runs; removes the record file

    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    int pid() const { return pid_; }
    // The exit status once the process has ended within the time-out (a signal gives 128 + it).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s);
    bool isRunning();
    void kill();

    // Everything written to standard error so far.
    std::string standardError() const;
    // Stops reading standard error and closes our end of its pipe, as a host that no longer
    // listens does; standardError() keeps what was read before.
    void closeStandardError();
    // Waits until standard error contains `text`.
    bool waitForStandardError(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // The messages of the log entries written so far, in order, without their prefix.
    std::vector<std::string> logMessages() const;

    const std::string& scriptRecordPath() const { return recordPath_; }

    struct Impl;

private:
    int pid_ = -1;
    std::string recordPath_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace devhost
