#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qov {

// The one reader for JSON that comes from outside (configuration, version files, platform
// answers). Never throws to its caller; member order is kept, and reading takes time linear
// in the text however many members an object has.
//
// Lenient reads, for values that other writers spell loosely:
// - text: a string as is; an integer in decimal; a float in the invariant number text
//   (1.0 -> "1", 0.5 -> "0.5"); a boolean "true"/"false"; null -> ""; an array or object
//   as its compact JSON text.
// - bool: true/false; the strings "true"/"false" in any case (spaces around allowed);
//   a number, or a numeric string, is true when non-zero; anything else -> the default.
// - int: an integer number in range; a float truncated toward zero when in range; a string
//   holding such a number (spaces around allowed); anything else -> the default.
class JsonReader {
public:
    using Json = nlohmann::ordered_json;

    // Deeper nesting is refused: writing a value back out recurses.
    static constexpr int kMaxDepth = 256;

    // Strips a UTF-8 byte-order mark; invalid UTF-8 becomes U+FFFD. nullopt (and one log
    // line) on malformed or too deeply nested input.
    static std::optional<Json> Parse(std::string_view text);

    static std::string GetText(const Json& node);
    static bool GetBool(const Json& node, bool def = false);
    static int GetInt(const Json& node, int def = 0);
    static int64_t GetInt64(const Json& node, int64_t def = 0);
    static double GetDouble(const Json& node, double def = 0.0);

    // The member `key` of an object, or null when `node` is no object or lacks it.
    static const Json* GetMember(const Json& node, std::string_view key);
    // Member reads with a default for a missing member.
    static std::string GetMemberText(const Json& node, std::string_view key,
                                     std::string_view def = {});
    static bool GetMemberBool(const Json& node, std::string_view key, bool def = false);
    static int GetMemberInt(const Json& node, std::string_view key, int def = 0);

    static bool IsArray(const Json* node) { return node && node->is_array(); }
    static bool IsObject(const Json* node) { return node && node->is_object(); }
};

}  // namespace qov
