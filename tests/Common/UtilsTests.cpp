#include "Common/utils.h"

#include <cstdint>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace {

using platform::JSONValue;
using platform::OptionalJSON;

struct RawValueCase {
    std::int32_t raw;
    std::optional<SDKTarget> target;
    std::optional<SDKDeviceType> deviceType;
};

TEST(ProtocolEnumerations, AcceptOnlyTheRawValuesOfTheirCases) {
    const RawValueCase cases[] = {
        {INT32_MIN, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt},
        {0, SDKTarget::HardwareAndSoftware, SDKDeviceType::KeyDevice},
        {1, SDKTarget::HardwareOnly, SDKDeviceType::KeyDeviceMini},
        {2, SDKTarget::SoftwareOnly, SDKDeviceType::KeyDeviceXL},
        {3, std::nullopt, SDKDeviceType::KeyDeviceMobile},
        {4, std::nullopt, std::nullopt},
        {INT32_MAX, std::nullopt, std::nullopt},
    };
    for (const RawValueCase& c : cases) {
        EXPECT_EQ(SDKTargetFromRawValue(c.raw), c.target) << c.raw;
        EXPECT_EQ(SDKDeviceTypeFromRawValue(c.raw), c.deviceType) << c.raw;
    }
}

TEST(ProtocolEnumerations, EveryCaseRoundTripsThroughItsRawValue) {
    for (SDKTarget target :
         {SDKTarget::HardwareAndSoftware, SDKTarget::HardwareOnly, SDKTarget::SoftwareOnly}) {
        EXPECT_EQ(SDKTargetFromRawValue(rawValue(target)), target);
    }
    for (SDKDeviceType type : {SDKDeviceType::KeyDevice, SDKDeviceType::KeyDeviceMini,
                               SDKDeviceType::KeyDeviceXL, SDKDeviceType::KeyDeviceMobile}) {
        EXPECT_EQ(SDKDeviceTypeFromRawValue(rawValue(type)), type);
    }
}

TEST(ProtocolEnumerations, EqualValuesHashAlikeAndServeAsSetKeys) {
    const SDKTarget hardwareOnly = *SDKTargetFromRawValue(1);
    EXPECT_EQ(hardwareOnly, SDKTarget::HardwareOnly);
    EXPECT_NE(SDKTarget::HardwareOnly, SDKTarget::SoftwareOnly);
    EXPECT_EQ(hashValue(hardwareOnly), hashValue(SDKTarget::HardwareOnly));
    EXPECT_EQ(std::hash<SDKTarget>{}(hardwareOnly), hashValue(SDKTarget::HardwareOnly));
    EXPECT_EQ(hashValue(SDKDeviceType::KeyDeviceXL), hashValue(*SDKDeviceTypeFromRawValue(2)));

    std::unordered_set<SDKTarget> targets = {SDKTarget::HardwareOnly, SDKTarget::SoftwareOnly};
    targets.insert(hardwareOnly);
    EXPECT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets.count(SDKTarget::HardwareAndSoftware), 0u);

    const std::unordered_set<SDKDeviceType> types = {
        SDKDeviceType::KeyDevice, SDKDeviceType::KeyDeviceMini, SDKDeviceType::KeyDeviceXL,
        SDKDeviceType::KeyDeviceMobile, SDKDeviceType::KeyDevice};
    EXPECT_EQ(types.size(), 4u);
}

// The order of first and second matters: several pairs appear in both orders, to show that the
// comparison is symmetric across kinds of value.
struct ContextCase {
    const char* name;
    ContextValue first;
    ContextValue second;
    bool equal;
};

TEST(IsEqualContext, IsTrueOnlyForCanonicallyEquivalentTexts) {
    // A context views the value it wraps, so every value below outlives the table.
    const std::string ourAbc = "abc";
    const JSONValue jsonAbc = "abc";
    // The letter e followed by the combining acute accent U+0301: three bytes that are canonically
    // equivalent to the two-byte U+00E9.
    const JSONValue jsonDecomposedEAcute = "e\xCC\x81";
    const std::string ourInvalid = "\xFF\xFE";
    const OptionalJSON absent;
    // A present optional that holds JSON null, as opposed to the absent one above, which holds no
    // value at all.
    const OptionalJSON null = JSONValue(nullptr);
    const OptionalJSON presentText = jsonAbc;
    const JSONValue five = 5;
    const JSONValue fiveText = "5";
    const JSONValue object = {{"context", "abc"}};
    const JSONValue array = JSONValue::array({"abc"});
    // The explicit lengths keep the NUL and what follows it; built from the pointer alone, each
    // string would end after "a". Here the four bytes are a, NUL and the two bytes of U+00E9.
    const std::string withNul("a\0\xC3\xA9", 4);
    const std::string decomposedWithNul("a\0e\xCC\x81", 5);
    const std::string differentAfterNul("a\0b", 3);

    // Three rules meet here. Anything that is not text is unequal even to itself, as with two
    // absents or two equal numbers. Valid texts compare by canonical equivalence, so the Kelvin
    // sign matches K, while the fi ligature and fullwidth A, which have only compatibility
    // mappings, do not match. A text with invalid UTF-8 matches only the same bytes: a trailing FF
    // makes the two forms of e acute differ.
    const ContextCase cases[] = {
        {"same characters", "abc", ourAbc, true},
        {"case differs", "abc", "ABC", false},
        {"two empty texts", "", std::string_view(), true},
        {"empty text and absent", "", absent, false},
        {"absent and empty text", absent, "", false},
        {"trailing blank", "abc", "abc ", false},
        {"leading blank", " abc", "abc", false},
        {"JSON string and our string", jsonAbc, ourAbc, true},
        {"present optional JSON string", presentText, "abc", true},
        {"two absents", absent, absent, false},
        {"two equal numbers", five, five, false},
        {"number and the text of its digits", five, fiveText, false},
        {"text of digits and the number", fiveText, five, false},
        {"two nulls", null, null, false},
        {"null and the text null", null, "null", false},
        {"two equal objects", object, object, false},
        {"two equal arrays", array, array, false},
        {"null pointer", static_cast<const char*>(nullptr), "", false},
        {"composed and decomposed e acute", "\xC3\xA9", jsonDecomposedEAcute, true},
        {"decomposed and composed e acute", "e\xCC\x81", "\xC3\xA9", true},
        {"combining marks in either order", "q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87", true},
        {"Hangul syllable and its jamo", "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},
        {"Kelvin sign and K", "\xE2\x84\xAA", "K", true},
        {"ligature fi and f i", "\xEF\xAC\x81", "fi", false},
        {"fullwidth A and A", "\xEF\xBC\xA1", "A", false},
        {"embedded NUL does not end the text", withNul, decomposedWithNul, true},
        {"text after an embedded NUL counts", withNul, differentAfterNul, false},
        {"same invalid UTF-8 bytes", "\xFF\xFE", ourInvalid, true},
        {"different invalid UTF-8 bytes", "\xFF", "\xFE", false},
        {"invalid UTF-8 with equivalent valid part", "e\xCC\x81\xFF", "\xC3\xA9\xFF", false},
        {"invalid UTF-8 and valid text", "\xC3", "\xC3\xA9", false},
    };
    for (const ContextCase& c : cases) {
        EXPECT_EQ(isEqualContext(c.first, c.second), c.equal) << c.name;
    }
}

}  // namespace
