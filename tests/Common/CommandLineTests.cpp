/*
 * Pins down how the plugin's arguments become a port, a plugin UUID, a register event and an info
 * text. Tables cover the two conversions, integerValue() for numbers and textOfArgument() for
 * UTF-8 text; the later tests read a whole argv with CommandLine::read() and then ask rejection()
 * for the first value that won't do. Reading reports no error itself: a missing value stays
 * absent, or 0 for the port, until rejection() names it.
 */
#include "Common/CommandLine.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// White space is skipped, then one sign and the digits right after it count, up to the first other
// character: "12abc" gives 12, but " - 5" gives 0 because a space follows the sign. Numbers out of
// range stop at the nearest limit instead of wrapping.
TEST(IntegerValue, ReadsTheLeadingSignedIntegerLikeThePlatform) {
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"28196", 28196},
        {"12abc", 12},
        {"  \t42", 42},
        {"+7", 7},
        {"-5", -5},
        {"70000", 70000},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0", 0},
        {"00012", 12},
        {" - 5", 0},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", std::numeric_limits<std::int32_t>::max()},
        {"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-99999999999999999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerValue(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextOfArgument, InvalidUTF8IsAbsent) {
    const struct {
        const char* argument;
        bool valid;
    } cases[] = {
        {"-port", true},
        {"", true},
        {"caf\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},  // U+1F600
        {"\xff", false},
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // a lone continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOfArgument(c.argument).has_value(), c.valid) << c.argument;
    }
    // A null pointer is absent too, unlike "", which is present and empty.
    EXPECT_EQ(textOfArgument(nullptr), std::nullopt);
}

TEST(CommandLine, ReadsPairsInAnyOrderAndTheLaterOfARepeatedName) {
    const char* const argv[] = {"commandtab", "-info", "{}",          "-pluginUUID", "first",
                                "-port",      "28196", "-pluginUUID", "second"};
    const auto commandLine = CommandLine::read(argv);
    EXPECT_EQ(commandLine.port, 28196);
    EXPECT_EQ(commandLine.pluginUUID, "second");
    EXPECT_EQ(commandLine.registerEvent, std::nullopt);
    EXPECT_EQ(commandLine.info, "{}");
    EXPECT_EQ(commandLine.rejection(), "Invalid registerEvent");
}

// Names and values alternate after the program name, so the "-port" that follows "-info" is its
// value. Names are compared case-sensitively: "-PORT" sets nothing and the port stays 0.
TEST(CommandLine, ANameInAValuePositionIsAValue) {
    const char* const argv[] = {
        "commandtab", "-info", "-port", "-pluginUUID", "x", "-PORT", "1", "-registerEvent", "r"};
    const auto commandLine = CommandLine::read(argv);
    EXPECT_EQ(commandLine.info, "-port");
    EXPECT_EQ(commandLine.port, 0);
    EXPECT_EQ(commandLine.rejection(), "Invalid port number");
}

TEST(CommandLine, RejectsTheFirstFailingValueOnly) {
    CommandLine commandLine;
    EXPECT_EQ(commandLine.rejection(), "Invalid port number");
    // A negative port passes this check, so the complaint moves on to the UUID.
    commandLine.port = -5;
    EXPECT_EQ(commandLine.rejection(), "Invalid plugin UUID");
    commandLine.pluginUUID = "";
    EXPECT_EQ(commandLine.rejection(), "Invalid plugin UUID");
    commandLine.pluginUUID = "uuid";
    commandLine.registerEvent = "";
    EXPECT_EQ(commandLine.rejection(), "Invalid registerEvent");
    commandLine.registerEvent = "registerPlugin";
    // The info is still absent here: it isn't needed for acceptance.
    EXPECT_EQ(commandLine.rejection(), std::nullopt);
    // Nine is the program name and four pairs of name and value.
    EXPECT_EQ(CommandLine::rejectionForArgumentCount(1),
              "Invalid number of parameters 1 instead of 9");
}

}  // namespace
