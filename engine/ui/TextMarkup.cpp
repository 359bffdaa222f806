/*
 * Reads one bracketed tag at a time out of label text and turns it into style flags or entries of
 * a colour stack. The caller walks the text, offers each position to ParseSymbol and treats it as
 * plain text when that returns false. ParseColor and EncodeColor convert between hexadecimal
 * digits and channels of 0 to 1.
 */
#include "engine/ui/TextMarkup.h"

#include <cmath>
#include <string>

namespace engine {

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The tag's inner text equals `word` with ASCII letters in either case.
bool Is(std::u16string_view inner, std::u16string_view word) {
    if (inner.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < inner.size(); ++i) {
        // Only the tag is lowered, so `word` must be given in lower case.
        if (Lower(inner[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Writes `out` only once all digits have proved valid; six digits leave alpha at 1.
bool TextMarkup::ParseColor(std::u16string_view hex, Color& out) {
    if (hex.size() != 6 && hex.size() != 8) {
        return false;
    }
    float ch[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t k = 0; k < hex.size() / 2; ++k) {
        const int hi = HexValue(hex[2 * k]);
        const int lo = HexValue(hex[2 * k + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // "FF8000" gives 1, 128 / 255 (about 0.502) and 0.
        ch[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = Color{ch[0], ch[1], ch[2], ch[3]};
    return true;
}

std::u16string TextMarkup::EncodeColor(const Color& c) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (float v : {c.r, c.g, c.b}) {
        const float clamped = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        // Rounds to the nearest step: 0.5 becomes 127.5, then 128, written "80". Alpha is not
        // written.
        const int byte = static_cast<int>(std::lround(clamped * 255.0f));
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

bool TextMarkup::ParseSymbol(std::u16string_view text, size_t& index, std::vector<Color>* colors,
                             bool premultiply, TextMarkupState& state) {
    if (index >= text.size() || text[index] != u'[') {
        return false;
    }
    const size_t close = text.find(u']', index + 1);
    if (close == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view inner = text.substr(index + 1, close - index - 1);
    // A second "[" before the "]" makes the first one plain text, so in "[x [b]" the inner tag can
    // still be found from its own bracket.
    if (inner.find(u'[') != std::u16string_view::npos) {
        return false;
    }
    bool known = true;
    if (inner == u"-") {
        // With just the bottom colour left the tag is still consumed, but nothing is popped.
        if (colors && colors->size() > 1) {
            colors->pop_back();
        }
    } else if (Is(inner, u"b")) {
        state.bold = true;
    } else if (Is(inner, u"i")) {
        state.italic = true;
    } else if (Is(inner, u"u")) {
        state.underline = true;
    } else if (Is(inner, u"s")) {
        state.strike = true;
    } else if (Is(inner, u"c")) {
        state.ignoreColor = true;
    } else if (Is(inner, u"/b")) {
        state.bold = false;
    } else if (Is(inner, u"/i")) {
        state.italic = false;
    } else if (Is(inner, u"/u")) {
        state.underline = false;
    } else if (Is(inner, u"/s")) {
        state.strike = false;
    } else if (Is(inner, u"/c")) {
        state.ignoreColor = false;
    } else if (Is(inner, u"sub")) {
        state.sub = TextMarkupState::kSubscript;
    } else if (Is(inner, u"sup")) {
        state.sub = TextMarkupState::kSuperscript;
    } else if (Is(inner, u"/sub") || Is(inner, u"/sup")) {
        // Either closing form ends either script, since one field holds both.
        state.sub = TextMarkupState::kNone;
    } else if (Is(inner, u"/url") || (inner.size() > 4 && Is(inner.substr(0, 4), u"url="))) {
        // Links carry no style.
    } else {
        // What is left must be a colour. "[url=]" also lands here, as it has nothing after the
        // sign, and fails on its four characters.
        Color c;
        known = ParseColor(inner, c);
        if (known && colors) {
            // Half-transparent red "FF000080" is pushed with r = 0.502 instead of 1.
            if (premultiply) {
                c.r *= c.a;
                c.g *= c.a;
                c.b *= c.a;
            }
            colors->push_back(c);
        }
    }
    if (known) {
        index = close + 1;
    }
    return known;
}

}  // namespace engine
