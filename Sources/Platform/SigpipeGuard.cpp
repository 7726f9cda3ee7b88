#include "Platform/SigpipeGuard.h"

#include <fcntl.h>
#include <pthread.h>

namespace platform {
namespace {

sigset_t onlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

// A failed write raises its SIGPIPE at the writing thread (as POSIX says and Linux does); blocked
// here, it stays pending until sigwait takes it, before the old mask could let it through. A
// SIGPIPE that was pending already is not ours and is left alone.
SigpipeGuard::SigpipeGuard(int descriptor) {
#ifdef __APPLE__
    // macOS raises the SIGPIPE of a pipe at the process, where any thread that does not block it
    // would take it; the descriptor is told to raise none.
    fcntl(descriptor, F_SETNOSIGPIPE, 1);
#else
    (void)descriptor;
#endif
    const sigset_t sigpipe = onlySigpipe();
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previousMask_);
    wasPending_ = sigpipePending();
}

SigpipeGuard::~SigpipeGuard() {
    if (!wasPending_ && sigpipePending()) {
        const sigset_t sigpipe = onlySigpipe();
        int taken = 0;
        sigwait(&sigpipe, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace platform
