#pragma once

#include <signal.h>

namespace platform {

// While one lives, a write by this thread to `descriptor` whose reader is gone fails with EPIPE
// instead of raising SIGPIPE, whose default action would end the process. Signal dispositions are
// left as they are: other threads and the children the process starts see no change.
class SigpipeGuard {
public:
    explicit SigpipeGuard(int descriptor);
    ~SigpipeGuard();

    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t previousMask_;
    bool wasPending_;
};

}  // namespace platform
