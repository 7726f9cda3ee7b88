#pragma once

#include <optional>

#include "DevelopmentHost.h"
#include "PluginProcess.h"

namespace bench {

// The plugin's test build started against a development host of its own, and registered.
struct PluginSession {
    devhost::DevelopmentHost host;
    devhost::PluginProcess plugin;
    bool registered = false;

    PluginSession() : plugin(devhost::PluginProcess::commandLine(host.port())) {
        registered = host.receive(std::chrono::seconds(10)).has_value();
    }
};

}  // namespace bench
