#pragma once

#include <functional>
#include <memory>

namespace platform {

class RunLoop;

// A one-shot or repeating timer on a run loop. The run loop keeps a scheduled timer alive; the
// timer keeps its closure until it has fired for the last time or has been invalidated, then drops
// it, so whatever the closure owns is released.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Schedules a timer on the current thread's run loop; the closure runs on that loop no earlier
    // than `interval` seconds from now (and every `interval` seconds after that if it repeats).
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // A timer that has not fired never fires afterwards; no effect on a timer that has fired.
    void invalidate();
    bool isValid() const;
    double timeInterval() const { return interval_; }

    struct Impl;

private:
    Timer(RunLoop& loop, double interval, bool repeats, Block block);
    void arm();
    void fire();

    double interval_;
    bool repeats_;
    bool valid_ = true;
    Block block_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
