/*
 * Converts between UTF-8 and UTF-16 and answers character questions from ICU's data. Surrogate
 * pairs are read through CodePointAt and written through AppendCodePoint, which the conversions,
 * lower-casing and text element search share. Answers for the BMP that are asked often are
 * computed once into tables of 65536 entries on first use, while higher code points go to ICU each
 * time. The normaliser is shared by all threads, but each thread has its own break iterator. If
 * ICU's data cannot be loaded, normalising returns its input and text elements fall back to code
 * points.
 */
#include "engine/text/Unicode.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/app/Utf8.h"

namespace engine {

namespace {

const UChar* AsUChar(const char16_t* s) {
    // Both types are 16-bit units, so the pointer is only retyped and nothing is copied.
    return reinterpret_cast<const UChar*>(s);
}

// ICU's direction values in the reference implementation's numbering.
BidiClass FromIcu(UCharDirection d) {
    // The two numberings differ, so a plain cast would be wrong: ICU's right-to-left is 1, which
    // is LRE in BidiClass, where R is 3.
    switch (d) {
        case U_LEFT_TO_RIGHT:
            return BidiClass::L;
        case U_RIGHT_TO_LEFT:
            return BidiClass::R;
        case U_EUROPEAN_NUMBER:
            return BidiClass::EN;
        case U_EUROPEAN_NUMBER_SEPARATOR:
            return BidiClass::ES;
        case U_EUROPEAN_NUMBER_TERMINATOR:
            return BidiClass::ET;
        case U_ARABIC_NUMBER:
            return BidiClass::AN;
        case U_COMMON_NUMBER_SEPARATOR:
            return BidiClass::CS;
        case U_BLOCK_SEPARATOR:
            return BidiClass::B;
        case U_SEGMENT_SEPARATOR:
            return BidiClass::S;
        case U_WHITE_SPACE_NEUTRAL:
            return BidiClass::WS;
        case U_OTHER_NEUTRAL:
            return BidiClass::ON;
        case U_LEFT_TO_RIGHT_EMBEDDING:
            return BidiClass::LRE;
        case U_LEFT_TO_RIGHT_OVERRIDE:
            return BidiClass::LRO;
        case U_RIGHT_TO_LEFT_ARABIC:
            return BidiClass::AL;
        case U_RIGHT_TO_LEFT_EMBEDDING:
            return BidiClass::RLE;
        case U_RIGHT_TO_LEFT_OVERRIDE:
            return BidiClass::RLO;
        case U_POP_DIRECTIONAL_FORMAT:
            return BidiClass::PDF;
        case U_DIR_NON_SPACING_MARK:
            return BidiClass::NSM;
        case U_BOUNDARY_NEUTRAL:
            return BidiClass::BN;
        case U_FIRST_STRONG_ISOLATE:
            return BidiClass::FSI;
        case U_LEFT_TO_RIGHT_ISOLATE:
            return BidiClass::LRI;
        case U_RIGHT_TO_LEFT_ISOLATE:
            return BidiClass::RLI;
        case U_POP_DIRECTIONAL_ISOLATE:
            return BidiClass::PDI;
        default:
            return BidiClass::L;
    }
}

const UNormalizer2* Nfkc() {
    // ICU owns this instance, so it must not be closed. A failure is logged once and the null is
    // kept, so callers have to test for it.
    static const UNormalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* inst = unorm2_getNFKCInstance(&status);
        if (U_FAILURE(status)) {
            Logger::LogError(std::string("Unicode: no NFKC data: ") + u_errorName(status));
            return static_cast<const UNormalizer2*>(nullptr);
        }
        return inst;
    }();
    return n;
}

bool StandsAloneByProperty(char32_t c) {
    // The values that return true neither extend a neighbour nor get extended. Combining marks,
    // joiners, Hangul jamo, regional indicators and emoji modifiers all land in the default and
    // force the full rules.
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_OTHER:
        case U_GCB_CONTROL:
        case U_GCB_CR:
        case U_GCB_LF:
            return true;
        default:
            return false;
    }
}

// Whether the cluster rules always break on both sides of `c` (CR LF aside).
bool StandsAlone(char32_t c) {
    // One bit per BMP code point, filled under the lock of the static's initialisation, so later
    // calls skip the ICU property lookup.
    static const std::vector<bool> bmp = [] {
        std::vector<bool> bits(0x10000);
        for (uint32_t k = 0; k < 0x10000; ++k) {
            bits[k] = StandsAloneByProperty(k);
        }
        return bits;
    }();
    return c < 0x10000 ? bmp[c] : StandsAloneByProperty(c);
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

UBreakIterator* CharacterBreaks() {
    // An iterator holds its text and position, so threads cannot share one. Opening it is costly,
    // hence one per thread, closed when the thread ends. After a failed open the null stays for
    // that thread.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            Logger::LogError(std::string("Unicode: no break data: ") + u_errorName(status));
            b = nullptr;
        }
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(b);
    }();
    return it.get();
}

}  // namespace

std::u16string Unicode::FromUtf8(std::string_view utf8) {
    // The repaired string must outlive the view taken of it below. With no repaired string the
    // input is decoded in place.
    const std::optional<std::string> repaired = Utf8::Repair(utf8);
    const std::string_view s = repaired ? std::string_view(*repaired) : utf8;
    std::u16string out;
    // Enough for any input, since no sequence gives more units than it has bytes: four bytes
    // become two units.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Valid after the repair, so the lead byte gives the length.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Masks off the length bits of the lead byte, then each following byte adds six bits. E2
        // 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        AppendCodePoint(out, cp);
        i += len;
    }
    return out;
}

std::string Unicode::ToUtf8(std::u16string_view s) {
    std::string out;
    // Exact for ASCII only; other text makes the string grow, as one unit can need three bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char16_t u = s[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            ++i;
            continue;
        }
        size_t n = 1;
        char32_t c = CodePointAt(s, i, &n);
        i += n;
        // CodePointAt returns a surrogate only when it is unpaired. UTF-8 cannot encode one, so it
        // is written as EF BF BD.
        if (IsSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        // The last byte has the same shape for every length above one, so the branches write only
        // what precedes it.
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

char32_t Unicode::CodePointAt(std::u16string_view s, size_t i, size_t* units) {
    // The index must be below s.size(); only the unit after it is range-checked.
    const char16_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
        if (units) {
            *units = 2;
        }
        // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    if (units) {
        *units = 1;
    }
    return u;
}

void Unicode::AppendCodePoint(std::u16string& out, char32_t c) {
    // A lone surrogate also takes this branch and is kept unchanged, so text that is not well
    // formed survives a round trip through CodePointAt.
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // The reverse of CodePointAt: 0x1F600 leaves 0xF600, whose upper bits give D83D and lower
        // ten bits DE00. The value must not exceed 0x10FFFF.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool Unicode::IsWellFormed(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            // Steps over the low half, which would otherwise be seen as unpaired on the next
            // round.
            ++i;
        } else if (IsSurrogate(s[i])) {
            return false;
        }
    }
    return true;
}

std::atomic<const GeneralCategory*> Unicode::bmpCategories_{nullptr};
std::atomic<const BidiClass*> Unicode::bmpBidi_{nullptr};

GeneralCategory Unicode::CategorySlow(char32_t c) {
    if (c < 0x10000) {
        // One byte per BMP code point, built once.
        static const GeneralCategory* table = [] {
            auto* t = new GeneralCategory[0x10000];
            for (uint32_t k = 0; k < 0x10000; ++k) {
                // The enum follows ICU's numbering, so the cast needs no mapping; reordering the
                // enum would break it.
                t[k] = static_cast<GeneralCategory>(u_charType(static_cast<UChar32>(k)));
            }
            // Published only once the table is full. The release pairs with the acquire in
            // Category, so a thread that sees the pointer also sees the entries. Threads arriving
            // earlier wait on the static and use its result.
            bmpCategories_.store(t, std::memory_order_release);
            return t;
        }();
        return table[c];
    }
    return static_cast<GeneralCategory>(u_charType(static_cast<UChar32>(c)));
}

BidiClass Unicode::BidiClassSlow(char16_t unit) {
    static const BidiClass* table = [] {
        auto* t = new BidiClass[0x10000];
        for (uint32_t k = 0; k < 0x10000; ++k) {
            t[k] = FromIcu(u_charDirection(static_cast<UChar32>(k)));
        }
        // Same publishing order as the category table: fill first, then store with release for the
        // inline reader.
        bmpBidi_.store(t, std::memory_order_release);
        return t;
    }();
    return table[unit];
}

char16_t Unicode::MirrorOf(char16_t unit) {
    // Few characters have a mirror: a bit per BMP unit says which to look up.
    static const std::vector<bool> mirrored = [] {
        std::vector<bool> bits(0x10000);
        for (uint32_t k = 0; k < 0x10000; ++k) {
            bits[k] = u_charMirror(static_cast<UChar32>(k)) != static_cast<UChar32>(k);
        }
        return bits;
    }();
    if (!mirrored[unit]) {
        return unit;
    }
    const UChar32 m = u_charMirror(unit);
    // A mirror outside the BMP would not fit in one unit, so the original is returned.
    return m < 0x10000 ? static_cast<char16_t>(m) : unit;
}

std::u16string Unicode::NormalizeKC(std::u16string_view s) {
    const UNormalizer2* n = Nfkc();
    if (!n || s.empty()) {
        return std::u16string(s);
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto len = static_cast<int32_t>(s.size());
    // Gives the length of the leading part that is certainly normalised. If that is the whole
    // text, the work below is skipped.
    const int32_t done = unorm2_spanQuickCheckYes(n, AsUChar(s.data()), len, &status);
    if (U_FAILURE(status)) {
        return std::u16string(s);
    }
    if (done == len) {
        return std::u16string(s);
    }
    // Normalise only the tail that needs it, appended to the part already in form.
    std::u16string out(s.substr(0, static_cast<size_t>(done)));
    // A first guess that suits most text. Two U+FDFA get room for 20 units but expand to 36, so
    // the first attempt overflows and the second uses the length ICU reported.
    int32_t capacity = static_cast<int32_t>(s.size()) * 2 + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(static_cast<size_t>(capacity));
        status = U_ZERO_ERROR;
        // Appending through ICU rather than joining two strings matters at the seam, where the
        // start of the tail may compose with the end of the prefix.
        const int32_t got =
            unorm2_normalizeSecondAndAppend(n, reinterpret_cast<UChar*>(out.data()), done, capacity,
                                            AsUChar(s.data() + done), len - done, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = got;
            // Back to the finished prefix before the buffer grows again, as the next attempt
            // starts from its first done units.
            out.resize(static_cast<size_t>(done));
            continue;
        }
        if (U_FAILURE(status)) {
            return std::u16string(s);
        }
        out.resize(static_cast<size_t>(got));
        return out;
    }
    return std::u16string(s);
}

bool Unicode::IsNormalizedKC(char32_t c) {
    auto check = [](char32_t cp) {
        const UNormalizer2* n = Nfkc();
        UChar one[2];
        int32_t len = 0;
        // Writes one unit, or two for a code point above the BMP, which is why the buffer holds
        // two.
        U16_APPEND_UNSAFE(one, len, static_cast<UChar32>(cp));
        UErrorCode status = U_ZERO_ERROR;
        // "Maybe" concerns composing with what comes before; alone it stays.
        return n && unorm2_quickCheck(n, one, len, &status) != UNORM_NO && U_SUCCESS(status);
    };
    static const std::vector<bool> bmp = [&] {
        std::vector<bool> bits(0x10000);
        for (uint32_t k = 0; k < 0x10000; ++k) {
            // Surrogates are marked as normalised without asking, as a lone one is not a character
            // ICU could normalise.
            bits[k] = IsSurrogate(k) || check(k);
        }
        return bits;
    }();
    return c < 0x10000 ? bmp[c] : check(c);
}

void Unicode::TextElementBounds(std::u16string_view s, std::vector<uint32_t>& bounds) {
    bounds.clear();
    bounds.push_back(0);
    if (s.empty()) {
        return;
    }
    // Most text holds only characters that neither join nor get joined (letters, CJK,
    // emoji, controls): each is an element of its own, but CR LF. Anything else goes
    // through the full rules.
    bool simple = true;
    // Stops at the first character that may join a neighbour; a single one sends the whole text to
    // the iterator.
    for (size_t i = 0; i < s.size() && simple;) {
        size_t n = 1;
        simple = StandsAlone(CodePointAt(s, i, &n));
        i += n;
    }
    if (simple) {
        for (size_t i = 0; i < s.size();) {
            size_t n = 1;
            CodePointAt(s, i, &n);
            i += n;
            // Holds back the boundary between CR and LF. The text a, CR, LF, b gives 0, 1, 3, 4.
            if (i < s.size() && s[i - 1] == u'\r' && s[i] == u'\n') {
                continue;
            }
            bounds.push_back(static_cast<uint32_t>(i));
        }
        return;
    }
    UBreakIterator* it = CharacterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    if (it) {
        // Setting the text also puts the iterator at 0, so the first ubrk_next returns the end of
        // the first element and 0 is not added twice.
        ubrk_setText(it, AsUChar(s.data()), static_cast<int32_t>(s.size()), &status);
    }
    if (!it || U_FAILURE(status)) {
        // No break data: code points stand alone.
        for (size_t i = 0; i < s.size();) {
            size_t n = 1;
            CodePointAt(s, i, &n);
            i += n;
            bounds.push_back(static_cast<uint32_t>(i));
        }
        return;
    }
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
        bounds.push_back(static_cast<uint32_t>(b));
    }
    // The iterator keeps no pointer past this call.
    ubrk_setText(it, nullptr, 0, &status);
    // Callers rely on the last bound being the text's end, so it is added if the iterator stopped
    // short.
    if (bounds.back() != s.size()) {
        bounds.push_back(static_cast<uint32_t>(s.size()));
    }
}

char32_t Unicode::ToLower(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::u16string Unicode::ToLower(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const char16_t u = s[i];
        if (u < 0x80) {
            out.push_back(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
            ++i;
            continue;
        }
        size_t n = 1;
        const char32_t c = CodePointAt(s, i, &n);
        // A lone surrogate is copied as it is, so malformed text keeps its units.
        AppendCodePoint(out, IsSurrogate(c) ? c : ToLower(c));
        i += n;
    }
    return out;
}

std::string Unicode::ToLowerUtf8(std::string_view utf8) {
    // Pure ASCII is lowered byte by byte, without the two conversions. Other text takes the round
    // trip, which also replaces invalid bytes with U+FFFD.
    bool ascii = true;
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(utf8);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 32);
            }
        }
        return out;
    }
    return ToUtf8(ToLower(FromUtf8(utf8)));
}

PositionalForm Unicode::FormOf(char32_t c, std::u16string* base) {
    PositionalForm form;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE)) {
        case U_DT_ISOLATED:
            form = PositionalForm::Isolated;
            break;
        case U_DT_INITIAL:
            form = PositionalForm::Initial;
            break;
        case U_DT_MEDIAL:
            form = PositionalForm::Medial;
            break;
        case U_DT_FINAL:
            form = PositionalForm::Final;
            break;
        default:
            // The base string is not written on this path, so callers must go by the returned
            // form.
            return PositionalForm::None;
    }
    if (base) {
        base->clear();
        const UNormalizer2* n = Nfkc();
        UChar buf[32];
        UErrorCode status = U_ZERO_ERROR;
        // Takes one decomposition step, not the full normalisation: U+FE91 gives Initial and
        // U+0628. The length is negative if there is no mapping, and base then stays empty.
        const int32_t len =
            n ? unorm2_getRawDecomposition(n, static_cast<UChar32>(c), buf, 32, &status) : -1;
        if (len > 0 && U_SUCCESS(status)) {
            base->assign(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(len));
        }
    }
    return form;
}

}  // namespace engine
