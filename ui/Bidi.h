#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/text/Unicode.h"

namespace qov {

// The label's `arabicType` flags.
enum class ArabicType : int { None = 0, Alm = 1, Cs_to = 2, Et_to = 4 };

inline bool IsSelectArabicType(ArabicType type, ArabicType flag) {
    return (static_cast<int>(type) & static_cast<int>(flag)) != 0;
}

namespace Bidi {

// Bidirectional classes per UTF-16 unit, with the label's class flags.
class UnicodeCharMap {
public:
    static engine::BidiClass GetType1(char16_t c) { return engine::Unicode::BidiClassOf(c); }
    // With Cs_to "/" is CS and ASCII letters are EN; with Et_to "#" is EN.
    static engine::BidiClass GetType(char16_t c, ArabicType type);
};

// Mirror glyphs, for characters that end at an odd level.
class Mirror {
public:
    static char16_t Mirrored(char16_t c) { return engine::Unicode::MirrorOf(c); }
};

// The script-facing right-to-left operations. The string operations never fail towards
// the caller: on a failure they log it and give the input back.
class BidiInterface {
public:
    static int GetHtmlBaseLevel(std::u16string_view s);
    static int GetBBCodeBaseLevel(std::u16string_view s);
    static int GetBaseLevel(std::u16string_view s);
    static std::u16string GetDisplay(std::u16string_view text, int baseLevel, bool replaceChar,
                                     ArabicType type);
    static std::u16string GetBBCodeDisplay(std::u16string_view text, int baseLevel,
                                           ArabicType type);
    static std::u16string AddALM(std::u16string_view s);
};

// What a label's text path needs to decide, per text it shows.
struct LabelTextSettings {
    bool rightToLeft = false;  // the game language's right-to-left flag
    bool isCustomLabel = false;
    bool autoFixArabic = false;
    ArabicType arabicType = ArabicType::None;
    bool encoding = false;  // the label's markup switch
};

struct LabelText {
    std::u16string text;
    // 0: wrap with the ordinary wrap; otherwise with the right-to-left wrap.
    int baseLevel = 0;
};

// The label's processing step: its level and its visual text, before wrapping.
LabelText ProcessLabelText(std::u16string_view text, const LabelTextSettings& settings);

}  // namespace Bidi
}  // namespace qov
