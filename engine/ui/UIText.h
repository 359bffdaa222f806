#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIGeometry.h"

namespace engine {

enum class UITextAlignment { Automatic = 0, Left = 1, Center = 2, Right = 3, Justified = 4 };
inline auto EnumNames(UITextAlignment) {
    return EnumList<UITextAlignment>{{"Automatic", UITextAlignment::Automatic},
                                     {"Left", UITextAlignment::Left},
                                     {"Center", UITextAlignment::Center},
                                     {"Right", UITextAlignment::Right},
                                     {"Justified", UITextAlignment::Justified}};
}

// What the text layer needs to measure, wrap and print one text.
struct UITextSettings {
    Font* font = nullptr;  // the built-in font when null
    int fontSize = 16;
    FontStyle style = FontStyle::Normal;
    float spacingX = 0.0f;  // between glyphs
    float spacingY = 0.0f;  // between lines
    int regionWidth = 1000000;
    int regionHeight = 1000000;
    int maxLines = 0;      // 0: as many as the region holds
    bool encoding = true;  // inline markup
    // Wrapping keeps Latin words and numbers inside East Asian text whole.
    bool separateText = false;
    UITextAlignment alignment = UITextAlignment::Left;
    float lineWidth = 0.0f;  // width lines align within (the label's)
    Color tint;              // the colour of text without markup colours

    Font* fontOrBuiltin() const { return font ? font : Font::Builtin(); }
    float finalLineHeight() const { return static_cast<float>(fontSize) + spacingY; }
};

// The label text layer: measuring, wrapping, printing glyph quads with the inline markup
// (TextMarkup: colours and their nesting, bold, italic, underline, strike, sub- and
// superscript, ignore-colour), and the positions of characters for carets, selections and
// hit tests. Texts are UTF-16; surrogate pairs are one glyph. Coordinates of printed
// geometry start at the top-left of the text block: x grows right, y down (negative).
class UIText {
public:
    // False when `ch` must not start a line after `prev` (the framework's East Asian
    // punctuation rule); every break of measuring, wrapping and caret placement asks it.
    static inline std::function<bool(char16_t ch, char16_t prev)> lineStartCheck;
    static bool IsLineStartAllowed(char16_t ch, char16_t prev) {
        return !lineStartCheck || lineStartCheck(ch, prev);
    }

    // Advance of `ch` after `prev` (0: none) with kerning, without spacing.
    static float GlyphWidth(const UITextSettings& s, char32_t ch, char32_t prev);
    // Width of the widest line and height of all lines.
    static Vector2 CalculatePrintedSize(const UITextSettings& s, std::u16string_view text);
    // Inserts line breaks so the text fits the region; false when it did not all fit (lines
    // were left out) or a word had to be split. With `useEllipsis` the last line that fits
    // ends in "..." when text was left out. `keepCharCount` keeps every character (a break
    // at a space turns that space into the line break, and no space is dropped).
    static bool WrapText(const UITextSettings& s, std::u16string_view text, std::u16string& out,
                         bool keepCharCount, bool useEllipsis);
    // Appends the glyph quads of already wrapped text.
    static void Print(const UITextSettings& s, std::u16string_view text, UIGeometry& g);
    // A caret before character `caret` (2 units wide, a line high) and a highlight over the
    // characters [selStart, selEnd), one quad per line; either geometry may be null.
    static void PrintCaretAndSelection(const UITextSettings& s, std::u16string_view text, int caret,
                                       int selStart, int selEnd, UIGeometry* caretGeom,
                                       UIGeometry* highlight, Color32 caretColor,
                                       Color32 highlightColor);
    // Two corners per character (bottom-left, top-right of its cell) and its index in the
    // text, for every character that takes room on a line.
    static void PrintExactCharacterPositions(const UITextSettings& s, std::u16string_view text,
                                             std::vector<Vector3>& verts,
                                             std::vector<int>& indices);
    // The character whose cell holds `pos`; -1 when none.
    static int GetExactCharacterIndex(const std::vector<Vector3>& verts,
                                      const std::vector<int>& indices, const Vector2& pos);
    // The caret position closest to `pos` (after a character when right of its middle).
    static int GetApproximateCharacterIndex(const std::vector<Vector3>& verts,
                                            const std::vector<int>& indices, const Vector2& pos,
                                            int textLength);
    // The text without its markup tags.
    static std::u16string StripSymbols(std::u16string_view text);
};

}  // namespace engine
