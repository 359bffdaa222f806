/*
 * Runs a table of byte strings through UTF-8 repair, where each invalid byte becomes its own
 * U+FFFD: the two bytes of a cut three-byte sequence give two replacements, not one.
 */
#include "engine/app/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RepairCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const RepairCase cases[] = {
        {"ascii", "abc", "abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray continuation", "a\x80z", "a" + r + "z"},
        {"truncated at end", "a\xE2\x82", "a" + r + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bad lead byte", "\xFF", r},
        {"embedded zero stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const RepairCase& c : cases) {
        EXPECT_EQ(engine::Utf8::Sanitized(c.in), c.out) << c.what;
        // Repair returns a value only when something had to change; for valid input it is empty,
        // while Sanitized returns the text either way.
        EXPECT_EQ(engine::Utf8::Repair(c.in).has_value(), c.in != c.out) << c.what;
    }
}

}  // namespace
