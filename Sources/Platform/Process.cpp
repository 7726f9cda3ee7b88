#include "Platform/Process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Platform/SigpipeGuard.h"

namespace platform::Process {

void exit(int status) {
    // What was written so far still reaches its reader, if there still is one; then nothing else
    // runs, neither exit handlers nor static destructors, so no other thread can change the status.
    {
        const SigpipeGuard outputGuard(STDOUT_FILENO);
        const SigpipeGuard errorGuard(STDERR_FILENO);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    std::_Exit(status);
}

}  // namespace platform::Process
