#include "Common/utils.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace {

// A case exists for every raw value from 0 up to the last case's, and for no other.
template <typename Enumeration>
std::optional<Enumeration> fromRawValue(std::int32_t raw, Enumeration lastCase) {
    if (raw < 0 || raw > rawValue(lastCase)) {
        return std::nullopt;
    }
    return static_cast<Enumeration>(raw);
}

// The case's position, which is its raw value, is all that is hashed.
template <typename Enumeration>
std::size_t hashOfPosition(Enumeration value) {
    return std::hash<unsigned>{}(static_cast<unsigned>(rawValue(value)));
}

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* bytes) const { std::free(bytes); }
};

// The text in Normalization Form C, or nothing when it can't be normalised (it is not UTF-8, or
// memory ran out). The length is passed, so an embedded NUL does not end the text.
std::optional<std::string> normalized(std::string_view text) {
    utf8proc_uint8_t* output = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &output,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(output);
    if (length < 0 || owned == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(owned.get()),
                       static_cast<std::size_t>(length));
}

std::optional<std::string_view> textOf(const platform::JSONValue& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return std::string_view(value.get_ref<const std::string&>());
}

}  // namespace

std::optional<SDKTarget> SDKTargetFromRawValue(std::int32_t rawValue) {
    return fromRawValue(rawValue, SDKTarget::SoftwareOnly);
}

std::optional<SDKDeviceType> SDKDeviceTypeFromRawValue(std::int32_t rawValue) {
    return fromRawValue(rawValue, SDKDeviceType::KeyDeviceMobile);
}

std::size_t hashValue(SDKTarget target) {
    return hashOfPosition(target);
}

std::size_t hashValue(SDKDeviceType type) {
    return hashOfPosition(type);
}

ContextValue::ContextValue(const platform::OptionalJSON& value) {
    if (value.has_value()) {
        text_ = textOf(*value);
    }
}

ContextValue::ContextValue(const platform::JSONValue& value) : text_(textOf(value)) {}

ContextValue::ContextValue(std::string_view text) : text_(text) {}

ContextValue::ContextValue(const std::string& text) : text_(text) {}

// A null pointer holds no text.
ContextValue::ContextValue(const char* text) {
    if (text != nullptr) {
        text_ = std::string_view(text);
    }
}

bool isEqualContext(const ContextValue& first, const ContextValue& second) {
    if (!first.text() || !second.text()) {
        return false;
    }
    const std::string_view firstText = *first.text();
    const std::string_view secondText = *second.text();
    if (firstText == secondText) {
        return true;
    }
    // Bytes that are not UTF-8 can't be brought to NFC; such a text equals only the same bytes,
    // which the test above has already ruled out.
    const std::optional<std::string> firstNormalized = normalized(firstText);
    if (!firstNormalized) {
        return false;
    }
    const std::optional<std::string> secondNormalized = normalized(secondText);
    return secondNormalized && *firstNormalized == *secondNormalized;
}
