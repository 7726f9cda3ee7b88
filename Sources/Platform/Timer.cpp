#include "Platform/Timer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <utility>

#include "Platform/RunLoop.h"
#include "Platform/RunLoopContext.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The platform treats an interval that is not positive as the shortest one it has, 0.1 ms; a huge
// one is bounded so that the conversion to clock ticks can't overflow.
Clock::duration clockInterval(double seconds) {
    constexpr double shortest = 0.0001;
    constexpr double longest = 1e9;  // about 31 years
    if (!(seconds >= shortest)) {    // also catches NaN
        seconds = shortest;
    } else if (seconds > longest) {
        seconds = longest;
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

struct Timer::Impl {
    Impl(boost::asio::io_context& context, Clock::duration step) : timer(context), step(step) {}

    boost::asio::steady_timer timer;
    Clock::duration step;
};

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    std::shared_ptr<Timer> timer(
        new Timer(RunLoop::current(), interval, repeats, std::move(block)));
    timer->impl_->timer.expires_after(timer->impl_->step);
    timer->arm();
    return timer;
}

Timer::Timer(RunLoop& loop, double interval, bool repeats, Block block)
    : interval_(interval),
      repeats_(repeats),
      block_(std::move(block)),
      impl_(std::make_unique<Impl>(ioContext(loop), clockInterval(interval))) {}

Timer::~Timer() = default;

void Timer::arm() {
    // The handler's reference keeps the timer alive while it is scheduled.
    impl_->timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error) {
            self->fire();
        }
    });
}

void Timer::fire() {
    // A completion queued before invalidate() still arrives here with success.
    if (!valid_) {
        return;
    }
    // The closure is moved out while it runs, so that it may invalidate its own timer.
    Block block = std::move(block_);
    block_ = nullptr;
    block(*this);
    if (!repeats_) {
        // Fired for the last time: the closure, and whatever it owns, goes when this returns.
        valid_ = false;
        return;
    }
    if (!valid_) {
        return;
    }
    block_ = std::move(block);
    // Like the platform's timers, the next firing keeps to the schedule; firings missed while the
    // loop was busy are skipped rather than delivered in a burst.
    auto& timer = impl_->timer;
    auto next = timer.expiry() + impl_->step;
    const auto now = Clock::now();
    if (next <= now) {
        next += impl_->step * ((now - next) / impl_->step + 1);
    }
    timer.expires_at(next);
    arm();
}

void Timer::invalidate() {
    if (!valid_) {
        return;
    }
    valid_ = false;
    impl_->timer.cancel();
    // Dropped last: what the closure owns may own this timer.
    Block released = std::move(block_);
    block_ = nullptr;
}

bool Timer::isValid() const {
    return valid_;
}

}  // namespace platform
