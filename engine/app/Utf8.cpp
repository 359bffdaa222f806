/*
 * Checks UTF-8 one sequence at a time and replaces what is invalid. ValidSequence does the
 * decoding; Repair walks a text with it, and Sanitized turns Repair's "nothing to do" into a plain
 * copy.
 */
#include "engine/app/Utf8.h"

#include <cstdint>

namespace engine {

size_t Utf8::ValidSequence(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // Reads s[i] unchecked, so `i` must be below the size.
    const unsigned char c = at(i);
    if (c < 0x80) {
        return 1;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Smallest code point allowed for each length. The bytes C0 80 decode to 0, below 0x80, so
    // this overlong form is refused.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

std::optional<std::string> Utf8::Repair(std::string_view s) {
    size_t i = 0;
    // Valid text is only scanned, with no output built.
    while (i < s.size()) {
        const size_t len = ValidSequence(s, i);
        if (len == 0) {
            break;
        }
        i += len;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        const size_t len = ValidSequence(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Moves one byte, not a whole sequence, so a cut-off E2 82 at the end becomes two
            // replacement characters.
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string Utf8::Sanitized(std::string_view s) {
    std::optional<std::string> repaired = Repair(s);
    return repaired ? std::move(*repaired) : std::string(s);
}

}  // namespace engine
