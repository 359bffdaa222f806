#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// Reads JSON into an ordered value (member order kept) in time linear in the text. The
// library's own ordered object searches its members on every insert, so reading an object
// of n members costs n^2 (50k members: seconds). A repeated member keeps its first place
// and takes the last value, as the library's parser does. Throws nothing but bad_alloc.
class OrderedJsonParser {
public:
    using Json = nlohmann::ordered_json;

    struct Result {
        std::optional<Json> value;  // nullopt when the text was refused
        bool tooDeep = false;       // refused for nesting deeper than the limit
        std::string error;          // why it was refused
    };

    // Strict JSON (one value, nothing after it but white space). Arrays and objects nested
    // deeper than `maxDepth` are refused: writing such a value back out would recurse.
    static Result Parse(std::string_view text, int maxDepth);
};

}  // namespace engine
