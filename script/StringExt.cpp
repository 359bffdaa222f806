/*
 * Parses signed decimal integers through one template that trims white space, takes the sign
 * itself, reads the digits and checks the range last. The public methods differ only in type and
 * in what a failure gives.
 */
#include "script/StringExt.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace qov {

namespace {

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class T>
std::optional<T> Parse(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsSpace(s[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(s[end - 1])) {
        --end;
    }
    bool negative = false;
    if (begin < end && (s[begin] == '+' || s[begin] == '-')) {
        negative = s[begin] == '-';
        ++begin;
    }
    // Reached by empty text, by blanks alone and by a sign with nothing after it.
    if (begin == end) {
        return std::nullopt;
    }
    // The magnitude is read unsigned so that the most negative value fits.
    using U = std::make_unsigned_t<T>;
    U magnitude = 0;
    const char* first = s.data() + begin;
    const char* last = s.data() + end;
    auto [ptr, ec] = std::from_chars(first, last, magnitude);
    // Parsing stops at the first character that is no digit, so "12a" and "1 2" leave ptr short of
    // last. A second sign, as in "+-5", fails too, because an unsigned read accepts none.
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    // For int32_t this is 2147483647, or 2147483648 after a minus.
    const U limit =
        negative ? U(std::numeric_limits<T>::max()) + 1u : U(std::numeric_limits<T>::max());
    if (magnitude > limit) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == limit ? std::numeric_limits<T>::min() : -static_cast<T>(magnitude);
    }
    return static_cast<T>(magnitude);
}

}  // namespace

std::optional<int32_t> StringExt::TryToInt32(std::string_view s) {
    return Parse<int32_t>(s);
}

std::optional<int64_t> StringExt::TryToInt64(std::string_view s) {
    return Parse<int64_t>(s);
}

int32_t StringExt::ToInt32(std::string_view s, int32_t defaultValue) {
    return Parse<int32_t>(s).value_or(defaultValue);
}

int64_t StringExt::ToInt64(std::string_view s, int64_t defaultValue) {
    return Parse<int64_t>(s).value_or(defaultValue);
}

}  // namespace qov
