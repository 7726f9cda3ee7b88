#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/JSON.h"

// Where a title or an image applies.
enum class SDKTarget : std::int32_t {
    HardwareAndSoftware = 0,
    HardwareOnly = 1,
    SoftwareOnly = 2,
};

// The kinds of device the host application drives.
enum class SDKDeviceType : std::int32_t {
    KeyDevice = 0,
    KeyDeviceMini = 1,
    KeyDeviceXL = 2,
    KeyDeviceMobile = 3,
};

// The case with a raw value, or absent when no case has it.
std::optional<SDKTarget> SDKTargetFromRawValue(std::int32_t rawValue);
std::optional<SDKDeviceType> SDKDeviceTypeFromRawValue(std::int32_t rawValue);

constexpr std::int32_t rawValue(SDKTarget target) {
    return static_cast<std::int32_t>(target);
}
constexpr std::int32_t rawValue(SDKDeviceType type) {
    return static_cast<std::int32_t>(type);
}

std::size_t hashValue(SDKTarget target);
std::size_t hashValue(SDKDeviceType type);

template <>
struct std::hash<SDKTarget> {
    std::size_t operator()(SDKTarget target) const noexcept { return hashValue(target); }
};
template <>
struct std::hash<SDKDeviceType> {
    std::size_t operator()(SDKDeviceType type) const noexcept { return hashValue(type); }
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
