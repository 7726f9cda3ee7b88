/*
 * Checks how JSON text is read, written and searched for members. Reading runs a table of texts:
 * an accepted text must equal what JSONValue::parse makes of it, and a refused one must give an
 * empty optional. The nested texts are built from JSON::maximumDepth, so they stay on their side
 * of the limit if it changes. The writing tests mostly compare text through writeText, and the
 * member tests tell an absent member from one that is null.
 */
#include "Platform/JSON.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace JSON = platform::JSON;
using platform::JSONValue;
using platform::JSONWritingOptions;
using platform::OptionalJSON;

// Arrays nested `depth` deep: [[[]]] for 3.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Objects nested `depth` deep: {"a":{"a":{}}} for 3.
std::string nestedObjects(int depth) {
    // The loop opens depth - 1 objects and the innermost one is the literal {}, so a depth of 1
    // gives {} alone. The depth must be at least 1, because depth - 1 is also the length of the
    // closing braces.
    std::string text;
    for (int i = 1; i < depth; ++i) {
        text += R"({"a":)";
    }
    return text + "{}" + std::string(depth - 1, '}');
}

struct ReadCase {
    // Ends the test's name through the lambda after the table, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    // A std::string rather than a C string, since some cases hold NUL bytes.
    std::string text;
    bool accepted;
};

class JSONReadCases : public testing::TestWithParam<ReadCase> {};

TEST_P(JSONReadCases, AcceptsOnlyWellFormedObjectsAndArraysWithinTheDepthLimit) {
    const auto& [name, text, accepted] = GetParam();
    const OptionalJSON document = JSON::read(text);
    // Stops the test on a mismatch, so the optional is dereferenced below only when it holds a
    // value.
    ASSERT_EQ(document.has_value(), accepted);
    if (accepted) {
        EXPECT_EQ(*document, JSONValue::parse(text));
    }
}

const std::string deepest = nested(JSON::maximumDepth);
const std::string tooDeep = nested(JSON::maximumDepth + 1);
// Ten brackets past the limit, so that inside a string they show whether brackets there are
// counted as nesting.
const std::string deepBrackets(JSON::maximumDepth + 10, '[');

// The cases with NUL bytes give their length, since a C string would end at the NUL and leave the
// valid text {}. In EscapedQuoteStaysInString the escaped quote does not end the string, so the
// brackets after it are text. In EscapedBackslashEndsString the two backslashes form one escape
// and the next quote ends the string, so the brackets after it do nest.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONReadCases,
    testing::Values(
        ReadCase{"Object", R"({"event":"keyDown","context":null,"n":[1,2.5,true]})", true},
        ReadCase{"Array", "[1,\"two\",{}]", true}, ReadCase{"EmptyObject", "{}", true},
        ReadCase{"EmptyArray", "[]", true},
        ReadCase{"SurroundingWhiteSpace", " \n\t{\"a\":1}\r\n ", true},
        ReadCase{"NonAsciiText", "[\"caf\xc3\xa9 \\u00e9 \\ud83d\\ude00\"]", true},
        ReadCase{"TopLevelString", R"("keyDown")", false}, ReadCase{"TopLevelNumber", "42", false},
        ReadCase{"TopLevelBoolean", "true", false}, ReadCase{"TopLevelNull", "null", false},
        ReadCase{"Empty", "", false}, ReadCase{"WhiteSpaceOnly", "  \n", false},
        ReadCase{"MissingValue", R"({"a":})", false}, ReadCase{"Unterminated", R"({"a":1)", false},
        ReadCase{"ExtraClosing", "[1]]", false}, ReadCase{"ClosingFirst", "]", false},
        ReadCase{"TrailingText", R"({"a":1} x)", false}, ReadCase{"TwoDocuments", "{}{}", false},
        ReadCase{"SingleQuotes", "{'a':1}", false}, ReadCase{"Comment", "[1 /* one */]", false},
        ReadCase{"TrailingNul", std::string("{}\0", 3), false},
        ReadCase{"NulInString", std::string("[\"a\0b\"]", 7), false},
        ReadCase{"InvalidUtf8", "[\"\xff\"]", false},
        ReadCase{"OverlongUtf8", "[\"\xc0\xaf\"]", false},
        ReadCase{"TruncatedUtf8", "[\"\xe2\x82\"]", false},
        ReadCase{"LoneSurrogateEscape", R"(["\ud800"])", false},
        ReadCase{"DeepestAllowed", deepest, true},
        ReadCase{"DeepestAllowedObjects", nestedObjects(JSON::maximumDepth), true},
        ReadCase{"OneTooDeep", tooDeep, false},
        ReadCase{"OneTooDeepObjects", nestedObjects(JSON::maximumDepth + 1), false},
        ReadCase{"UnclosedTooDeep", deepBrackets, false},
        ReadCase{"BracketsInStringsDontNest", "[\"" + deepBrackets + "\"]", true},
        ReadCase{"EscapedQuoteStaysInString", "[\"\\\"" + deepBrackets + "\"]", true},
        ReadCase{"EscapedBackslashEndsString", "[\"\\\\\"," + tooDeep + "]", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(JSONRead, ReadsBytesAsItReadsText) {
    const std::string text = R"({"event":"keyUp"})";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(JSON::read(bytes), JSON::read(text));
    EXPECT_EQ(JSON::read(std::vector<std::uint8_t>{}), std::nullopt);
}

TEST(JSONRead, RefusesVeryDeepNestingWithoutExhaustingTheStack) {
    // A reader that recursed once per level would need a million stack frames here, so the depth
    // has to be refused before such a descent.
    EXPECT_EQ(JSON::read(nested(1'000'000)), std::nullopt);
    EXPECT_EQ(JSON::read(std::string(1'000'000, '{')), std::nullopt);
}

TEST(JSONRead, ReadsHugeFlatArrays) {
    // A million elements at a depth of one: the limit is on nesting, not on size.
    std::string text = "[0";
    for (int i = 1; i < 1'000'000; ++i) {
        text += ",0";
    }
    text += ']';
    const auto document = JSON::read(text);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->size(), 1'000'000u);
}

std::optional<std::string> writeText(const JSONValue& value, JSONWritingOptions options) {
    const auto bytes = JSON::write(value, options);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

TEST(JSONWrite, CompactHasNoWhiteSpaceBetweenTokens) {
    const auto value = JSONValue::parse(R"({"b": null, "a": [1, "caf\u00e9"], "c": {}})");
    EXPECT_EQ(writeText(value, JSONWritingOptions::Compact),
              "{\"a\":[1,\"caf\xc3\xa9\"],\"b\":null,\"c\":{}}");
}

TEST(JSONWrite, PrettyPrintedIndentsByTwo) {
    const auto value = JSONValue::parse(R"({"b": null, "a": [1, "x"]})");
    EXPECT_EQ(writeText(value, JSONWritingOptions::PrettyPrinted),
              "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": null\n}");
}

TEST(JSONWrite, NullIsWrittenAsNull) {
    // Writing takes a null at the top level, although reading refuses the text "null".
    EXPECT_EQ(writeText(JSONValue(nullptr), JSONWritingOptions::Compact), "null");
    EXPECT_EQ(writeText(JSONValue::array({nullptr}), JSONWritingOptions::Compact), "[null]");
}

TEST(JSONWrite, InvalidUtf8GivesNothing) {
    // The byte ff occurs nowhere in UTF-8, and c3 opens a two-byte sequence that its key leaves
    // unfinished.
    const JSONValue badValue = {{"title", "\xff"}};
    const JSONValue badKey = {{"\xc3", 1}};
    for (const auto options : {JSONWritingOptions::Compact, JSONWritingOptions::PrettyPrinted}) {
        EXPECT_EQ(JSON::write(badValue, options), std::nullopt);
        EXPECT_EQ(JSON::write(badKey, options), std::nullopt);
    }
}

TEST(JSONMember, FindsAMemberOfAnObjectOrNothing) {
    const auto document = JSONValue::parse(R"({"event": "keyDown", "context": null})");
    EXPECT_EQ(JSON::member(document, "event"), OptionalJSON(JSONValue("keyDown")));
    EXPECT_EQ(JSON::member(document, "context"), OptionalJSON(JSONValue(nullptr)))
        << "a null member is present";
    EXPECT_EQ(JSON::member(document, "device"), std::nullopt);
    EXPECT_EQ(JSON::member(document, "Event"), std::nullopt);
}

TEST(JSONMember, ThrowsOnValuesWithoutMembers) {
    // The second text is an array whose element has the member: the lookup does not reach into
    // elements.
    for (const auto* text :
         {"[]", R"([{"event":"keyDown"}])", R"("event")", "1", "false", "null"}) {
        const auto value = JSONValue::parse(text);
        EXPECT_ANY_THROW(JSON::member(value, "event")) << text;
    }
}

TEST(JSONMember, TakesAMemberOutOfAnObjectOrThrowsLikeALookup) {
    auto document = JSONValue::parse(R"({"payload": {"settings": [1, 2]}, "context": null})");
    EXPECT_EQ(JSON::takeMember(document, "payload"),
              OptionalJSON(JSONValue::parse(R"({"settings": [1, 2]})")));
    EXPECT_EQ(JSON::takeMember(document, "context"), OptionalJSON(JSONValue(nullptr)));
    EXPECT_EQ(JSON::takeMember(document, "device"), std::nullopt);
    // Taking a member leaves its key behind with a null value, and asking for the missing "device"
    // has added no key.
    EXPECT_EQ(document, JSONValue::parse(R"({"payload": null, "context": null})"));

    for (const auto* text : {"[]", R"("event")", "1", "null"}) {
        auto value = JSONValue::parse(text);
        EXPECT_ANY_THROW(JSON::takeMember(value, "event")) << text;
        EXPECT_EQ(value, JSONValue::parse(text)) << "left as it was";
    }
}

TEST(JSONEqualsName, ComparesStringsExactly) {
    EXPECT_TRUE(JSON::equalsName(JSONValue("keyDown"), "keyDown"));
    EXPECT_FALSE(JSON::equalsName(JSONValue("keydown"), "keyDown"));
    EXPECT_FALSE(JSON::equalsName(JSONValue("keyDown "), "keyDown"));
    EXPECT_FALSE(JSON::equalsName(JSONValue(""), "keyDown"));
    // An absent value is merely unequal, while a null that is present throws, as the next test
    // shows.
    EXPECT_FALSE(JSON::equalsName(std::nullopt, "keyDown"));
}

TEST(JSONEqualsName, ThrowsOnPresentValuesThatAreNotStrings) {
    for (const auto* text : {"1", "0", "true", "null", "{}", R"(["keyDown"])"}) {
        const OptionalJSON value = JSONValue::parse(text);
        EXPECT_ANY_THROW(JSON::equalsName(value, "keyDown")) << text;
    }
}

}  // namespace
