#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A JSON value as the system holds it. Absence is an empty optional; JSON null is a present value.
using JSONValue = nlohmann::json;
using OptionalJSON = std::optional<JSONValue>;
using Bytes = std::vector<std::uint8_t>;

enum class JSONWritingOptions { Compact, PrettyPrinted };

namespace JSON {

// Deeper documents are refused, so that nothing built from host input can exhaust the stack.
inline constexpr int maximumDepth = 512;

// Reads UTF-8 JSON whose top level is an object or an array. Any other top level, bytes that are
// not well-formed JSON (invalid UTF-8 included) and documents nested deeper than maximumDepth give
// an absent value.
OptionalJSON read(std::span<const std::uint8_t> bytes);
OptionalJSON read(std::string_view text);

// Writes a value as UTF-8 JSON text. A value that can't be written (a string that is not valid
// UTF-8) gives an absent value.
std::optional<Bytes> write(const JSONValue& value, JSONWritingOptions options);

// Member lookups as the message handler needs them: a lookup on an object finds the member or
// nothing; a lookup on anything else (an array, a scalar) throws, since such a value has no
// members.
OptionalJSON member(const JSONValue& document, std::string_view key);

// Like member, but moves the member's value out of the document (leaving null in its place), for
// a document that is read once and then dropped: host values are never deep-copied.
OptionalJSON takeMember(JSONValue& document, std::string_view key);

// True when the value is a string equal to `name`, false when it is absent; throws when it is
// present but not a string, since such a value can't be compared with a name.
bool equalsName(const OptionalJSON& value, std::string_view name);

}  // namespace JSON
}  // namespace platform
