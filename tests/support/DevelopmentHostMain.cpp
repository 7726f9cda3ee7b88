// The development host as a program: starts the plugin as the host application would, walks it
// through its main road and shows what happens. Scripts go to the recording stand-in, which only
// records them, so nothing is pressed.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "DevelopmentHost.h"
#include "PluginProcess.h"
#include "ScriptRecord.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point started = Clock::now();

// Gives the time since `started` in seconds. The default argument is evaluated anew at each call,
// so it means now; a caller may pass an earlier moment instead.
std::string elapsed(Clock::time_point time = Clock::now()) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.3fs",
                  std::chrono::duration<double>(time - started).count());
    return text;
}

// The search resumes at the replacement itself, which is harmless because " / " holds no newline:
// "a\nb" becomes "a / b".
std::string oneLine(std::string text) {
    for (std::string::size_type at = 0; (at = text.find('\n', at)) != std::string::npos;) {
        text.replace(at, 1, " / ");
    }
    return text;
}

class Demo {
public:
    // The port can be read here because `host_` is declared before `plugin_` and so is already
    // constructed.
    explicit Demo(const std::string& executable)
        : plugin_(devhost::PluginProcess::commandLine(host_.port(), "demo-plugin-uuid",
                                                      "registerPlugin", info()),
                  options(executable)) {}

    // Plays the whole session in order and returns the program's exit status: 0 only if the plugin
    // registered and then ended with status 0 itself.
    int run() {
        say("host", "listening on 127.0.0.1:" + std::to_string(host_.port()) +
                        ", started the plugin (pid " + std::to_string(plugin_.pid()) + ")");
        // Whatever message comes first is taken as the registration; its content is shown but not
        // checked. The wait ends after the default 10 seconds.
        auto registration = host_.receive();
        if (!registration) {
            say("host", "no registration arrived");
            show();
            return 1;
        }
        say("host", std::string("received a ") + (registration->binary ? "binary" : "text") +
                        " frame: " + oneLine(registration->payload));

        send(event("willAppear"), "an action appears on a key");
        pause(300ms);
        for (int press = 1; press <= 3; ++press) {
            send(event("keyDown"), "key press " + std::to_string(press));
            pause(300ms);
            send(event("keyUp"), "key release " + std::to_string(press));
            pause(100ms);
        }
        say("host", "waiting: Command is let go one second after the last press");
        // With the 300 ms and 100 ms pauses after the last press, this ends about 1.7 s after it,
        // well past the one second announced.
        pause(1300ms);

        send(R"({"event":"keyDown","payload":"not a dictionary"})", "a message it can't use");
        pause(300ms);
        send(event("keyDown"), "one more press, then the host quits at once");
        // Much shorter than that one second, and no keyUp follows, so the close comes while the
        // press is still recent.
        pause(200ms);
        host_.sendClose(1000, "host is quitting");
        say("host", "sent a close frame: 1000 \"host is quitting\"");
        const auto status = plugin_.waitForExit(5s);
        // No pause runs after the close, so this last call prints what the plugin logged or ran
        // while it was ending.
        show();
        say("host", status ? "the plugin ended with status " + std::to_string(*status)
                           : "the plugin did not end");
        // An empty `status` never equals 0, so a plugin still running after the 5 s wait also
        // gives 1.
        return status == 0 ? 0 : 1;
    }

private:
    static std::string info() {
        return nlohmann::json{
            {"application", {{"version", "6.0"}, {"platform", "mac"}, {"language", "en"}}},
            {"devices", {{{"id", "device-1"}, {"type", 0}}}}}
            .dump();
    }

    static devhost::PluginProcess::Options options(const std::string& executable) {
        devhost::PluginProcess::Options options;
        // An empty name leaves the default executable of `Options` in place.
        if (!executable.empty()) {
            options.executable = executable;
        }
        return options;
    }

    static std::string event(const std::string& name) {
        return nlohmann::json{{"event", name},
                              {"action", "com.example.commandtab.switch"},
                              {"context", "key-0-0"},
                              {"device", "device-1"},
                              {"payload",
                               {{"settings", nlohmann::json::object()},
                                {"coordinates", {{"column", 0}, {"row", 0}}}}}}
            .dump();
    }

    // Shows the event's name, or the whole text of a message that has none a plugin could use.
    void send(const std::string& message, const std::string& what) {
        const auto parsed = nlohmann::json::parse(message);
        const bool usual = parsed.contains("payload") && parsed["payload"].is_object();
        // Appended, not `"\"" + name`: g++ 12 at -O3 reports a false -Wrestrict for the latter.
        std::string shown;
        if (usual) {
            shown.append("\"").append(parsed["event"].get<std::string>()).append("\"");
        } else {
            shown = message;
        }
        say("host", "sends " + what + ": " + shown);
        host_.sendText(message);
    }

    // Waits in slices of 20 ms and calls `show` after each, so that the plugin's doings appear
    // while the host waits. It may overrun the duration slightly.
    void pause(Clock::duration duration) {
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            show();
        }
    }

    // Prints what the plugin did since the last call: its log entries and the scripts it ran.
    void show() {
        // The whole log and the whole script record are fetched each time; the two counters mark
        // how far they have been printed. This relies on both only growing at the end.
        const auto messages = plugin_.logMessages();
        for (; shownMessages_ < messages.size(); ++shownMessages_) {
            say("plugin", "log: " + oneLine(messages[shownMessages_]));
        }
        const auto runs = devhost::readScriptRecord(plugin_.scriptRecordPath());
        for (; shownRuns_ < runs.size(); ++shownRuns_) {
            // Printed with the run's own start time, so this line can show an earlier time than
            // the one above it.
            say("plugin", "would run AppleScript: " + oneLine(runs[shownRuns_].script),
                runs[shownRuns_].start);
        }
    }

    static void say(const std::string& who, const std::string& what,
                    Clock::time_point time = Clock::now()) {
        // The extra two spaces bring "host" to the width of "plugin", and `endl` flushes so that
        // each line is seen at once.
        std::cout << elapsed(time) << "  " << who << (who.size() < 6 ? "  " : "") << "  " << what
                  << std::endl;
    }

    // Keep `host_` before `plugin_`: the plugin needs its port at the start, and members are
    // destroyed in reverse, so the host outlives it.
    devhost::DevelopmentHost host_;
    devhost::PluginProcess plugin_;
    std::size_t shownMessages_ = 0;
    std::size_t shownRuns_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    // An optional argument names the plugin executable; the default is its test build, whose
    // scripts go to the recording stand-in.
    return Demo(argc > 1 ? argv[1] : "").run();
}
