#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The system log. One call writes one entry to syslog and, in the usual form
// "2026-12-22 09:16:02.123 commandtab[pid:tid] message", to standard error.
namespace Log {

void write(std::string_view message);

// Writes `format` with its first "%@" replaced by `description`.
void write(std::string_view format, std::string_view description);

// Descriptions of values for "%@".
std::string describe(const std::optional<std::string>& text);  // "(null)" when absent
std::string describe(std::span<const std::uint8_t> bytes);     // {length = N, bytes = 0x...}

// Sets the program name shown in entries (the default is the executable's file name).
void setProgramName(std::string name);

}  // namespace Log
}  // namespace platform
