/*
 * Checks when timers fire, how often, and when they let go of their closures. The tests schedule
 * timers and then run the loop themselves: runMainLoopUntil waits for what must happen, and
 * runMainLoopFor leaves time for what must not. The ownership tests keep only weak pointers, so
 * that an expired pointer shows what the timer has released.
 */
#include "Platform/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "MainLoop.h"
#include "Platform/RunLoop.h"

namespace {

using platform::Date;
using platform::RunLoop;
using platform::RunLoopMode;
using platform::Timer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using devhost::runMainLoopFor;
using devhost::runMainLoopUntil;

// Something whose timer's closure owns it: the shape of the plugin and its release timer.
struct Owner {
    // Completes a cycle of owner, timer and closure, which lasts until the timer drops its
    // closure.
    std::shared_ptr<Timer> timer;
    int firings = 0;
};

TEST(Timer, FiresOnceWithItselfNoEarlierThanItsInterval) {
    // Taken before the timer is scheduled, so the measured wait can't come out shorter than the
    // real one.
    const auto scheduled = Clock::now();
    std::vector<Clock::time_point> firings;
    Timer* firedTimer = nullptr;
    auto timer = Timer::scheduledTimer(0.05, false, [&](Timer& fired) {
        firings.push_back(Clock::now());
        firedTimer = &fired;
    });
    ASSERT_TRUE(timer->isValid());

    ASSERT_TRUE(runMainLoopUntil([&] { return !firings.empty(); }));
    // Three intervals long, so a timer that wrongly repeated would be seen.
    runMainLoopFor(150ms);

    ASSERT_EQ(firings.size(), 1u);
    EXPECT_GE(firings[0] - scheduled, 50ms);
    EXPECT_EQ(firedTimer, timer.get());
    EXPECT_FALSE(timer->isValid());
    timer->invalidate();  // no effect on a timer that has fired
}

TEST(Timer, InvalidatedBeforeFiringNeverFires) {
    int firings = 0;
    auto timer = Timer::scheduledTimer(0.02, false, [&](Timer&) { ++firings; });
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());

    runMainLoopFor(100ms);
    EXPECT_EQ(firings, 0);
}

// Both deadlines pass before the loop runs, so both completions are queued together, and the one
// that runs second finds its timer invalidated by the first: cancelling the wait can't stop it.
TEST(Timer, InvalidatedWhileItsCompletionIsQueuedNeverFires) {
    int firings = 0;
    std::shared_ptr<Timer> first;
    std::shared_ptr<Timer> second;
    // The closure refers to the variable second, which is still empty here. It is set before the
    // loop runs and so before the closure can.
    first = Timer::scheduledTimer(0.01, false, [&](Timer&) {
        ++firings;
        second->invalidate();
    });
    second = Timer::scheduledTimer(0.01, false, [&](Timer&) {
        ++firings;
        first->invalidate();
    });
    // Blocks the thread without running the loop, so that both deadlines pass unhandled.
    std::this_thread::sleep_for(30ms);

    ASSERT_TRUE(runMainLoopUntil([&] { return firings > 0; }));
    runMainLoopFor(50ms);
    EXPECT_EQ(firings, 1);
}

TEST(Timer, DropsItsClosureOnceFired) {
    std::weak_ptr<Owner> owner;
    std::weak_ptr<Timer> timer;
    {
        auto strongOwner = std::make_shared<Owner>();
        strongOwner->timer =
            Timer::scheduledTimer(0.01, false, [strongOwner](Timer&) { ++strongOwner->firings; });
        owner = strongOwner;
        // At the end of this block the test holds no strong pointer, so only the scheduled timer
        // keeps the owner alive.
        timer = strongOwner->timer;
    }
    ASSERT_FALSE(owner.expired()) << "a scheduled timer keeps its closure";

    // Dropping the closure destroys the owner, and with it the owner's pointer to the timer.
    EXPECT_TRUE(runMainLoopUntil([&] { return owner.expired(); }));
    EXPECT_TRUE(timer.expired());
}

TEST(Timer, DropsItsClosureWhenInvalidated) {
    std::weak_ptr<Owner> owner;
    std::weak_ptr<Timer> timer;
    {
        auto strongOwner = std::make_shared<Owner>();
        strongOwner->timer =
            Timer::scheduledTimer(0.05, false, [strongOwner](Timer&) { ++strongOwner->firings; });
        owner = strongOwner;
        timer = strongOwner->timer;
    }
    // The temporary pointer from lock() keeps the timer alive to the end of the statement,
    // although invalidate() destroys the owner and its pointer to the timer.
    timer.lock()->invalidate();
    EXPECT_TRUE(owner.expired()) << "the closure goes at once";

    // The run loop lets the timer go once the cancelled wait has been delivered.
    EXPECT_TRUE(runMainLoopUntil([&] { return timer.expired(); }));
}

TEST(Timer, RepeatingTimerFiresOnScheduleUntilInvalidated) {
    constexpr auto interval = 20ms;
    const auto scheduled = Clock::now();
    std::vector<Clock::time_point> firings;
    std::weak_ptr<Owner> owner;
    {
        auto strongOwner = std::make_shared<Owner>();
        // The owner is captured by value to form the cycle, the test's own variables by reference.
        strongOwner->timer = Timer::scheduledTimer(0.02, true, [&, strongOwner](Timer& timer) {
            firings.push_back(Clock::now());
            EXPECT_TRUE(timer.isValid());
            if (firings.size() == 3) {
                timer.invalidate();  // from inside its own closure
            }
        });
        owner = strongOwner;
    }

    ASSERT_TRUE(runMainLoopUntil([&] { return firings.size() == 3; }));
    runMainLoopFor(100ms);

    ASSERT_EQ(firings.size(), 3u);
    for (std::size_t i = 0; i < firings.size(); ++i) {
        // Counted from the scheduling, the third firing may not come before 60 ms. There is no
        // upper bound, so a slow machine does not fail the test.
        EXPECT_GE(firings[i] - scheduled, interval * static_cast<int>(i + 1)) << "firing " << i;
    }
    EXPECT_TRUE(owner.expired());
}

}  // namespace
