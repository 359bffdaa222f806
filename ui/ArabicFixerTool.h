#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Color.h"

namespace qov {

// One diacritic taken out of an Arabic run and where it stood.
struct TashkeelLocation {
    char16_t tashkeel;
    // Index in the run before removal.
    int position;
    // Number of remaining characters before it: the mark goes back after the last of them.
    int anchor;
};

// The three switches of one fix.
struct ArabicFixerOptions {
    bool showTashkeel = true;
    bool useHinduNumbers = false;
    bool considerBBCode = false;
};

// The steps of the input's Arabic fixer: a logical line in, a visual line out for a renderer
// that neither shapes nor reorders.
class ArabicFixerTool {
public:
    using Options = ArabicFixerOptions;

    enum SegmentType { kNeutral = 0, kArabic = 1, kOtherLetters = 2, kNumber = 3, kBracket = 9 };
    struct Segment {
        int start;
        int end;  // last unit, inclusive
        int type;
        int partner = -1;  // the other bracket of a bracket segment
    };

    // Markup state carried across the reordered pieces of one line.
    class BBCode {
    public:
        enum SubType { kNone = 0, kSubscript = 1, kSuperscript = 2 };

        BBCode() { Clear(); }
        void Clear();
        void MarkOld();
        std::u16string GetBBCodeStartString() const;
        std::u16string GetBBCodeEndString() const;
        // The tag that undoes `tag` when read in the other direction.
        std::u16string GetReverseString(std::u16string_view tag) const;

        bool bold, italic, underline, strikethrough, ignoreColor;
        int subType;
        std::vector<engine::Color> colors;
        bool old_bold, old_italic, old_underline, old_strikethrough, old_ignoreColor;
        int old_subType;
        int old_colors;
        engine::Color lastColor;
    };

    // One line; `checkArabic` returns a line without Arabic characters unchanged.
    static std::u16string FixMixLangLine(std::u16string_view str, bool checkArabic,
                                         const Options& options = {});
    static void AppendFixMixLangLine(std::u16string_view str, bool checkArabic,
                                     const Options& options, std::u16string& out);
    // Shapes and reverses one Arabic run.
    static std::u16string FixLine2(std::u16string_view s, const Options& options);
    // Cuts a line into segments; bracket segments carry their partner's index.
    static void ParseMixLangeLine(std::u16string_view line, std::vector<Segment>& segments);
    // Code points in reverse order, paired brackets mirrored.
    static std::u16string ReversString(std::u16string_view s);

    static bool IsArabicCharacter(char32_t c);
    static bool IsCurrency(char32_t c);
};

}  // namespace qov
