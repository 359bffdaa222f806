#include "ui/ArabicFixer.h"

#include "engine/text/Unicode.h"
#include "ui/ArabicFixerTool.h"

namespace qov {

std::u16string ArabicFixer::Fix(std::u16string_view str, bool showTashkeel, bool useHinduNumbers,
                                bool considerBBCode) {
    const ArabicFixerTool::Options options{showTashkeel, useHinduNumbers, considerBBCode};
    // Lines are fixed one by one; empty lines stay.
    std::u16string out;
    out.reserve(str.size());
    size_t start = 0;
    while (true) {
        const size_t nl = str.find(u'\n', start);
        const std::u16string_view line = str.substr(
            start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start);
        ArabicFixerTool::AppendFixMixLangLine(line, true, options, out);
        if (nl == std::u16string_view::npos) {
            return out;
        }
        out += u'\n';
        start = nl + 1;
    }
}

std::string ArabicFixer::Fix(std::string_view utf8, bool showTashkeel, bool useHinduNumbers,
                             bool considerBBCode) {
    return engine::Unicode::ToUtf8(
        Fix(engine::Unicode::FromUtf8(utf8), showTashkeel, useHinduNumbers, considerBBCode));
}

std::u16string ArabicFixer::FixInputText(std::u16string_view text, bool isSupportArabic,
                                         bool hideInput) {
    if (!isSupportArabic || hideInput) {
        return std::u16string(text);
    }
    return Fix(text, true, false, false);
}

}  // namespace qov
