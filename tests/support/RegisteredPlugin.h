#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "DevelopmentHost.h"
#include "PluginProcess.h"

namespace devhost {

// The plugin started against a development host of its own, and its registration awaited.
struct RegisteredPlugin {
    DevelopmentHost host;
    PluginProcess plugin;
    std::optional<DevelopmentHost::Frame> registration;

    explicit RegisteredPlugin(PluginProcess::Options options = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : plugin(PluginProcess::commandLine(host.port()), std::move(options)) {
        registration = host.receive(timeout);
    }
};

}  // namespace devhost
