#include "Plugin.h"

#include <utility>

Plugin::~Plugin() {
    // The manager goes first, then the release timer.
    connectionManager_.reset();
}

std::shared_ptr<ConnectionManager> Plugin::connectionManager() const {
    return connectionManager_;
}

void Plugin::setConnectionManagerProperty(std::shared_ptr<ConnectionManager> manager) {
    // The new manager is held before the old one is let go, so storing the same one is harmless.
    std::swap(connectionManager_, manager);
}

std::shared_ptr<platform::Timer> Plugin::timer() const {
    return timer_;
}

void Plugin::setTimer(std::shared_ptr<platform::Timer> timer) {
    std::swap(timer_, timer);
}

void Plugin::setConnectionManager(std::shared_ptr<ConnectionManager> connectionManager) {
    setConnectionManagerProperty(std::move(connectionManager));
}

bool Plugin::respondsTo(EventsOperation /*operation*/) const {
    return true;
}
