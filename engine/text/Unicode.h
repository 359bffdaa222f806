#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// General categories, numbered as the character database's own enumeration.
enum class GeneralCategory : uint8_t {
    Cn = 0,
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Me,
    Mc,
    Nd,
    Nl,
    No,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Co,
    Cs,
    Pd,
    Ps,
    Pe,
    Pc,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Pi,
    Pf,
};

// Bidirectional classes, numbered as the reference implementation of the bidirectional
// algorithm numbers them.
enum class BidiClass : uint8_t {
    L = 0,
    LRE,
    LRO,
    R,
    AL,
    RLE,
    RLO,
    PDF,
    EN,
    ES,
    ET,
    AN,
    CS,
    NSM,
    BN,
    B,
    S,
    WS,
    ON,
    LRI,
    RLI,
    FSI,
    PDI,
};

// Positional shapes of a compatibility decomposition (presentation forms).
enum class PositionalForm : uint8_t { None, Isolated, Initial, Medial, Final };

namespace unicode_detail {

constexpr uint32_t Bit(GeneralCategory g) {
    return 1u << static_cast<uint32_t>(g);
}
constexpr uint32_t kLetters = Bit(GeneralCategory::Lu) | Bit(GeneralCategory::Ll) |
                              Bit(GeneralCategory::Lt) | Bit(GeneralCategory::Lm) |
                              Bit(GeneralCategory::Lo);
constexpr uint32_t kNumbers =
    Bit(GeneralCategory::Nd) | Bit(GeneralCategory::Nl) | Bit(GeneralCategory::No);
constexpr uint32_t kPunctuation = Bit(GeneralCategory::Pd) | Bit(GeneralCategory::Ps) |
                                  Bit(GeneralCategory::Pe) | Bit(GeneralCategory::Pc) |
                                  Bit(GeneralCategory::Po) | Bit(GeneralCategory::Pi) |
                                  Bit(GeneralCategory::Pf);
constexpr uint32_t kSymbols = Bit(GeneralCategory::Sm) | Bit(GeneralCategory::Sc) |
                              Bit(GeneralCategory::Sk) | Bit(GeneralCategory::So);

}  // namespace unicode_detail

// The character database and the text operations that rest on it. All functions are safe
// on any thread; invalid UTF-8 becomes U+FFFD and unpaired surrogates become U+FFFD when
// converted to UTF-8.
class Unicode {
public:
    static std::u16string FromUtf8(std::string_view utf8);
    static std::string ToUtf8(std::u16string_view utf16);

    static bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
    static bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
    static bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
    // The code point at `i` and its length in units (a lone surrogate is itself, length 1).
    static char32_t CodePointAt(std::u16string_view s, size_t i, size_t* units = nullptr);
    static void AppendCodePoint(std::u16string& out, char32_t c);
    // True when every surrogate in `s` is part of a pair.
    static bool IsWellFormed(std::u16string_view s);

    // Categories, per code point; a UTF-16 unit passed alone is classified as itself (a
    // surrogate unit is Cs). Shaping asks per character, so the BMP is a table lookup.
    static GeneralCategory Category(char32_t c) {
        if (c < 0x10000) {
            if (const GeneralCategory* t = bmpCategories_.load(std::memory_order_acquire)) {
                return t[c];
            }
        }
        return CategorySlow(c);
    }
    static bool IsLetter(char32_t c) { return InMask(c, unicode_detail::kLetters); }  // L*
    static bool IsNumber(char32_t c) { return InMask(c, unicode_detail::kNumbers); }  // Nd, Nl, No
    static bool IsPunctuation(char32_t c) { return InMask(c, unicode_detail::kPunctuation); }  // P*
    static bool IsSymbol(char32_t c) { return InMask(c, unicode_detail::kSymbols); }           // S*
    static bool IsUpper(char32_t c) { return Category(c) == GeneralCategory::Lu; }
    static bool IsLower(char32_t c) { return Category(c) == GeneralCategory::Ll; }

    // The bidirectional class of one UTF-16 unit (surrogate units are L).
    static BidiClass BidiClassOf(char16_t unit) {
        if (const BidiClass* t = bmpBidi_.load(std::memory_order_acquire)) {
            return t[unit];
        }
        return BidiClassSlow(unit);
    }
    // The mirror glyph of one UTF-16 unit, or the unit itself when it has none.
    static char16_t MirrorOf(char16_t unit);

    // Normalisation form KC.
    static std::u16string NormalizeKC(std::u16string_view s);
    // True when `c` alone is already in form KC.
    static bool IsNormalizedKC(char32_t c);
    // Boundaries of the text elements (extended grapheme clusters): 0, every break, and
    // s.size(); an empty text gives {0}.
    static void TextElementBounds(std::u16string_view s, std::vector<uint32_t>& bounds);

    // One-to-one lower-casing: the simple lower-case mapping of each code point, so a text
    // keeps its number of code points.
    static char32_t ToLower(char32_t c);
    static std::u16string ToLower(std::u16string_view s);
    static std::string ToLowerUtf8(std::string_view utf8);

    // The compatibility decomposition of a presentation form: its positional shape and the
    // characters it stands for (empty when `c` is not a positional form).
    static PositionalForm FormOf(char32_t c, std::u16string* base = nullptr);

private:
    static bool InMask(char32_t c, uint32_t mask) {
        return (unicode_detail::Bit(Category(c)) & mask) != 0;
    }

    static GeneralCategory CategorySlow(char32_t c);
    static BidiClass BidiClassSlow(char16_t unit);
    // Filled on first use and never freed.
    static std::atomic<const GeneralCategory*> bmpCategories_;
    static std::atomic<const BidiClass*> bmpBidi_;
};

}  // namespace engine
