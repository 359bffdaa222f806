/*
 * Runs composite format strings, custom number patterns and single values through Formatter and
 * compares the results with exact texts. Most tests build a table of rows and hand it to one
 * checking helper; a row without a wanted text expects an empty optional, which is how a format
 * that does not fit is reported. Two tests call the fallback, appending and single-value entry
 * points directly, since those differ in what the caller sees on failure. No state is shared, so
 * the tests can run in any order.
 */
#include "core/base/Formatter.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace qov {
namespace {

// The formatting call sits in the row's initialiser, so a whole table is formatted before its
// first row is checked. The name is there to identify the row in a failure message.
struct Case {
    const char* name;
    std::optional<std::string> got;
    const char* want;  // null: the format must be reported as not fitting
};

// The assertion on has_value guards the dereference after it: a missing text ends this helper at
// that row, and later rows go unchecked. A wrong text is a soft failure, and the loop goes on.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        if (c.want) {
            ASSERT_TRUE(c.got.has_value()) << c.name;
            EXPECT_EQ(*c.got, c.want) << c.name;
        } else {
            // The streamed message is evaluated only when the expectation fails, that is when a
            // value exists, so the dereference here does not touch an empty optional.
            EXPECT_FALSE(c.got.has_value()) << c.name << " gave " << *c.got;
        }
    }
}

TEST(FormatterTest, DefaultNumberTextsAreInvariantAndShortest) {
    Check({
        {"float one", Formatter::Format("{0}", 1.0f), "1"},
        {"double half", Formatter::Format("{0}", 0.5), "0.5"},
        {"float tenth not widened", Formatter::Format("{0}", 0.1f), "0.1"},
        {"float third", Formatter::Format("{0}", 1.0f / 3), "0.33333334"},
        {"double third", Formatter::Format("{0}", 1.0 / 3), "0.3333333333333333"},
        {"double 15 digits plain", Formatter::Format("{0}", 123456789012345.0), "123456789012345"},
        {"double 1e15 scientific", Formatter::Format("{0}", 1e15), "1E+15"},
        {"float 1e7 scientific", Formatter::Format("{0}", 1e7f), "1E+07"},
        {"float with 8 digits", Formatter::Format("{0}", 16777216.0f), "16777216"},
        {"small plain", Formatter::Format("{0}", 0.0001), "0.0001"},
        {"smaller scientific", Formatter::Format("{0}", 0.00001), "1E-05"},
        {"negative", Formatter::Format("{0}", -2.75), "-2.75"},
        {"negative zero", Formatter::Format("{0}", -0.0), "-0"},
        {"nan", Formatter::Format("{0}", std::nan("")), "NaN"},
        {"infinity", Formatter::Format("{0}", -std::numeric_limits<double>::infinity()),
         "-Infinity"},
        {"int64 min", Formatter::Format("{0}", std::numeric_limits<int64_t>::min()),
         "-9223372036854775808"},
        {"uint64 max", Formatter::Format("{0}", std::numeric_limits<uint64_t>::max()),
         "18446744073709551615"},
        {"bools", Formatter::Format("{0}/{1}", true, false), "True/False"},
        {"char and texts",
         Formatter::Format("{0}{1}{2}{3}", 'c', "lit", std::string("str"), std::string_view("sv")),
         "clitstrsv"},
        {"null c string", Formatter::Format("[{0}]", static_cast<const char*>(nullptr)), "[]"},
    });
}

// The precision means something different for each letter. D pads digits without counting the
// sign, so -5 with D2 is -05, and F or N count decimals, two by default. X follows the width of
// the argument's type: -1 is FFFFFFFF as a 32-bit int but FF as int8_t. 2.25 is an exact tie in
// binary, so 2.3 shows halves going away from zero, where rounding to even would give 2.2. D and X
// refuse floating-point values, while texts and bools ignore a number format.
TEST(FormatterTest, StandardSpecifiers) {
    Check({
        {"D2 pads", Formatter::Format("{0:D2}", 5), "05"},
        {"D2 negative", Formatter::Format("{0:D2}", -5), "-05"},
        {"D2 wider value", Formatter::Format("{0:D2}", 123), "123"},
        {"D on int64 min", Formatter::Format("{0:D3}", std::numeric_limits<int64_t>::min()),
         "-9223372036854775808"},
        {"F1 rounds half away", Formatter::Format("{0:F1}", 2.25), "2.3"},
        {"F2", Formatter::Format("{0:F2}", 1234.5678), "1234.57"},
        {"F0", Formatter::Format("{0:F0}", 2.5), "3"},
        {"F on int", Formatter::Format("{0:F1}", 7), "7.0"},
        {"F default two", Formatter::Format("{0:F}", 1.0), "1.00"},
        {"F carries", Formatter::Format("{0:F1}", 9.96), "10.0"},
        {"F of huge", Formatter::Format("{0:F1}", 1e20), "100000000000000000000.0"},
        {"N groups", Formatter::Format("{0:N}", 1234567.891), "1,234,567.89"},
        {"N0 int", Formatter::Format("{0:N0}", -1234567), "-1,234,567"},
        {"X int32 negative", Formatter::Format("{0:X}", -1), "FFFFFFFF"},
        {"X int8 negative", Formatter::Format("{0:X}", static_cast<int8_t>(-1)), "FF"},
        {"x4 lower padded", Formatter::Format("{0:x4}", 255), "00ff"},
        {"E", Formatter::Format("{0:E}", 12345.678), "1.234568E+004"},
        {"e2", Formatter::Format("{0:e2}", 0.000125), "1.25e-004"},
        {"G3", Formatter::Format("{0:G3}", 12345.0), "1.23E+04"},
        {"P1", Formatter::Format("{0:P1}", 0.256), "25.6 %"},
        {"R", Formatter::Format("{0:R}", 0.1), "0.1"},
        {"F of infinity", Formatter::Format("{0:F2}", std::numeric_limits<float>::infinity()),
         "Infinity"},
        {"texts ignore number formats", Formatter::Format("{0:D2}|{1:F1}", "abc", true),
         "abc|True"},
        {"D on a float", Formatter::Format("{0:D2}", 1.5), nullptr},
        {"X on a float", Formatter::Format("{0:X}", 1.5f), nullptr},
        {"unknown letter", Formatter::Format("{0:Q}", 1), nullptr},
        {"precision past limit", Formatter::Format("{0:F101}", 1.0), nullptr},
    });
}

// A 0 forces a digit and a # drops an insignificant one, so 0.5 under #.## is .5 and zero is empty
// text. Integer digits beyond the placeholders are kept: 123.456 under 00.00 gives 123.46. A comma
// after the last integer placeholder divides by 1000, so 12345678 becomes 12345.678 and rounds to
// 12346. The negative section supplies its own sign, hence (3.50) without a minus. Rounding starts
// from the decimal text: the double 0.95 lies slightly below 0.95, yet must give 1.0.
TEST(FormatterTest, CustomPatterns) {
    Check({
        {"0.00", Formatter::Format("{0:0.00}", 3.14159), "3.14"},
        {"0.00 int", Formatter::Format("{0:0.00}", 2), "2.00"},
        {"0.00 carries", Formatter::Format("{0:0.0}", 0.95), "1.0"},
        {"#.## drops zero integer", Formatter::Format("{0:#.##}", 0.5), ".5"},
        {"#.## of whole", Formatter::Format("{0:#.##}", 3.0), "3"},
        {"#.## of zero", Formatter::Format("{0:#.##}", 0.0), ""},
        {"0", Formatter::Format("{0:0}", 2.5), "3"},
        {"000", Formatter::Format("{0:000}", 7), "007"},
        {"more digits than placeholders", Formatter::Format("{0:00.00}", 123.456), "123.46"},
        {"0.0# optional", Formatter::Format("{0:0.0#}|{1:0.0#}", 1.5, 1.555), "1.5|1.56"},
        {"grouping", Formatter::Format("{0:#,##0.00}", 1234567.891), "1,234,567.89"},
        {"scaling comma", Formatter::Format("{0:0,}", 12345678), "12346"},
        {"percent", Formatter::Format("{0:0%}", 0.25), "25%"},
        {"negative section", Formatter::Format("{0:0.00;(0.00)}", -3.5), "(3.50)"},
        {"zero section", Formatter::Format("{0:0;-0;zero}", 0), "zero"},
        {"sign kept", Formatter::Format("{0:0.0}", -1.25), "-1.3"},
        {"exponent", Formatter::Format("{0:0.###E+0}", 12345.0), "1.235E+4"},
        {"quoted literal", Formatter::Format("{0:0' pts'}", 12), "12 pts"},
        {"escaped char", Formatter::Format("{0:0\\#}", 12), "12#"},
        {"float uses its own precision", Formatter::Format("{0:0.0000000000}", 0.1f),
         "0.1000000000"},
    });
}

// Alignment is applied after formatting: 2.25 with F1 becomes 2.3, then gets three spaces to reach
// width 6. Width counts code points, so the two-byte character in the table takes one column and
// gets two spaces. The rows without a wanted text are malformed items or indexes with no argument,
// and each must refuse the whole format.
TEST(FormatterTest, ItemsAlignmentAndEscapes) {
    Check({
        {"right aligned", Formatter::Format("[{0,5}]", 42), "[   42]"},
        {"left aligned", Formatter::Format("[{0,-5}]", 42), "[42   ]"},
        {"alignment with format", Formatter::Format("[{0,6:F1}]", 2.25), "[   2.3]"},
        {"alignment counts code points", Formatter::Format("[{0,3}]", "\xC3\xA9"), "[  \xC3\xA9]"},
        {"spaces around alignment", Formatter::Format("[{0 , 3}]", 1), "[  1]"},
        {"escapes", Formatter::Format("{{0}} {0} }}", 1), "{0} 1 }"},
        {"repeat and order", Formatter::Format("{1}{0}{1}", "a", "b"), "bab"},
        {"no items", Formatter::Format("plain text"), "plain text"},
        {"index out of range", Formatter::Format("{1}", 1), nullptr},
        {"no args at all", Formatter::Format("{0}"), nullptr},
        {"unclosed item", Formatter::Format("{0", 1), nullptr},
        {"lone closing brace", Formatter::Format("a}b"), nullptr},
        {"lone opening brace", Formatter::Format("a{b", 1), nullptr},
        {"space before index", Formatter::Format("{ 0}", 1), nullptr},
        {"brace inside format", Formatter::Format("{0:0{}", 1), nullptr},
        {"missing width", Formatter::Format("{0,}", 1), nullptr},
        {"huge index", Formatter::Format("{99999999999}", 1), nullptr},
    });
}

// With one argument, {1} has nothing to refer to, so the raw fallback returns the complete format,
// including the {0} it could have filled.
TEST(FormatterTest, FallbackKeepsTextAsWrittenAndOutputUntouched) {
    EXPECT_EQ(Formatter::FormatOrRaw("hp {0} of {1}", 3), "hp {0} of {1}");
    EXPECT_EQ(Format("{0}:{1:D2}", "t", 7), "t:07");

    std::string out = "kept|";
    const FormatArg args[] = {FormatArg(1)};
    // The {0} could be filled before {1} fails, so the output must not be left holding a partial
    // "1 then " after the prefix.
    EXPECT_FALSE(Formatter::TryFormat(out, "{0} then {1}", args));
    EXPECT_EQ(out, "kept|");
    // Success appends to the existing text and does not replace it, which is why the prefix is
    // still there.
    EXPECT_TRUE(Formatter::TryFormat(out, "{0}", args));
    EXPECT_EQ(out, "kept|1");
}

// A uint8_t is treated as a number, so 200 gives three digits and not one raw byte. An unfitting
// specifier gives an empty optional, as it does in a full format string.
TEST(FormatterTest, SingleValueTexts) {
    EXPECT_EQ(Formatter::ToText(1.0f), "1");
    EXPECT_EQ(Formatter::ToText(uint8_t{200}), "200");
    EXPECT_EQ(Formatter::ToText(2.5, "F2"), "2.50");
    EXPECT_FALSE(Formatter::ToText(2.5, "D2").has_value());
}

}  // namespace
}  // namespace qov
