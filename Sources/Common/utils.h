#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/JSON.h"

// Where a title or an image applies.
enum class ESDSDKTarget : std::int32_t {
    HardwareAndSoftware = 0,
    HardwareOnly = 1,
    SoftwareOnly = 2,
};

// The kinds of device the host application drives.
enum class ESDSDKDeviceType : std::int32_t {
    StreamDeck = 0,
    StreamDeckMini = 1,
    StreamDeckXL = 2,
    StreamDeckMobile = 3,
};

// The case with a raw value, or absent when no case has it.
std::optional<ESDSDKTarget> ESDSDKTargetFromRawValue(std::int32_t rawValue);
std::optional<ESDSDKDeviceType> ESDSDKDeviceTypeFromRawValue(std::int32_t rawValue);

constexpr std::int32_t rawValue(ESDSDKTarget target) {
    return static_cast<std::int32_t>(target);
}
constexpr std::int32_t rawValue(ESDSDKDeviceType type) {
    return static_cast<std::int32_t>(type);
}

std::size_t hashValue(ESDSDKTarget target);
std::size_t hashValue(ESDSDKDeviceType type);

template <>
struct std::hash<ESDSDKTarget> {
    std::size_t operator()(ESDSDKTarget target) const noexcept { return hashValue(target); }
};
template <>
struct std::hash<ESDSDKDeviceType> {
    std::size_t operator()(ESDSDKDeviceType type) const noexcept { return hashValue(type); }
};

// A context as events carry it: any JSON value, or absent. Text of our own string type may stand in
// either place too.
// It views the value it wraps, which must outlive it: make one for a comparison, don't keep it.
class ContextValue {
public:
    ContextValue(const platform::OptionalJSON& value);  // NOLINT: contexts convert freely
    ContextValue(const platform::JSONValue& value);     // NOLINT
    ContextValue(std::string_view text);                // NOLINT
    ContextValue(const std::string& text);              // NOLINT
    ContextValue(const char* text);                     // NOLINT

    // The text this value holds, or nothing when it holds anything but text.
    const std::optional<std::string_view>& text() const { return text_; }

private:
    std::optional<std::string_view> text_;
};

// Whether two contexts are the same: true only when both are text and the texts are canonically
// equivalent (the same after Unicode normalisation to NFC); case-sensitive, nothing else folded.
bool isEqualContext(const ContextValue& first, const ContextValue& second);
