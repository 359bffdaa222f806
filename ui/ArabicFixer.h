#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    // With `sourceOfUnit`, also which unit of `text` each unit of the result shows (-1:
    // none), found by matching letters to their shaped forms line by line.
    static std::u16string FixInputText(std::u16string_view text, bool isSupportArabic,
                                       bool hideInput, std::vector<int>* sourceOfUnit = nullptr);
    // That matching on its own: `fixed` is what Fix made of `source`.
    static void MapFixedText(std::u16string_view source, std::u16string_view fixed,
                             std::vector<int>& sourceOfUnit);
};

}  // namespace qov
