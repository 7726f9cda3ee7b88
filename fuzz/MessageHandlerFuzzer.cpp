// Feeds arbitrary host messages to the connection manager's message handler. The first byte picks
// a text or a binary message; the rest is the message. Whatever arrives, the handler must neither
// crash, leak nor end the process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/ConnectionManager.h"

namespace {

// Implements every event and does a little with each argument, so that the values the handler
// passes on are touched.
class TouchingDelegate : public EventsProtocol {
public:
    void setConnectionManager(std::shared_ptr<ConnectionManager>) override {}
    bool respondsTo(EventsOperation operation) const override {
        // Leave one operation out, so that the "not implemented" road is taken too.
        return operation != EventsOperation::applicationDidTerminate;
    }
    void keyDownForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                          const OptionalJSON& d) override {
        touch(a, c, p, d);
    }
    void keyUpForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                        const OptionalJSON& d) override {
        touch(a, c, p, d);
    }
    void willAppearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                             const OptionalJSON& d) override {
        touch(a, c, p, d);
    }
    void willDisappearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                                const OptionalJSON& d) override {
        touch(a, c, p, d);
    }
    void deviceDidConnect(const OptionalJSON& d, const OptionalJSON& info) override {
        touch(d, info, {}, {});
    }
    void deviceDidDisconnect(const OptionalJSON& d) override { touch(d, {}, {}, {}); }
    void applicationDidLaunch(const OptionalJSON& p) override {
        touch(p, {}, {}, {});
        if (p && p->is_number()) {
            throw std::runtime_error("a delegate that fails");
        }
    }

    std::size_t touched = 0;

private:
    void touch(const OptionalJSON& a, const OptionalJSON& b, const OptionalJSON& c,
               const OptionalJSON& d) {
        for (const auto* value : {&a, &b, &c, &d}) {
            touched += *value ? (*value)->size() : 0;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto delegate = std::make_shared<TouchingDelegate>();
    // Nothing listens on port 1, and the main loop never runs, so the connection stays unused.
    static auto manager =
        ConnectionManager::initWithPort(1, "uuid", "registerPlugin", std::nullopt, delegate);
    if (size == 0) {
        return 0;
    }
    const bool binary = data[0] & 1;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    const auto message = binary ? platform::WebSocketMessage{platform::Bytes(body, body + length)}
                                : platform::WebSocketMessage{std::string(body, body + length)};
    manager->socketDidReceiveMessage(*manager->socket(), message);
    return 0;
}
