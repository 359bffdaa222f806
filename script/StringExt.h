#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qov {

// Text helpers of framework code.
class StringExt {
public:
    // The number in `s`: optional white space around it and one sign before the digits;
    // anything else, or a value outside the type's range, gives `defaultValue`.
    static int32_t ToInt32(std::string_view s, int32_t defaultValue);
    static int64_t ToInt64(std::string_view s, int64_t defaultValue);

    // The same rule, nullopt where the above give their default.
    static std::optional<int32_t> TryToInt32(std::string_view s);
    static std::optional<int64_t> TryToInt64(std::string_view s);
};

}  // namespace qov
