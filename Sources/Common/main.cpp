// The plugin process. The host application starts it as
//   commandtab -port <port> -pluginUUID <id> -registerEvent <event> -info <json>
// with the pairs in any order.

#include <memory>
#include <string>

#include "CommandLine.h"
#include "ConnectionManager.h"
#include "Platform/RunLoop.h"
#include "Platform/StandardError.h"
#include "Plugin.h"

namespace {

int reject(const std::string& message) {
    // No trailing newline: the host shows the text as it is.
    platform::StandardError::write(message);
    return 1;
}

}  // namespace

int main(int argc, const char* argv[]) {
    if (argc != CommandLine::expectedArgumentCount) {
        return reject(CommandLine::rejectionForArgumentCount(argc));
    }
    const auto commandLine = CommandLine::read(argv);
    if (auto rejection = commandLine.rejection()) {
        return reject(*rejection);
    }

    auto plugin = std::make_shared<Plugin>();
    auto connectionManager =
        ConnectionManager::initWithPort(commandLine.port, *commandLine.pluginUUID,
                                        *commandLine.registerEvent, commandLine.info, plugin);

    // Every event, timer and script of the process runs inside this loop. A closed connection
    // ends the process from within it.
    auto& runLoop = platform::RunLoop::current();
    while (runLoop.runMode(platform::RunLoopMode::Default, platform::Date::distantFuture())) {
    }

    connectionManager.reset();
    plugin.reset();
    return 0;
}
