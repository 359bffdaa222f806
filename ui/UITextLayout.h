#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Color.h"
#include "engine/ui/TextMarkup.h"

namespace qov {

// The framework's additions to the label text layer: right-to-left wrapping, the markup
// readers it needs and the CJK line-start rule.
class UITextLayout {
public:
    enum class BBCodeType {
        Color = 1,
        Bold = 2,
        Italic = 3,
        Underline = 4,
        Strikethrough = 5,
        IgnoreColor = 6
    };

    // One markup tag on a wrapped line.
    struct BBCode {
        std::u16string content;
        size_t index = 0;
        BBCodeType ctype = BBCodeType::Color;
        bool start = false;
        bool isEndless = true;
        int refCode = -1;  // index of the partner in the line's code list
    };

    // What the text layer knows while it wraps: the region, the line height and spacing,
    // the markup switch and the width of a glyph after another (0 for none).
    struct Settings {
        int regionWidth = 0;
        int regionHeight = 0;
        float finalLineHeight = 0.0f;
        int maxLines = 0;
        float finalSpacingX = 0.0f;
        bool encoding = false;
        std::function<float(char16_t ch, char16_t prev)> glyphWidth;
    };

    static constexpr char16_t SuffixCJKSymbols[] = {0xFF0C, 0xFF09, 0x201D, 0x3002,
                                                    0xFF01, 0xFF1F, 0x3011};

    // A fixed tag at `index`: "[-]", "[b]" ... "[/c]", "[/url]" as written, or a six or
    // eight digit colour as its upper-case digits. "" and `index` unchanged otherwise.
    static std::u16string ParseSymbol2(std::u16string_view text, size_t& index);
    // The tag that ends at `index` (a "]"), read backwards; on success `index` becomes the
    // position before its "[" (-1 at the start).
    static bool ParseSymbolR(std::u16string_view text, long& index,
                             std::vector<engine::Color>* colors, bool premultiply,
                             engine::TextMarkupState& state);
    // Backwards for a level other than 0, forwards for level 0; the state is thrown away.
    static bool ParseSymbol(std::u16string_view text, long& index, int baseLevel);

    // Wraps visual right-to-left text from the right; false when the text did not fit or a
    // word had to be split. With the markup switch on, each line's markup is then made
    // self-contained (WrapTextRHelper).
    static bool WrapTextR(const Settings& settings, std::u16string_view text,
                          std::u16string& finalText, bool useEllipsis);
    // Makes every wrapped line's markup self-contained for left-to-right printing.
    static void WrapTextRHelper(std::u16string& finalText);
    static void SetupRefCode(std::vector<BBCode>& codes, size_t code);

    static bool IsSuffixCJKSymbol(char16_t ch);
    static bool IsCJK(char16_t ch);
    // False when `ch` is a closing CJK mark that must not start a line after `prev`.
    static bool CJKSymbolCheck(char16_t ch, char16_t prev);

private:
    static bool WrapLinesR(const Settings& settings, std::u16string_view text,
                           std::u16string& finalText, bool useEllipsis);
};

}  // namespace qov
