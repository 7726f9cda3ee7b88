#pragma once

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "Common/EventsProtocol.h"

// A delegate that implements only the operations it is told to, and records every call.
class RecordingDelegate : public EventsProtocol {
public:
    struct Call {
        EventsOperation operation;
        std::vector<OptionalJSON> arguments;
    };

    explicit RecordingDelegate(std::set<EventsOperation> implemented)
        : implemented_(std::move(implemented)) {}

    std::vector<Call> calls;
    // Read on each event call, so a test may switch it between events. It does not affect
    // setConnectionManager.
    bool failEveryCall = false;
    int connectionManagerCalls = 0;

    void setConnectionManager(std::shared_ptr<ConnectionManager>) override {
        ++connectionManagerCalls;
    }
    bool respondsTo(EventsOperation operation) const override {
        return implemented_.count(operation) > 0;
    }

    void keyDownForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                          const OptionalJSON& d) override {
        record(EventsOperation::keyDown, {a, c, p, d});
    }
    void keyUpForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                        const OptionalJSON& d) override {
        record(EventsOperation::keyUp, {a, c, p, d});
    }
    void willAppearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                             const OptionalJSON& d) override {
        record(EventsOperation::willAppear, {a, c, p, d});
    }
    void willDisappearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                                const OptionalJSON& d) override {
        record(EventsOperation::willDisappear, {a, c, p, d});
    }
    void deviceDidConnect(const OptionalJSON& d, const OptionalJSON& info) override {
        record(EventsOperation::deviceDidConnect, {d, info});
    }
    void deviceDidDisconnect(const OptionalJSON& d) override {
        record(EventsOperation::deviceDidDisconnect, {d});
    }
    void applicationDidLaunch(const OptionalJSON& p) override {
        record(EventsOperation::applicationDidLaunch, {p});
    }
    void applicationDidTerminate(const OptionalJSON& p) override {
        record(EventsOperation::applicationDidTerminate, {p});
    }

    static std::set<EventsOperation> all() {
        using O = EventsOperation;
        return {O::keyDown,
                O::keyUp,
                O::willAppear,
                O::willDisappear,
                O::deviceDidConnect,
                O::deviceDidDisconnect,
                O::applicationDidLaunch,
                O::applicationDidTerminate};
    }

private:
    void record(EventsOperation operation, std::vector<OptionalJSON> arguments) {
        calls.push_back({operation, std::move(arguments)});
        if (failEveryCall) {
            throw std::runtime_error("the delegate failed");
        }
    }

    std::set<EventsOperation> implemented_;
};
