#pragma once

#include <string>
#include <string_view>

namespace qov::Bidi {

// Contextual shaping for label text: harakat removed, letters in their joining forms, the
// lam-alef and Allah ligatures; the text stays in logical order.
class ArabicReshaper {
public:
    static std::u16string Reshape(std::u16string_view s);
    static bool IsHaraka(char16_t c);
};

}  // namespace qov::Bidi
