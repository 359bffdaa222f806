/*
 * Connects callers to the bidirectional engine and decides how a label's text goes through it. The
 * interface methods forward to BidiReference, with the string operations wrapped so that an
 * exception is logged and the input returned. ProcessLabelText first finds the base level, then
 * optionally adds direction marks, and last produces the visual text with the markup-aware or the
 * plain operation.
 */
#include "ui/Bidi.h"

#include <exception>
#include <typeinfo>

#include "core/base/Formatter.h"
#include "engine/app/Logger.h"
#include "ui/BidiReference.h"

namespace qov::Bidi {

using engine::BidiClass;

BidiClass UnicodeCharMap::GetType(char16_t c, ArabicType type) {
    if (IsSelectArabicType(type, ArabicType::Cs_to)) {
        // The letters count as numbers; "/" stays a common separator, which joins them also
        // after an Arabic letter has made them Arabic numbers (a European separator would
        // join European numbers only and split the words there).
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            return BidiClass::EN;
        }
    }
    if (IsSelectArabicType(type, ArabicType::Et_to) && c == u'#') {
        return BidiClass::EN;
    }
    return GetType1(c);
}

namespace {

// The caller gets its text back when an operation fails.
template <class F>
std::u16string Guarded(std::u16string_view input, F&& op) {
    try {
        return op();
    } catch (const std::exception& e) {
        engine::Logger::Log(Formatter::FormatOrRaw("[ERROR]{0}:{1}\n{2}\ninputStr=={3}",
                                                   typeid(e).name(), e.what(), "",
                                                   engine::Unicode::ToUtf8(input)));
        return std::u16string(input);
    }
}

}  // namespace

int BidiInterface::GetHtmlBaseLevel(std::u16string_view s) {
    return BidiReference::GetHtmlBaseLevel(s);
}

int BidiInterface::GetBBCodeBaseLevel(std::u16string_view s) {
    return BidiReference::GetBBCodeBaseLevel(s);
}

int BidiInterface::GetBaseLevel(std::u16string_view s) {
    return BidiReference::GetBaseLevel(s);
}

std::u16string BidiInterface::GetDisplay(std::u16string_view text, int baseLevel, bool replaceChar,
                                         ArabicType type) {
    return Guarded(text,
                   [&] { return BidiReference::GetDisplay(text, baseLevel, replaceChar, type); });
}

std::u16string BidiInterface::GetBBCodeDisplay(std::u16string_view text, int baseLevel,
                                               ArabicType type) {
    return Guarded(text, [&] { return BidiReference::GetBBCodeDisplay2(text, baseLevel, type); });
}

std::u16string BidiInterface::AddALM(std::u16string_view s) {
    return Guarded(s, [&] { return BidiReference::AddALM(s); });
}

LabelText ProcessLabelText(std::u16string_view text, const LabelTextSettings& settings) {
    // Returned as it is when fixing does not apply: the text unchanged and level 0, which selects
    // the ordinary wrap.
    LabelText out{std::u16string(text), 0};
    if (!(settings.rightToLeft || settings.isCustomLabel) || !settings.autoFixArabic) {
        return out;
    }
    // The level is taken from the text before any marks are added. With markup on, tags are
    // skipped so that their Latin letters do not decide it.
    int level = settings.encoding ? BidiInterface::GetBBCodeBaseLevel(out.text)
                                  : BidiInterface::GetBaseLevel(out.text);
    if (IsSelectArabicType(settings.arabicType, ArabicType::Alm)) {
        // Added marks force a right-to-left base, whatever level was detected.
        level = 1;
        out.text = BidiInterface::AddALM(out.text);
    }
    // The plain operation is told to expand escapes; the markup one does so by itself.
    out.text = settings.encoding
                   ? BidiInterface::GetBBCodeDisplay(out.text, level, settings.arabicType)
                   : BidiInterface::GetDisplay(out.text, level, true, settings.arabicType);
    out.baseLevel = level;
    return out;
}

}  // namespace qov::Bidi
