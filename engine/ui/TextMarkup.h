#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/object/Color.h"

namespace engine {

// Style flags that inline markup switches on and off.
struct TextMarkupState {
    enum Script { kNone = 0, kSubscript = 1, kSuperscript = 2 };
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool ignoreColor = false;
    int sub = kNone;
};

// The label text layer's inline markup: "[RRGGBB]" and "[RRGGBBAA]" push a colour, "[-]"
// pops one, "[b]" "[i]" "[u]" "[s]" "[c]" "[sub]" "[sup]" and their "[/..]" forms switch
// styles (letters in either case), "[url=...]" and "[/url]" mark links.
class TextMarkup {
public:
    // Recognises a tag starting at `index` (a "["). On success applies it to `state` and
    // `colors` (when given; its bottom entry is never popped), moves `index` past the tag
    // and returns true; otherwise leaves everything unchanged.
    static bool ParseSymbol(std::u16string_view text, size_t& index, std::vector<Color>* colors,
                            bool premultiply, TextMarkupState& state);
    // "RRGGBB" or "RRGGBBAA" hexadecimal digits.
    static bool ParseColor(std::u16string_view hex, Color& out);
    // Six upper-case hexadecimal digits of a colour's channels.
    static std::u16string EncodeColor(const Color& c);
};

}  // namespace engine
