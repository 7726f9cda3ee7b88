/*
 * A test double for the event protocol: each event override packs its arguments into a list and
 * passes it, with the matching operation, to one recording helper, which appends to a public log
 * in call order. What the delegate claims to implement is fixed at construction and kept apart
 * from what it records, so a test can see whether its caller asked first. A switch makes event
 * calls throw after they are recorded.
 */
#pragma once

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "Common/ESDEventsProtocol.h"

// A delegate that implements only the operations it is told to, and records every call.
class RecordingDelegate : public ESDEventsProtocol {
public:
    // Arguments keep the order of the override's parameters, so an absent one still takes its
    // place: a key event has four entries and deviceDidDisconnect has one.
    struct Call {
        ESDEventsOperation operation;
        std::vector<OptionalJSON> arguments;
    };

    explicit RecordingDelegate(std::set<ESDEventsOperation> implemented)
        : implemented_(std::move(implemented)) {}

    std::vector<Call> calls;
    // Read on each event call, so a test may switch it between events. It does not affect
    // setConnectionManager.
    bool failEveryCall = false;
    int connectionManagerCalls = 0;

    // Only counted: the pointer is dropped and nothing is added to calls.
    void setConnectionManager(std::shared_ptr<ESDConnectionManager>) override {
        ++connectionManagerCalls;
    }
    // The event overrides do not consult this set. An operation called in spite of a false answer
    // still shows up in calls.
    bool respondsTo(ESDEventsOperation operation) const override {
        return implemented_.count(operation) > 0;
    }

    void keyDownForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                          const OptionalJSON& d) override {
        record(ESDEventsOperation::keyDown, {a, c, p, d});
    }
    void keyUpForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                        const OptionalJSON& d) override {
        record(ESDEventsOperation::keyUp, {a, c, p, d});
    }
    void willAppearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                             const OptionalJSON& d) override {
        record(ESDEventsOperation::willAppear, {a, c, p, d});
    }
    void willDisappearForAction(const OptionalJSON& a, const OptionalJSON& c, const OptionalJSON& p,
                                const OptionalJSON& d) override {
        record(ESDEventsOperation::willDisappear, {a, c, p, d});
    }
    void deviceDidConnect(const OptionalJSON& d, const OptionalJSON& info) override {
        record(ESDEventsOperation::deviceDidConnect, {d, info});
    }
    void deviceDidDisconnect(const OptionalJSON& d) override {
        record(ESDEventsOperation::deviceDidDisconnect, {d});
    }
    void applicationDidLaunch(const OptionalJSON& p) override {
        record(ESDEventsOperation::applicationDidLaunch, {p});
    }
    void applicationDidTerminate(const OptionalJSON& p) override {
        record(ESDEventsOperation::applicationDidTerminate, {p});
    }

    static std::set<ESDEventsOperation> all() {
        using O = ESDEventsOperation;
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
    // The push comes before the throw, so a failing call still leaves its entry and a test can
    // tell a call that failed from one never made.
    void record(ESDEventsOperation operation, std::vector<OptionalJSON> arguments) {
        calls.push_back({operation, std::move(arguments)});
        if (failEveryCall) {
            throw std::runtime_error("the delegate failed");
        }
    }

    std::set<ESDEventsOperation> implemented_;
};
