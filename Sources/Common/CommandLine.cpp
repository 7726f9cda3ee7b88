/*
 * Turns the raw argument array into a CommandLine and explains why one can't be used. Each
 * argument first passes a strict UTF-8 check, and the port's text is then read as a number.
 * Reading reports no problem itself: an unusable value stays absent or zero, and rejection() turns
 * that into a message afterwards. The caller has to compare argc with expectedArgumentCount before
 * read(), which indexes argv without a length.
 */
#include "CommandLine.h"

#include <cstddef>
#include <limits>

#include <utf8proc.h>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t codePoint = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &codePoint);
        // A negative length is utf8proc's error code for a malformed sequence. Stopping on zero as
        // well guarantees that the loop advances.
        if (length <= 0) {
            return false;
        }
        bytes += length;
        remaining -= length;
    }
    return true;
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::string> textOfArgument(const char* argument) {
    if (!argument) {
        return std::nullopt;
    }
    std::string_view text(argument);
    if (!isValidUTF8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::int32_t integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the limit of the sign, stopping there, so nothing can overflow.
    constexpr std::int64_t maximum = std::numeric_limits<std::int32_t>::max();
    // The negative side reaches one further: "-2147483648" is kept as it is, while "2147483648"
    // becomes 2147483647.
    const std::int64_t limit = negative ? maximum + 1 : maximum;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude >= limit) {
            magnitude = limit;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

CommandLine CommandLine::read(const char* const argv[]) {
    CommandLine commandLine;
    // Names sit at 1, 3, 5 and 7, each with its value right after it, so the last index read is 8.
    for (int pair = 1; pair < expectedArgumentCount; pair += 2) {
        const auto name = textOfArgument(argv[pair]);
        auto value = textOfArgument(argv[pair + 1]);
        if (!name) {
            continue;
        }
        if (*name == "-port") {
            // An unreadable value sets the port back to 0, even after an earlier good pair.
            commandLine.port = value ? integerValue(*value) : 0;
        } else if (*name == "-pluginUUID") {
            commandLine.pluginUUID = std::move(value);
        } else if (*name == "-registerEvent") {
            commandLine.registerEvent = std::move(value);
        } else if (*name == "-info") {
            commandLine.info = std::move(value);
        }
    }
    return commandLine;
}

std::optional<std::string> CommandLine::rejection() const {
    // Zero covers a missing pair, an unreadable value and a text without leading digits alike.
    if (port == 0) {
        return "Invalid port number";
    }
    if (!pluginUUID || pluginUUID->empty()) {
        return "Invalid plugin UUID";
    }
    if (!registerEvent || registerEvent->empty()) {
        return "Invalid registerEvent";
    }
    return std::nullopt;
}

std::string CommandLine::rejectionForArgumentCount(int argc) {
    return "Invalid number of parameters " + std::to_string(argc) + " instead of " +
           std::to_string(expectedArgumentCount);
}
