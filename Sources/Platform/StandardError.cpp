/*
 * Loops over write(2) until the text is used up or an error other than EINTR drops the rest, with
 * SIGPIPE held off throughout.
 */
#include "Platform/StandardError.h"

#include <unistd.h>

#include <cerrno>

#include "Platform/SigpipeGuard.h"

namespace platform::StandardError {

void write(std::string_view text) {
    const SigpipeGuard guard(STDERR_FILENO);
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            // No byte was taken, so the same text is tried again.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Cut short: the rest follows.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace platform::StandardError
