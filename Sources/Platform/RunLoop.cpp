#include "Platform/RunLoop.h"

#include <boost/asio/post.hpp>

#include "Platform/RunLoopContext.h"

namespace platform {

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: handlers queued by other threads may still reach it while the process ends.
    static RunLoop* const loop = new RunLoop();
    return *loop;
}

RunLoop& RunLoop::current() {
    return main();
}

void RunLoop::post(std::function<void()> closure) {
    boost::asio::post(impl_->context, std::move(closure));
}

bool RunLoop::runMode(RunLoopMode /*mode*/, Date limit) {
    auto& context = impl_->context;
    if (context.stopped()) {
        return false;
    }
    // run_one() rather than run_one_until(max): Asio slices a long timed wait into one-second
    // waits, which would wake an idle process every second.
    if (limit.isDistantFuture()) {
        context.run_one();
    } else {
        context.run_one_until(limit.time);
    }
    return !context.stopped();
}

void RunLoop::stop() {
    impl_->context.stop();
}

}  // namespace platform
