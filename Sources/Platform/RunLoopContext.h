#pragma once

// For the platform layer only: the Asio context behind a run loop.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "RunLoop.h"

namespace platform {

struct RunLoop::Impl {
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(context);
};

inline boost::asio::io_context& ioContext(RunLoop& loop) {
    return loop.impl().context;
}

}  // namespace platform
