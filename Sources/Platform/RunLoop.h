#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A point in time on the steady clock; distantFuture() stands for "no limit".
struct Date {
    std::chrono::steady_clock::time_point time;

    static Date now() { return {std::chrono::steady_clock::now()}; }
    static Date distantFuture() { return {std::chrono::steady_clock::time_point::max()}; }
    static Date fromNow(std::chrono::steady_clock::duration interval) {
        return {now().time + interval};
    }
    bool isDistantFuture() const { return time == std::chrono::steady_clock::time_point::max(); }
};

enum class RunLoopMode { Default };

// The main thread's loop. Everything the plugin does happens in handlers that run here, one at a
// time. post() may be called from any thread: it is the main queue.
class RunLoop {
public:
    static RunLoop& main();
    // The loop of the calling thread. Only the main thread has one in this system.
    static RunLoop& current();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // Thread-safe: queues the closure to run on this loop's thread, after what is already queued.
    void post(std::function<void()> closure);

    // Waits for and runs one handler, or gives up at the limit. Reports whether the loop ran, that
    // is whether it can still run at all; a loop is never out of work, so only a stopped loop
    // reports false.
    bool runMode(RunLoopMode mode, Date limit);

    // Stops the loop: runMode reports false from then on. For tests and tools.
    void stop();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
