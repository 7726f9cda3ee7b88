#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the host application's command line gives the plugin, read as the platform reads text.
struct CommandLine {
    std::int32_t port = 0;
    std::optional<std::string> pluginUUID;
    std::optional<std::string> registerEvent;
    std::optional<std::string> info;

    static constexpr int expectedArgumentCount = 9;  // the program's name and four pairs

    // Reads the four name/value pairs at their fixed positions; a later pair overrides an earlier
    // one of the same name. `argv` must hold expectedArgumentCount arguments.
    static CommandLine read(const char* const argv[]);

    // The message that rejects this command line, or nothing when it is good.
    std::optional<std::string> rejection() const;
    static std::string rejectionForArgumentCount(int argc);
};

// An argument as text: absent when it is not valid UTF-8.
std::optional<std::string> textOfArgument(const char* argument);

// The signed decimal integer at the start of a text after white space, with the rest ignored;
// 0 without one, and clamped to the 32-bit range. Never throws.
std::int32_t integerValue(std::string_view text);
