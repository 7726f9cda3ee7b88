#include "Platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform::Process {

void exit(int status) {
    // What was written so far still reaches its reader; then nothing else runs, neither exit
    // handlers nor static destructors, so no other thread can change the status.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace platform::Process
