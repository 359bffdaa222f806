#include "engine/ui/UIText.h"

#include <algorithm>
#include <cmath>

#include "engine/text/Unicode.h"
#include "engine/ui/TextMarkup.h"

namespace engine {

namespace {

// 0x3000 is the ideographic space, used in East Asian text.
bool IsSpace(char16_t c) {
    return c == u' ' || c == 0x3000;
}

// Where a tag starts at `i`: its end (past "]"), else `i`.
size_t TagEnd(const UITextSettings& s, std::u16string_view text, size_t i, TextMarkupState& state,
              std::vector<Color>* colors) {
    if (!s.encoding || text[i] != u'[') {
        return i;
    }
    // The parse runs on a copy of the position, and a refused tag leaves the caller at `i`, where
    // "[" counts as an ordinary character.
    size_t j = i;
    return TextMarkup::ParseSymbol(text, j, colors, false, state) ? j : i;
}

// Subscript and superscript take three quarters of the font size, rounded and at least 1: size 20
// gives 15.
int SizeFor(const UITextSettings& s, const TextMarkupState& st) {
    if (st.sub == TextMarkupState::kNone) {
        return s.fontSize;
    }
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(s.fontSize) * 0.75f)));
}

// Bit 1 of the style is bold and bit 2 italic. Tags can add to the base style but not take from
// it, so a bold base with an italic tag gives 3.
FontStyle StyleFor(const UITextSettings& s, const TextMarkupState& st) {
    const int base = static_cast<int>(s.style);
    const int bold = (base & 1) | (st.bold ? 1 : 0);
    const int italic = (base & 2) | (st.italic ? 2 : 0);
    return static_cast<FontStyle>(bold | italic);
}

// Width of text[from, to) on one line: glyphs with kerning, spacing between them.
float Measure(const UITextSettings& s, std::u16string_view text, size_t from, size_t to) {
    Font* font = s.fontOrBuiltin();
    TextMarkupState st;
    float w = 0.0f;
    char32_t prev = 0;
    bool first = true;
    for (size_t i = from; i < to;) {
        const size_t end = TagEnd(s, text, i, st, nullptr);
        if (end != i) {
            // A tag has no width and leaves `prev` alone, so kerning works across it.
            i = end;
            continue;
        }
        size_t len = 1;
        const char32_t c = Unicode::CodePointAt(text, i, &len);
        i += len;
        if (c == u'\n') {
            break;
        }
        GlyphInfo gi;
        font->GetGlyph(c, SizeFor(s, st), StyleFor(s, st), gi);
        // Spacing comes before every glyph but the first: three glyphs of 10 with spacing 2 and no
        // kerning measure 34.
        w += gi.advance + font->GetKerning(prev, c, SizeFor(s, st)) + (first ? 0.0f : s.spacingX);
        first = false;
        prev = c;
    }
    return w;
}

// Characters such as "#", "(" and "@" can begin a word but do not continue one. WrapText uses this
// to find where a run of Latin text may be cut.
bool IsWordStart(char32_t c) {
    return c == '#' || c == '$' || c == '(' || c == '+' || c == '-' || c == '/' || c == '@' ||
           c == '[' || c == '{' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x152) || (c >= 0xE0 && c <= 0x153) ||
           (c >= 0x3B1 && c <= 0x3C9);
}

// The counterpart for characters inside or at the end of a word, such as "." and ")", which do not
// begin one.
bool IsWordContinue(char32_t c) {
    return c == '!' || c == '%' || c == ')' || c == '.' || c == '/' || c == ']' || c == '}' ||
           (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0x152) || (c >= 0xE0 && c <= 0x153) || (c >= 0x3B1 && c <= 0x3C9);
}

// Covers the main CJK, kana, Hangul and full-width ranges. One such character on either side of a
// break is enough for WrapText not to count it as a split word.
bool IsEastAsian(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Leaves out the space, so a run of these characters ends at one.
bool IsPrintableAscii(char32_t c) {
    return c >= 0x21 && c <= 0x7E;
}

float AlignOffset(const UITextSettings& s, float lineW) {
    switch (s.alignment) {
        case UITextAlignment::Center:
            // Rounded to a whole unit: a line of 33 in a width of 100 starts at 34. A line wider
            // than lineWidth gets a negative offset.
            return std::floor(0.5f * (s.lineWidth - lineW) + 0.5f);
        case UITextAlignment::Right:
            return s.lineWidth - lineW;
        default:
            return 0.0f;
    }
}

// The pen positions of every UTF-16 unit, as printing places them.
struct Cell {
    float x0 = 0, x1 = 0;  // pen before, pen after
    int line = 0;
    bool room = false;  // takes room on its line (not a tag or a break)
};

// Calls `visit` once for each UTF-16 unit in rising order, with its cell, the style state, the
// code point, the glyph and the size. Units that start no glyph and are no break come with code
// point 0. The tag state carries on from line to line. Empty text, or the empty line after a final
// "\n", brings no call, so visitors that need that place must work it out themselves.
template <class Visit>
void Layout(const UITextSettings& s, std::u16string_view text, Visit&& visit) {
    Font* font = s.fontOrBuiltin();
    TextMarkupState st;
    std::vector<Color>* noColors = nullptr;
    size_t lineStart = 0;
    int line = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find(u'\n', lineStart);
        if (lineEnd == std::u16string_view::npos) {
            lineEnd = text.size();
        }
        const float lineW = Measure(s, text, lineStart, lineEnd);
        float pen = AlignOffset(s, lineW);
        // Justified lines spread the room left over the gaps between glyphs.
        float extra = 0.0f;
        // The last line has no "\n" after it and keeps its natural width, as does a line filled to
        // less than 65 percent, whose gaps would grow too wide.
        if (s.alignment == UITextAlignment::Justified && lineEnd < text.size() &&
            lineW >= 0.65f * s.lineWidth && lineW < s.lineWidth) {
            int glyphs = 0;
            for (size_t i = lineStart; i < lineEnd; ++i) {
                glyphs += Unicode::IsLowSurrogate(text[i]) ? 0 : 1;
            }
            if (glyphs > 1) {
                // With lineWidth 200, a line of 180 and 11 plain characters, each of the 10 gaps
                // grows by 2.
                extra = (s.lineWidth - lineW) / static_cast<float>(glyphs - 1);
            }
        }
        char32_t prev = 0;
        bool first = true;
        for (size_t i = lineStart; i < lineEnd;) {
            // TagEnd changes `st`, so the copy lets the tag's own units be visited with the style
            // that held before it.
            TextMarkupState before = st;
            const size_t end = TagEnd(s, text, i, st, noColors);
            if (end != i) {
                for (size_t k = i; k < end; ++k) {
                    visit(k, Cell{pen, pen, line, false}, before, 0u, GlyphInfo{}, 0);
                }
                i = end;
                continue;
            }
            size_t len = 1;
            const char32_t c = Unicode::CodePointAt(text, i, &len);
            const int size = SizeFor(s, st);
            GlyphInfo gi;
            font->GetGlyph(c, size, StyleFor(s, st), gi);
            if (!first) {
                // Added before the cell is made, so the gap belongs to neither neighbour's cell.
                pen += s.spacingX + extra;
            }
            pen += font->GetKerning(prev, c, size);
            const Cell cell{pen, pen + gi.advance, line, true};
            visit(i, cell, st, c, gi, size);
            // The second half of a surrogate pair gets an empty cell after the glyph, which keeps
            // a caret index between the halves valid.
            for (size_t k = 1; k < len; ++k) {
                visit(i + k, Cell{cell.x1, cell.x1, line, false}, st, 0u, GlyphInfo{}, 0);
            }
            pen += gi.advance;
            first = false;
            prev = c;
            i += len;
        }
        if (lineEnd < text.size()) {
            // The break belongs to the line it ends, at the pen's last position.
            visit(lineEnd, Cell{pen, pen, line, false}, st, U'\n', GlyphInfo{}, 0);
        }
        lineStart = lineEnd + 1;
        ++line;
    }
}

}  // namespace

// Uses the base size and style without markup, and leaves spacingX to the caller.
float UIText::GlyphWidth(const UITextSettings& s, char32_t ch, char32_t prev) {
    Font* font = s.fontOrBuiltin();
    GlyphInfo gi;
    font->GetGlyph(ch, s.fontSize, s.style, gi);
    return gi.advance + font->GetKerning(prev, ch, s.fontSize);
}

Vector2 UIText::CalculatePrintedSize(const UITextSettings& s, std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    float width = 0.0f;
    int lines = 0;
    size_t start = 0;
    // The comparison includes the end, so text ending in "\n" counts one more, empty line.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        width = std::max(width, Measure(s, text, start, end));
        ++lines;
        start = end + 1;
    }
    // Spacing lies between lines only: three lines of size 20 with spacingY 4 are 68 high.
    const float h = static_cast<float>(lines) * static_cast<float>(s.fontSize) +
                    static_cast<float>(lines - 1) * s.spacingY;
    return {width, h};
}

// Writes `text` with line breaks added to `out`. True means everything fitted without splitting a
// word. False with text in `out` means that a word was split or the end was cut off; a region too
// small for one line gives false and an empty `out`.
bool UIText::WrapText(const UITextSettings& s, std::u16string_view text, std::u16string& out,
                      bool keepCharCount, bool useEllipsis) {
    out.clear();
    const float lineHeight = s.finalLineHeight();
    // The negated comparison also turns away a line height that is not a number.
    if (s.regionWidth < 1 || s.regionHeight < 1 || !(lineHeight >= 1.0f)) {
        return false;
    }
    float budget = static_cast<float>(s.regionHeight);
    if (s.maxLines > 0) {
        budget = std::min(budget, lineHeight * static_cast<float>(s.maxLines));
    }
    // Bounded before the conversion: a region of INT_MAX units over a 1-unit line would not
    // fit an int.
    int maxLines = static_cast<int>(std::min(std::floor(budget / lineHeight + 0.01f), 1.0e8f));
    if (s.maxLines > 0) {
        maxLines = std::min(maxLines, s.maxLines);
    }
    if (maxLines <= 0) {
        return false;
    }
    if (text.empty()) {
        return true;
    }
    Font* font = s.fontOrBuiltin();
    const float region = static_cast<float>(s.regionWidth);
    TextMarkupState st;
    bool fits = true;
    bool truncated = false;
    int lines = 1;
    size_t lineStart = 0;                 // in out
    size_t space = std::u16string::npos;  // last space on the line, in out
    float width = 0.0f;
    char32_t prev = 0;
    char16_t prevUnit = 0;
    bool wrapped = false;  // the current line began at a wrap (not at a "\n")

    // Clearing `prev` stops kerning across the break. The width is left to the caller, because a
    // wrap may carry characters down to the new line while a "\n" does not.
    const auto newLine = [&](size_t at) {
        ++lines;
        lineStart = at;
        space = std::u16string::npos;
        prev = 0;
        prevUnit = 0;
    };

    for (size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        if (unit == u'\n') {
            if (lines >= maxLines) {
                fits = false;
                truncated = true;
                break;
            }
            out.push_back(u'\n');
            newLine(out.size());
            width = 0.0f;
            wrapped = false;
            ++i;
            continue;
        }
        const size_t end = TagEnd(s, text, i, st, nullptr);
        if (end != i) {
            // Tags are copied whole and add no width, so a break cannot fall inside one here.
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        size_t len = 1;
        const char32_t c = Unicode::CodePointAt(text, i, &len);
        // Spaces at the start of a wrapped line are dropped (unless every character counts).
        if (IsSpace(unit) && wrapped && out.size() == lineStart && !keepCharCount) {
            i += len;
            continue;
        }
        const int size = SizeFor(s, st);
        GlyphInfo gi;
        font->GetGlyph(c, size, StyleFor(s, st), gi);
        float w = gi.advance + font->GetKerning(prev, c, size) +
                  (out.size() > lineStart ? s.spacingX : 0.0f);
        // A line that is still empty takes the character whatever its width, so a very narrow
        // region still makes progress. Spaces do not cause a break and may hang past the edge, and
        // so may a character that IsLineStartAllowed refuses at the start of a line.
        if (width + w > region + 0.001f && out.size() > lineStart && !IsSpace(unit) &&
            IsLineStartAllowed(unit, prevUnit)) {
            if (lines >= maxLines) {
                fits = false;
                truncated = true;
                break;
            }
            size_t at = std::u16string::npos;
            // Replacing the space keeps the length of `out`, while the other branch inserts a
            // unit. For "ab cd" with "d" too wide, `space` is 2, the text becomes "ab\ncd" and the
            // new line starts at 3.
            if (space != std::u16string::npos && space >= lineStart) {
                // The words after the last space move down; the space becomes the break.
                out[space] = u'\n';
                at = space + 1;
            } else {
                size_t cut = out.size();
                if (s.separateText && IsPrintableAscii(prev) && IsWordStart(prev) &&
                    IsPrintableAscii(c) && IsWordContinue(c)) {
                    // Back to just after the last character that cannot start a word.
                    size_t k = out.size();
                    // Walks back over the Latin run before the cut. With two CJK characters
                    // followed by "ab" and a "c" that does not fit, `k` ends after the CJK
                    // characters and "ab" moves down to join "c". If the run fills the whole line
                    // there is no such place, and the cut stays at the end.
                    while (k > lineStart && IsPrintableAscii(out[k - 1]) &&
                           IsWordStart(out[k - 1])) {
                        --k;
                    }
                    if (k > lineStart) {
                        cut = k;
                    }
                }
                // Breaking between two characters of one word (not East Asian text, which
                // breaks anywhere) splits the word.
                if (cut == out.size() && !IsEastAsian(prev) && !IsEastAsian(c)) {
                    // Wrapping goes on after this, so `out` still receives the rest of the text
                    // that has room.
                    fits = false;
                }
                out.insert(out.begin() + static_cast<ptrdiff_t>(cut), u'\n');
                at = cut + 1;
            }
            newLine(at);
            wrapped = true;
            // The characters that moved down are measured again, as their old widths included
            // kerning and spacing from the previous line.
            width = Measure(s, out, lineStart, out.size());
            if (out.size() > lineStart) {
                size_t l2 = 1;
                size_t last = out.size() - 1;
                // Steps back to the first half of a surrogate pair, so that `prev` is the whole
                // character.
                if (Unicode::IsLowSurrogate(out[last]) && last > lineStart) {
                    --last;
                }
                prev = Unicode::CodePointAt(out, last, &l2);
                prevUnit = out[out.size() - 1];
            }
            // The left neighbour may have changed with the break, so kerning and spacing are
            // worked out afresh. On an empty line both the spacing and the previous character are
            // gone.
            w = gi.advance + font->GetKerning(prev, c, size) +
                (out.size() > lineStart ? s.spacingX : 0.0f);
        }
        if (IsSpace(unit)) {
            // Taken before the append, so it is the index the space is about to get in `out`.
            space = out.size();
        }
        out.append(text.substr(i, len));
        width += w;
        prev = c;
        prevUnit = text[i + len - 1];
        i += len;
    }

    if (truncated) {
        // A word cut by the end of the room goes whole (the ellipsis below cuts anywhere).
        if (!useEllipsis && space != std::u16string::npos && space >= lineStart) {
            out.resize(space);
        }
        // Spaces left at the cut would count in the width and shift centred or right-aligned
        // lines.
        while (out.size() > lineStart && IsSpace(out.back())) {
            out.pop_back();
        }
    }
    if (truncated && useEllipsis) {
        // The last line ends in "..." within the region.
        const float dots = 3.0f * GlyphWidth(s, U'.', 0) + 2.0f * s.spacingX;
        // Room is kept for the dots and the spacing before them: with dots 4 wide, spacing 1 and a
        // region of 100, the text may take 85. If nothing more can be removed, the dots are added
        // even when they are too wide.
        while (out.size() > lineStart &&
               Measure(s, out, lineStart, out.size()) + s.spacingX + dots > region + 0.001f) {
            out.pop_back();
            // Removing the second half of a pair would leave a lone first half, so that goes too.
            if (!out.empty() && Unicode::IsHighSurrogate(out.back())) {
                out.pop_back();
            }
        }
        while (out.size() > lineStart && IsSpace(out.back())) {
            out.pop_back();
        }
        out.append(u"...");
    }
    return fits;
}

// Adds quads to `g` for the glyphs and for underline and strike lines. Layout supplies the
// positions, while colour and the sub, underline and strike states come from the local replay of
// the tags.
void UIText::Print(const UITextSettings& s, std::u16string_view text, UIGeometry& g) {
    Font* font = s.fontOrBuiltin();
    const Color32 tint(s.tint);
    // The stack's bottom is the tint at full alpha; the tint's alpha multiplies every colour.
    std::vector<Color> colors{Color{s.tint.r, s.tint.g, s.tint.b, 1.0f}};
    const Vector2 solid = font->solidUV();
    const float lineHeight = s.finalLineHeight();
    // Colours need the stack; the layout walk only knows the style, so colours are tracked
    // here by replaying the tags in order.
    size_t tagCursor = 0;
    TextMarkupState colourState;
    Layout(s, text,
           [&](size_t i, const Cell& cell, const TextMarkupState& style, char32_t c,
               const GlyphInfo& gi, int size) {
               (void)style;
               // `tagCursor` is the end of the last tag parsed. The guard parses a tag at its
               // first unit only; parsing again from inside it could change the colour stack
               // twice. A "[" that opens no tag falls through and is drawn.
               if (i >= tagCursor && s.encoding && text[i] == u'[') {
                   size_t j = i;
                   if (TextMarkup::ParseSymbol(text, j, &colors, false, colourState)) {
                       tagCursor = j;
                       return;
                   }
               }
               if (i < tagCursor || !cell.room || c == 0) {
                   return;
               }
               Color32 col = tint;
               if (!colourState.ignoreColor) {
                   const Color& top = colors.back();
                   // The alphas multiply: 0.5 from a tag under a tint of 0.5 gives 0.25.
                   col = Color32(Color{top.r, top.g, top.b, top.a * s.tint.a});
               }
               const float top = -static_cast<float>(cell.line) * lineHeight;
               float baseline = top - font->ascent(s.fontSize);
               if (colourState.sub == TextMarkupState::kSubscript) {
                   baseline -= 0.25f * static_cast<float>(s.fontSize);
               } else if (colourState.sub == TextMarkupState::kSuperscript) {
                   baseline += 0.35f * static_cast<float>(s.fontSize);
               }
               // An invisible glyph adds no quad of its own, but underline and strike still run
               // beneath and through it.
               if (gi.visible) {
                   g.AddQuad({cell.x0 + gi.x0, baseline + gi.y0, 0},
                             {cell.x0 + gi.x1, baseline + gi.y1, 0}, gi.uv0, gi.uv1, col);
               }
               // One sixteenth of the glyph size in whole units, at least 1: size 32 gives 2.
               const float thick = std::max(1.0f, std::round(static_cast<float>(size) / 16.0f));
               if (colourState.underline) {
                   const float y = baseline - 0.1f * static_cast<float>(size);
                   // Both corners use the same texture point, so the line has one even colour and
                   // can share the font's texture with the glyphs.
                   g.AddQuad({cell.x0, y - thick, 0}, {cell.x1, y, 0}, solid, solid, col);
               }
               if (colourState.strike) {
                   const float y = baseline + 0.3f * static_cast<float>(size);
                   g.AddQuad({cell.x0, y - 0.5f * thick, 0}, {cell.x1, y + 0.5f * thick, 0}, solid,
                             solid, col);
               }
           });
}

// `caret`, `selStart` and `selEnd` are UTF-16 indexes into `text`, tags included. The selection
// may be given backwards and excludes its end. Either geometry may be null, which skips that part.
void UIText::PrintCaretAndSelection(const UITextSettings& s, std::u16string_view text, int caret,
                                    int selStart, int selEnd, UIGeometry* caretGeom,
                                    UIGeometry* highlight, Color32 caretColor,
                                    Color32 highlightColor) {
    Font* font = s.fontOrBuiltin();
    const Vector2 solid = font->solidUV();
    const float lineHeight = s.finalLineHeight();
    const float fontH = static_cast<float>(s.fontSize);
    if (selStart > selEnd) {
        std::swap(selStart, selEnd);
    }
    bool caretDone = false;
    int hlLine = -1;
    float hlX0 = 0, hlX1 = 0;
    // Draws the run collected on one line as a single quad, which also covers the spacing between
    // its characters. A selected line without characters has no width and draws nothing.
    const auto flushHighlight = [&] {
        if (highlight && hlLine >= 0 && hlX1 > hlX0) {
            const float top = -static_cast<float>(hlLine) * lineHeight;
            highlight->AddQuad({hlX0, top - fontH, 0}, {hlX1, top, 0}, solid, solid,
                               highlightColor);
        }
        hlLine = -1;
    };
    const auto placeCaret = [&](float x, int line) {
        if (caretGeom && !caretDone) {
            const float top = -static_cast<float>(line) * lineHeight;
            caretGeom->AddQuad({x, top - fontH, 0}, {x + 2.0f, top, 0}, solid, solid, caretColor);
        }
        caretDone = true;
    };
    int lastLine = 0;
    // The caret's place if Layout makes no call, as for empty text: the start of an empty line,
    // which is 50 when centred in a width of 100.
    float lastX = AlignOffset(s, 0.0f);
    Layout(
        s, text,
        [&](size_t i, const Cell& cell, const TextMarkupState&, char32_t c, const GlyphInfo&, int) {
            const int idx = static_cast<int>(i);
            if (idx == caret) {
                placeCaret(cell.x0, cell.line);
            }
            if (idx >= selStart && idx < selEnd && (cell.room || c == U'\n')) {
                if (hlLine != cell.line) {
                    flushHighlight();
                    hlLine = cell.line;
                    hlX0 = cell.x0;
                }
                // A break takes no room, so it ends the run at the pen without widening it.
                hlX1 = cell.room ? cell.x1 : cell.x0;
            }
            lastLine = c == U'\n' ? cell.line + 1 : cell.line;
            lastX = c == U'\n' ? AlignOffset(s, 0.0f) : cell.x1;
        });
    // The last run has no later line to trigger its flush.
    flushHighlight();
    if (caret >= static_cast<int>(text.size())) {
        placeCaret(lastX, lastLine);
    }
}

// Appends two corners, bottom left and top right, for each index appended, and clears neither
// vector. The two lookups below depend on this pairing: character k has its corners at 2k and 2k +
// 1. Tags and breaks are left out, but the indexes still count them.
void UIText::PrintExactCharacterPositions(const UITextSettings& s, std::u16string_view text,
                                          std::vector<Vector3>& verts, std::vector<int>& indices) {
    const float lineHeight = s.finalLineHeight();
    const float fontH = static_cast<float>(s.fontSize);
    Layout(
        s, text,
        [&](size_t i, const Cell& cell, const TextMarkupState&, char32_t, const GlyphInfo&, int) {
            if (!cell.room) {
                return;
            }
            const float top = -static_cast<float>(cell.line) * lineHeight;
            verts.push_back({cell.x0, top - fontH, 0});
            verts.push_back({cell.x1, top, 0});
            indices.push_back(static_cast<int>(i));
        });
}

int UIText::GetExactCharacterIndex(const std::vector<Vector3>& verts,
                                   const std::vector<int>& indices, const Vector2& pos) {
    for (size_t k = 0; k < indices.size() && 2 * k + 1 < verts.size(); ++k) {
        const Vector3& a = verts[2 * k];
        const Vector3& b = verts[2 * k + 1];
        // Left and bottom edges belong to the box, right and top do not, so a point on a shared
        // edge matches one character.
        if (pos.x >= a.x && pos.x < b.x && pos.y >= a.y && pos.y < b.y) {
            return indices[k];
        }
    }
    // A point in the spacing between two boxes also ends here.
    return -1;
}

// Finds the index for a caret near `pos`. The closest line is chosen first, and the horizontal
// distance decides only between boxes within 0.01 of the same vertical distance. Without boxes the
// result is `textLength`.
int UIText::GetApproximateCharacterIndex(const std::vector<Vector3>& verts,
                                         const std::vector<int>& indices, const Vector2& pos,
                                         int textLength) {
    float bestDy = 1e30f;
    float bestDx = 1e30f;
    int best = textLength;
    for (size_t k = 0; k < indices.size() && 2 * k + 1 < verts.size(); ++k) {
        const Vector3& a = verts[2 * k];
        const Vector3& b = verts[2 * k + 1];
        const float dy = pos.y < a.y ? a.y - pos.y : pos.y > b.y ? pos.y - b.y : 0.0f;
        const float mid = 0.5f * (a.x + b.x);
        const float dx = std::fabs(pos.x - mid);
        if (dy < bestDy - 0.01f || (std::fabs(dy - bestDy) <= 0.01f && dx < bestDx)) {
            bestDy = dy;
            bestDx = dx;
            // The right half of a character means the place after it: in a box from 10 to 20, x =
            // 17 gives the index plus 1 and x = 12 the index itself.
            best = pos.x > mid ? indices[k] + 1 : indices[k];
        }
    }
    return best;
}

// Takes no settings, so tags are removed whether or not markup is switched on for a label. A "["
// that does not open a tag is kept.
std::u16string UIText::StripSymbols(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    TextMarkupState st;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        if (text[i] == u'[' && TextMarkup::ParseSymbol(text, j, nullptr, false, st)) {
            i = j;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace engine
