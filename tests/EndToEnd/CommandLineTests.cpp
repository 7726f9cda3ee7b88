#include "EndToEnd.h"

namespace endtoend {
namespace {

// The arguments with a leading "PORT" in any of them replaced by the host's port.
std::vector<std::string> withPort(std::vector<std::string> arguments, int port) {
    // The vector is a copy, so the table rows keep their placeholder. Only a leading match counts:
    // with port 5000, "PORTxyz" becomes "5000xyz", while "-PORT" stays as it is.
    for (auto& argument : arguments) {
        if (argument.rfind("PORT", 0) == 0) {
            argument.replace(0, 4, std::to_string(port));
        }
    }
    return arguments;
}

struct Rejection {
    std::vector<std::string> arguments;  // after the program's name; "PORT" stands for the host's
    std::string message;
};

TEST(CommandLine, ABadCommandLineGetsItsMessageAndStatusOneAndNoConnection) {
    // The number in the message includes the program's name, so no arguments give 1 and nine give
    // 10. With the right count, the port is checked first, then the UUID, then the event: the row
    // with port "abc" and both others empty reports the port. Names stand in even places and match
    // exactly, so a "-port" that is the value of "-info" does not count as a port.
    const Rejection cases[] = {
        {{}, "Invalid number of parameters 1 instead of 9"},
        {{"-port", "PORT"}, "Invalid number of parameters 3 instead of 9"},
        {{"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", "{}", "x"},
         "Invalid number of parameters 10 instead of 9"},
        {{"-pluginUUID", "u", "-registerEvent", "r", "-info", "{}", "-other", "PORT"},
         "Invalid port number"},
        {{"-port", "0", "-pluginUUID", "u", "-registerEvent", "r", "-info", "{}"},
         "Invalid port number"},
        {{"-port", "abc", "-pluginUUID", "", "-registerEvent", "", "-info", "{}"},
         "Invalid port number"},
        {{"-PORT", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", "{}"},
         "Invalid port number"},
        {{"-info", "-port", "-pluginUUID", "u", "-registerEvent", "r", "-x", "PORT"},
         "Invalid port number"},
        {{"-port",
          "\xff"
          "1",
          "-pluginUUID", "u", "-registerEvent", "r", "-info", "{}"},
         "Invalid port number"},
        {{"-port", "PORT", "-pluginUUID", "", "-registerEvent", "", "-info", "{}"},
         "Invalid plugin UUID"},
        {{"-port", "PORT", "-registerEvent", "r", "-info", "{}", "-info", "{}"},
         "Invalid plugin UUID"},
        {{"-port", "PORT", "-pluginUUID", "\xc3", "-registerEvent", "r", "-info", "{}"},
         "Invalid plugin UUID"},
        {{"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "", "-info", "{}"},
         "Invalid registerEvent"},
        {{"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "\x80", "-info", "{}"},
         "Invalid registerEvent"},
        {{"-port", "PORT", "-pluginUUID", "u", "\xffregisterEvent", "r", "-info", "{}"},
         "Invalid registerEvent"},
    };
    // One host serves all rows, so the single count after the loop covers every rejected start.
    devhost::DevelopmentHost host;
    for (const auto& c : cases) {
        devhost::PluginProcess plugin(withPort(c.arguments, host.port()));
        EXPECT_EQ(plugin.waitForExit(), 1) << c.message;
        // Compared whole: the message has no line break, prefix or further output around it.
        EXPECT_EQ(plugin.standardError(), c.message);
    }
    EXPECT_EQ(host.connectionCount(), 0);
}

TEST(CommandLine, ARejectionNobodyReadsStillEndsWithStatusOne) {
    devhost::PluginProcess::Options options;
    options.standardErrorUnread = true;
    devhost::PluginProcess plugin({}, options);
    EXPECT_EQ(plugin.waitForExit(), 1) << "a signal gives 128 + its number, SIGPIPE 141";
}

TEST(CommandLine, AcceptedCommandLinesConnect) {
    const std::vector<std::vector<std::string>> cases = {
        // Pairs in any order, no info, a later pair overriding an earlier one, a port with a tail.
        {"-registerEvent", "r", "-pluginUUID", "u", "-port", "PORTxyz", "-x", "y"},
        {"-port", "1", "-pluginUUID", "u", "-registerEvent", "r", "-port", "PORT"},
        {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", "\xff"},
    };
    for (const auto& arguments : cases) {
        // A new host for each row, so the message received can come only from the plugin just
        // started.
        devhost::DevelopmentHost host;
        devhost::PluginProcess plugin(withPort(arguments, host.port()));
        const auto registration = host.receive();
        ASSERT_TRUE(registration) << plugin.standardError();
        // Parsed before comparing, so neither spacing nor the order of keys matters.
        EXPECT_EQ(nlohmann::json::parse(registration->payload),
                  (nlohmann::json{{"event", "r"}, {"uuid", "u"}}));
    }
}

}  // namespace
}  // namespace endtoend
