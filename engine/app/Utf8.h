#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// UTF-8 checks shared by every reader of outside text: invalid sequences (bad lead or
// continuation bytes, overlong forms, surrogates, values past U+10FFFF) become U+FFFD.
class Utf8 {
public:
    // Length of the valid sequence starting at `i`, or 0 when it is invalid.
    static size_t ValidSequence(std::string_view s, size_t i);
    // `s` with each invalid byte replaced by U+FFFD; nullopt when `s` is already valid.
    static std::optional<std::string> Repair(std::string_view s);
    // `s` with each invalid byte replaced, always as a new text.
    static std::string Sanitized(std::string_view s);
};

}  // namespace engine
