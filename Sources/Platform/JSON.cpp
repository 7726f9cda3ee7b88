#include "Platform/JSON.h"

#include <stdexcept>
#include <string>

namespace platform::JSON {

namespace {

// Whether a document may be given to the parser: its containers nest no deeper than maximumDepth,
// and it has no NUL byte, which the parser would take for the end of the input. One pass, no
// allocation: it follows strings (and their escapes) only so far as to ignore brackets inside
// them, and leaves every other check to the parser. An unbalanced closing bracket, and a NUL,
// only occur in malformed input.
bool passesPrescan(std::span<const std::uint8_t> bytes) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0, size = bytes.size(); i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        if (inString) {
            if (byte == '\\') {
                ++i;
            } else if (byte == '"') {
                inString = false;
            }
            continue;
        }
        switch (byte) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maximumDepth) {
                    return false;
                }
                break;
            case ']':
            case '}':
                if (--depth < 0) {
                    return false;
                }
                break;
            case '\0':
                return false;
            default:
                break;
        }
    }
    return true;
}

[[noreturn]] void throwNoMembers(const JSONValue& value) {
    throw std::invalid_argument(std::string("a JSON ") + value.type_name() + " has no members");
}

// The member's place in an object, or end() when it has none; a value that is not an object has
// no members at all, and a lookup on it fails.
template <typename Document>
auto findMember(Document& document, std::string_view key) {
    if (!document.is_object()) {
        throwNoMembers(document);
    }
    return document.find(key);
}

}  // namespace

OptionalJSON read(std::span<const std::uint8_t> bytes) {
    if (!passesPrescan(bytes)) {
        return std::nullopt;
    }
    JSONValue document = JSONValue::parse(bytes.data(), bytes.data() + bytes.size(), nullptr,
                                          /*allow_exceptions=*/false);
    if (!document.is_object() && !document.is_array()) {
        // A parse error (discarded) or a top-level scalar, which this reading refuses.
        return std::nullopt;
    }
    return OptionalJSON(std::move(document));
}

OptionalJSON read(std::string_view text) {
    return read(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<Bytes> write(const JSONValue& value, JSONWritingOptions options) {
    const int indent = options == JSONWritingOptions::PrettyPrinted ? 2 : -1;
    try {
        const std::string text = value.dump(indent);
        return Bytes(text.begin(), text.end());
    } catch (const JSONValue::exception&) {
        // A string that is not valid UTF-8 can't be written.
        return std::nullopt;
    }
}

OptionalJSON member(const JSONValue& document, std::string_view key) {
    const auto found = findMember(document, key);
    return found == document.end() ? std::nullopt : OptionalJSON(*found);
}

OptionalJSON takeMember(JSONValue& document, std::string_view key) {
    const auto found = findMember(document, key);
    return found == document.end() ? std::nullopt : OptionalJSON(std::move(*found));
}

bool equalsName(const OptionalJSON& value, std::string_view name) {
    if (!value.has_value()) {
        return false;
    }
    if (!value->is_string()) {
        throw std::invalid_argument(std::string("a JSON ") + value->type_name() +
                                    " can't be compared with a name");
    }
    return value->get_ref<const std::string&>() == name;
}

}  // namespace platform::JSON
