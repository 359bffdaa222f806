/*
 * Turns JSON text into a node tree, then reads single values out of it while accepting several
 * spellings of the same value. Parse comes first and owns the text handling: it cleans the bytes,
 * limits the depth and turns failures into a log line and nullopt. The readers then branch on the
 * stored type of a node, and those for booleans and numbers end in the caller's default when
 * nothing matches. Strings holding numbers go through ParseNumberText, and both integer widths
 * share ReadInteger. No state is kept between calls.
 */
#include "core/base/JsonReader.h"

#include "engine/app/OrderedJsonParser.h"
#include "engine/app/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/Formatter.h"
#include "core/base/QOVLog.h"

namespace qov {

namespace {

constexpr const char* kTag = "JsonReader";

// The result is a view into the input, so it lives no longer than the text behind it. For "  5 "
// both b and e are 2, which gives the one character "5".
std::string_view TrimSpaces(std::string_view s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Folds ASCII letters only, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on
// the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x + 32);
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y + 32);
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A whole-string number: integer first, then floating.
std::optional<double> ParseNumberText(std::string_view s, std::optional<int64_t>* asInt) {
    s = TrimSpaces(s);
    if (s.empty()) {
        return std::nullopt;
    }
    // std::from_chars accepts a minus sign but no leading plus, so the plus is dropped here.
    std::string_view body = (s[0] == '+') ? s.substr(1) : s;
    if (body.empty()) {
        return std::nullopt;
    }
    int64_t i = 0;
    auto ri = std::from_chars(body.data(), body.data() + body.size(), i);
    // The end pointer must reach the end of the text. For "12.7" the integer parse stops at the
    // point, so the text falls through to the floating parse. An integer too large for int64_t
    // also falls through and comes back as a double, with asInt left unset.
    if (ri.ec == std::errc() && ri.ptr == body.data() + body.size()) {
        if (asInt) {
            *asInt = i;
        }
        return static_cast<double>(i);
    }
    double d = 0;
    auto rd = std::from_chars(body.data(), body.data() + body.size(), d);
    // from_chars also understands "inf" and "nan"; the finite check keeps them out.
    if (rd.ec == std::errc() && rd.ptr == body.data() + body.size() && std::isfinite(d)) {
        return d;
    }
    return std::nullopt;
}

// A double truncated toward zero into [lo, hi], when it fits.
template <typename T>
std::optional<T> TruncateInto(double d) {
    // NaN compares false with both bounds below, so without this check it would reach the cast,
    // which is undefined for it.
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    // Truncating before the range check lets 2147483647.9 fit an int as 2147483647, while
    // 2147483648.0 is refused.
    double t = std::trunc(d);
    // The bounds are exact powers of two, so the comparisons are exact.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // The negated minimum is one past the maximum, 2147483648.0 for int. The maximum of int64_t
    // has no exact double, so it could not serve as the bound. T must be a signed type for this to
    // hold.
    constexpr double hiExclusive = -lo;
    if (t < lo || t >= hiExclusive) {
        return std::nullopt;
    }
    return static_cast<T>(t);
}

template <typename T>
T ReadInteger(const JsonReader::Json& node, T def) {
    if (node.is_number_integer()) {
        // is_number_integer is true for unsigned nodes too. They are read as uint64_t first,
        // because a value above the int64_t maximum would turn negative if read as signed.
        if (node.is_number_unsigned()) {
            auto u = node.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                return def;
            }
            return static_cast<T>(u);
        }
        auto v = node.get<int64_t>();
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
            return def;
        }
        return static_cast<T>(v);
    }
    if (node.is_number_float()) {
        return TruncateInto<T>(node.get<double>()).value_or(def);
    }
    if (node.is_string()) {
        std::optional<int64_t> whole;
        auto d = ParseNumberText(node.get_ref<const std::string&>(), &whole);
        // The exact integer is preferred to the double, which cannot hold every integer above
        // 2^53: "9007199254740993" would lose its last digit on the way through a double.
        if (whole) {
            if (*whole < std::numeric_limits<T>::min() || *whole > std::numeric_limits<T>::max()) {
                return def;
            }
            return static_cast<T>(*whole);
        }
        if (d) {
            return TruncateInto<T>(*d).value_or(def);
        }
    }
    return def;
}

}  // namespace

std::optional<JsonReader::Json> JsonReader::Parse(std::string_view text) {
    // The mark is removed before the repair step and the parser see the text.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // The repaired string is a local that text then points into, so it has to stay alive until
    // parsing is done.
    std::optional<std::string> repaired = engine::Utf8::Repair(text);
    if (repaired) {
        text = *repaired;
    }
    try {
        engine::OrderedJsonParser::Result parsed =
            engine::OrderedJsonParser::Parse(text, kMaxDepth);
        if (parsed.tooDeep) {
            QOVLog::Warning(kTag, "Parse: nesting deeper than {0}", kMaxDepth);
            return std::nullopt;
        }
        if (!parsed.value) {
            QOVLog::Warning(kTag, "Parse: malformed JSON ({0} bytes)", text.size());
            return std::nullopt;
        }
        return std::move(parsed.value);
    } catch (const std::exception& e) {
        QOVLog::Warning(kTag, "Parse failed: {0}", e.what());
        return std::nullopt;
    }
}

std::string JsonReader::GetText(const Json& node) {
    switch (node.type()) {
        case Json::value_t::string:
            return node.get_ref<const std::string&>();
        case Json::value_t::boolean:
            return node.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return Formatter::ToText(node.get<int64_t>());
        case Json::value_t::number_unsigned:
            return Formatter::ToText(node.get<uint64_t>());
        case Json::value_t::number_float:
            return Formatter::ToText(node.get<double>());
        case Json::value_t::array:
        case Json::value_t::object:
            try {
                // An indent of -1 gives the compact form. The replace handler substitutes invalid
                // UTF-8 inside strings, where the default handler would throw.
                return node.dump(-1, ' ', false, Json::error_handler_t::replace);
            } catch (const std::exception&) {
                return {};
            }
        default:
            return {};
    }
}

bool JsonReader::GetBool(const Json& node, bool def) {
    if (node.is_boolean()) {
        return node.get<bool>();
    }
    if (node.is_number_integer()) {
        return node.is_number_unsigned() ? node.get<uint64_t>() != 0 : node.get<int64_t>() != 0;
    }
    if (node.is_number_float()) {
        return node.get<double>() != 0.0;
    }
    if (node.is_string()) {
        std::string_view s = TrimSpaces(node.get_ref<const std::string&>());
        if (EqualsNoCase(s, "true")) {
            return true;
        }
        if (EqualsNoCase(s, "false")) {
            return false;
        }
        // A string such as "0.0" gives false and "2" gives true. Text that is neither a boolean
        // word nor a number, the empty string included, falls through to the default.
        if (auto d = ParseNumberText(s, nullptr)) {
            return *d != 0.0;
        }
    }
    return def;
}

int JsonReader::GetInt(const Json& node, int def) {
    return ReadInteger<int>(node, def);
}

int64_t JsonReader::GetInt64(const Json& node, int64_t def) {
    return ReadInteger<int64_t>(node, def);
}

double JsonReader::GetDouble(const Json& node, double def) {
    if (node.is_number()) {
        return node.get<double>();
    }
    if (node.is_string()) {
        return ParseNumberText(node.get_ref<const std::string&>(), nullptr).value_or(def);
    }
    return def;
}

// The pointer refers into node itself: it is valid only while that node lives and its members are
// not added to or removed.
const JsonReader::Json* JsonReader::GetMember(const Json& node, std::string_view key) {
    if (!node.is_object()) {
        return nullptr;
    }
    auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

// The default covers a missing member only. A member that is present but null gives "", unlike
// GetMemberBool and GetMemberInt, which answer null with the default.
std::string JsonReader::GetMemberText(const Json& node, std::string_view key,
                                      std::string_view def) {
    const Json* m = GetMember(node, key);
    return m ? GetText(*m) : std::string(def);
}

bool JsonReader::GetMemberBool(const Json& node, std::string_view key, bool def) {
    const Json* m = GetMember(node, key);
    return m ? GetBool(*m, def) : def;
}

int JsonReader::GetMemberInt(const Json& node, std::string_view key, int def) {
    const Json* m = GetMember(node, key);
    return m ? GetInt(*m, def) : def;
}

}  // namespace qov
