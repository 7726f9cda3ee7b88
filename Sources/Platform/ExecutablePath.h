#pragma once

#include <optional>
#include <string>

namespace platform {

// The path of the running executable, as text, or absent when the system can't tell it.
std::optional<std::string> executablePath();

}  // namespace platform
