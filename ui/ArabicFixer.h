#pragma once

#include <string>
#include <string_view>

namespace qov {

// Turns logical-order text with Arabic into the visual order a renderer without shaping
// prints: contextual forms, reversed Arabic runs, other runs placed as a right-to-left
// paragraph shows them.
class ArabicFixer {
public:
    static std::u16string Fix(std::u16string_view str, bool showTashkeel = true,
                              bool useHinduNumbers = false, bool considerBBCode = false);
    static std::string Fix(std::string_view utf8, bool showTashkeel = true,
                           bool useHinduNumbers = false, bool considerBBCode = false);

    // The text input's path: every text it puts on its label (value or placeholder) goes
    // through here; it fixes only with the input's Arabic switch on and its hiding off.
    static std::u16string FixInputText(std::u16string_view text, bool isSupportArabic,
                                       bool hideInput);
};

}  // namespace qov
