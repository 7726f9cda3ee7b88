#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Common/EventsProtocol.h"
#include "Platform/JSON.h"
#include "Platform/Timer.h"

// The Command-Tab action: each key press types Command-Tab with Command held, and Command is let
// go one second after the last press, so the application chosen in the switcher comes to the front.
class Plugin : public EventsProtocol, public std::enable_shared_from_this<Plugin> {
public:
    // Event arguments as the plugin takes them over from the host's values.
    using Dictionary = platform::JSONValue::object_t;
    using Context = platform::OptionalJSON;

    static constexpr std::string_view wakeUpScript = "tell application \"System Events\"\nend tell";
    static constexpr std::string_view keyDownScript =
        "tell application \"System Events\"\nkey down command\nkeystroke tab\nend tell";
    static constexpr std::string_view keyUpScript =
        "tell application \"System Events\"\nkey up command\nend tell";
    static constexpr double releaseDelay = 1.0;
    static constexpr std::string_view appleScriptErrorMessage = "AppleScript ERROR";

    Plugin() = default;
    // Releases connectionManager first, then timer.
    ~Plugin() override;

    virtual std::shared_ptr<ConnectionManager> connectionManager() const;
    virtual void setConnectionManagerProperty(std::shared_ptr<ConnectionManager> manager);
    virtual std::shared_ptr<platform::Timer> timer() const;
    virtual void setTimer(std::shared_ptr<platform::Timer> timer);

    // Runs one script and logs a failed run; never fails its caller.
    virtual void executeAppleScript(const std::string& source);
    // Wakes the scripting service with a script that does nothing.
    virtual void wakeUp();
    // Command down and Tab, then moves the release of Command to one second from now.
    virtual void performSwitchStep();

    void setConnectionManager(std::shared_ptr<ConnectionManager> connectionManager) override;

    // What the plugin does for each event, with the arguments taken over.
    virtual void handleKeyDown(const std::string& action, const Context& context,
                               const Dictionary& payload, const std::string& device);
    virtual void handleKeyUp(const std::string& action, const Context& context,
                             const Dictionary& payload, const std::string& device);
    virtual void handleWillAppear(const std::string& action, const Context& context,
                                  const Dictionary& payload, const std::string& device);
    virtual void handleWillDisappear(const std::string& action, const Context& context,
                                     const Dictionary& payload, const std::string& device);
    virtual void handleDeviceDidConnect(const std::string& device, const Dictionary& deviceInfo);
    virtual void handleDeviceDidDisconnect(const std::string& device);
    virtual void handleApplicationDidLaunch(const Dictionary& payload);
    virtual void handleApplicationDidTerminate(const Dictionary& payload);

    // EventsProtocol: takes every argument over, then calls the handler above. A value of the
    // wrong kind throws before the handler runs.
    void keyDownForAction(const OptionalJSON& action, const OptionalJSON& context,
                          const OptionalJSON& payload, const OptionalJSON& device) override;
    void keyUpForAction(const OptionalJSON& action, const OptionalJSON& context,
                        const OptionalJSON& payload, const OptionalJSON& device) override;
    void willAppearForAction(const OptionalJSON& action, const OptionalJSON& context,
                             const OptionalJSON& payload, const OptionalJSON& device) override;
    void willDisappearForAction(const OptionalJSON& action, const OptionalJSON& context,
                                const OptionalJSON& payload, const OptionalJSON& device) override;
    void deviceDidConnect(const OptionalJSON& device, const OptionalJSON& deviceInfo) override;
    void deviceDidDisconnect(const OptionalJSON& device) override;
    void applicationDidLaunch(const OptionalJSON& payload) override;
    void applicationDidTerminate(const OptionalJSON& payload) override;
    bool respondsTo(EventsOperation operation) const override;

private:
    std::shared_ptr<ConnectionManager> connectionManager_;
    std::shared_ptr<platform::Timer> timer_;
};
