#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qov {

// One argument of a composite format. Holds a view on strings: it must not outlive the
// value it was made from (it lives for one Format call).
class FormatArg {
public:
    enum class Kind { Int, UInt, Float, Double, Bool, Char, String };

    // Templates so that pointers do not silently turn into booleans.
    template <std::same_as<bool> T>
    FormatArg(T v) : kind_(Kind::Bool), b_(v) {}
    template <std::same_as<char> T>
    FormatArg(T v) : kind_(Kind::Char), c_(v) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v)
        : kind_(Kind::Int), bits_(sizeof(T) * 8), i_(v) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v)
        : kind_(Kind::UInt), bits_(sizeof(T) * 8), u_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(long double v) : kind_(Kind::Double), d_(static_cast<double>(v)) {}
    FormatArg(const char* v)
        : kind_(Kind::String), s_(v ? std::string_view(v) : std::string_view()) {}
    FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}

    Kind kind() const { return kind_; }
    int bits() const { return bits_; }
    int64_t asInt() const { return i_; }
    uint64_t asUInt() const { return u_; }
    float asFloat() const { return f_; }
    double asDouble() const { return d_; }
    bool asBool() const { return b_; }
    char asChar() const { return c_; }
    std::string_view asString() const { return s_; }

private:
    Kind kind_;
    int bits_ = 64;
    union {
        int64_t i_;
        uint64_t u_;
        float f_;
        double d_;
        bool b_;
        char c_;
    };
    std::string_view s_;
};

// The composite formatter: "{index[,alignment][:format]}" items, "{{" and "}}" escapes,
// invariant number texts (no locale). Number formats: D, X/x, F, N, E, G, P, R with an
// optional precision, and custom patterns built of 0 # . , % E0 ; "literal" \c.
class Formatter {
public:
    // Appends the formatted text to `out`. On a malformed format (unmatched brace, index out of
    // range, bad specifier) returns false and leaves `out` as it was.
    static bool TryFormat(std::string& out, std::string_view format,
                          std::span<const FormatArg> args);

    // The formatted text, or nullopt when the format does not fit its arguments.
    template <typename... A>
    static std::optional<std::string> Format(std::string_view format, const A&... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        std::string out;
        if (!TryFormat(out, format, std::span<const FormatArg>(list, sizeof...(A)))) {
            return std::nullopt;
        }
        return out;
    }

    // The formatted text, or the format text as written when it does not fit.
    template <typename... A>
    static std::string FormatOrRaw(std::string_view format, const A&... args) {
        auto r = Format(format, args...);
        return r ? std::move(*r) : std::string(format);
    }

    // One value in its default invariant text ("1" for 1.0f, "0.5", "True", "1E+15").
    static std::string ToText(const FormatArg& value);
    // One value with a number format ("D2", "F1", "0.00"); nullopt on a bad specifier.
    static std::optional<std::string> ToText(const FormatArg& value, std::string_view format);
};

// Shorthand for Formatter::FormatOrRaw.
template <typename... A>
std::string Format(std::string_view format, const A&... args) {
    return Formatter::FormatOrRaw(format, args...);
}

}  // namespace qov
