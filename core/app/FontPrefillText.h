#pragma once

#include <string_view>

namespace qov {

// The 4,000 Chinese characters (2,684 distinct, 12,000 bytes of UTF-8) that the run step
// puts into the main UI font's glyph atlas, so the first screens do not stall on glyphs.
std::string_view FontPrefillText();

}  // namespace qov
