#pragma once

#include <string_view>

// Standard error, for diagnostics.
namespace platform::StandardError {

// Writes `text` with one write(2) where the system allows, so that the text of other threads and
// processes on the same descriptor never interleaves with it. Text that can't be written, for
// example because the reader is gone, is dropped: a diagnostic never ends the process.
void write(std::string_view text);

}  // namespace platform::StandardError
