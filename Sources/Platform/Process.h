#pragma once

namespace platform::Process {

// Ends the process at once with `status`, after flushing standard output and standard error (what
// a reader that is gone can't take is dropped). No destructor or exit handler runs, so no other
// thread can change the outcome.
[[noreturn]] void exit(int status);

}  // namespace platform::Process
