/*
 * Checks the Unicode helpers against tables of input and expected output: UTF-8 and UTF-16
 * conversion, character properties, KC normalisation, text element bounds, lower case and Arabic
 * presentation forms. Most tests loop over such a table, so a new case is usually one more row.
 * Malformed text is part of the contract: conversion replaces it with U+FFFD, while the UTF-16
 * lower-casing leaves it in place.
 */
#include "engine/text/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(UnicodeTest, Conversion) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        std::string back;  // UTF-8 of utf16
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // The way back equals the input only for valid UTF-8. The bytes ED A0 80 would encode a
    // surrogate, which UTF-8 forbids, so each of the three becomes its own U+FFFD. The strings
    // with a zero inside need an explicit length, or construction would stop at the zero.
    const Case cases[] = {
        {"ASCII", "abc", u"abc", "abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"invalid bytes become U+FFFD each", "a\x80\xC0\xAFz", u"a\uFFFD\uFFFD\uFFFDz",
         "a" + fffd + fffd + fffd + "z"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", fffd + fffd + fffd},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
         std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode::FromUtf8(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(Unicode::ToUtf8(c.utf16), c.back) << c.what;
    }
    // Unpaired surrogates cannot be written as UTF-8.
    EXPECT_EQ(Unicode::ToUtf8(u"a\xD800"
                              u"b\xDC00"),
              "a" + fffd + "b" + fffd);
    EXPECT_TRUE(Unicode::IsWellFormed(u"a\U0001F600"));
    // Both halves of a pair are present but the low one comes first, so neither is paired.
    EXPECT_FALSE(Unicode::IsWellFormed(u"\xDE00\xD83D"));
}

TEST(UnicodeTest, PropertiesPerUnit) {
    struct Case {
        char16_t c;
        GeneralCategory category;
        BidiClass bidi;
        // The character itself where it has no mirror image.
        char16_t mirror;
    };
    const Case cases[] = {
        {u'a', GeneralCategory::Ll, BidiClass::L, u'a'},
        {u'A', GeneralCategory::Lu, BidiClass::L, u'A'},
        {0x0628, GeneralCategory::Lo, BidiClass::AL, 0x0628},
        {0x05D0, GeneralCategory::Lo, BidiClass::R, 0x05D0},
        {u'1', GeneralCategory::Nd, BidiClass::EN, u'1'},
        {0x0661, GeneralCategory::Nd, BidiClass::AN, 0x0661},
        {u'(', GeneralCategory::Ps, BidiClass::ON, u')'},
        {u'<', GeneralCategory::Sm, BidiClass::ON, u'>'},
        {0x00AB, GeneralCategory::Pi, BidiClass::ON, 0x00BB},
        {u'/', GeneralCategory::Po, BidiClass::CS, u'/'},
        {u'$', GeneralCategory::Sc, BidiClass::ET, u'$'},
        {u' ', GeneralCategory::Zs, BidiClass::WS, u' '},
        {0x200B, GeneralCategory::Cf, BidiClass::BN, 0x200B},
        {0x2067, GeneralCategory::Cf, BidiClass::RLI, 0x2067},
        {0x202E, GeneralCategory::Cf, BidiClass::RLO, 0x202E},
        {0x064E, GeneralCategory::Mn, BidiClass::NSM, 0x064E},
        {u'\t', GeneralCategory::Cc, BidiClass::S, u'\t'},
        {0xD83D, GeneralCategory::Cs, BidiClass::L, 0xD83D},
    };
    for (const Case& c : cases) {
        // The cast prints the failing unit as a number, in hex, instead of as a character.
        EXPECT_EQ(Unicode::Category(c.c), c.category) << std::hex << static_cast<int>(c.c);
        EXPECT_EQ(Unicode::BidiClassOf(c.c), c.bidi) << std::hex << static_cast<int>(c.c);
        EXPECT_EQ(Unicode::MirrorOf(c.c), c.mirror) << std::hex << static_cast<int>(c.c);
    }
    // Both values are above 0xFFFF and would not fit in one UTF-16 unit.
    EXPECT_TRUE(Unicode::IsLetter(0x20000)) << "by code point";
    EXPECT_TRUE(Unicode::IsSymbol(0x1F600));
}

TEST(UnicodeTest, NormalisationKC) {
    struct Case {
        std::u16string in, out;
    };
    // The length can change either way: the ligature U+FB01 grows into two letters, while e and
    // its combining accent shrink into one.
    const Case cases[] = {
        {u"\uFF21\uFF42\uFF43", u"Abc"},
        {u"\uFB01x", u"fix"},
        {u"e\u0301", u"\u00E9"},
        {u"plain then \u2460", u"plain then 1"},
        {u"\uFEFB", u"\u0644\u0627"},
        {u"already", u"already"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode::NormalizeKC(c.in), c.out);
    }
}

TEST(UnicodeTest, TextElements) {
    struct Case {
        const char* what;
        std::u16string text;
        // Offsets in UTF-16 units, starting with 0 and ending with the text's length, so empty
        // text gives just 0.
        std::vector<uint32_t> bounds;
    };
    // In the joiner sequence the two emoji take 2 units each and the joiner 1, so the element ends
    // at 5 and the x at 6. The flag is two regional indicators of 2 units each, with no bound
    // between them.
    const Case cases[] = {
        {"empty", u"", {0}},
        {"ASCII", u"ab", {0, 1, 2}},
        {"CR LF is one", u"a\r\nb", {0, 1, 3, 4}},
        {"a combining mark joins its letter", u"e\u0301x", {0, 2, 3}},
        {"a surrogate pair", u"\U0001F600a", {0, 2, 3}},
        {"an emoji sequence with joiners", u"\U0001F468\u200D\U0001F469x", {0, 5, 6}},
        {"a flag", u"\U0001F1EB\U0001F1F7", {0, 4}},
        {"Arabic with a haraka", u"\u0628\u064E\u062A", {0, 2, 3}},
    };
    // Shared by all cases, so each call must replace what the previous one left.
    std::vector<uint32_t> got;
    for (const Case& c : cases) {
        Unicode::TextElementBounds(c.text, got);
        EXPECT_EQ(got, c.bounds) << c.what;
    }
}

TEST(UnicodeTest, OneToOneLowerCase) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"ASCII", "UI/Big.PNG", "ui/big.png"},
        {"Latin-1",
         "\xC3\x89"
         "CRAN",
         "\xC3\xA9"
         "cran"},
        // The full mapping would give "i" and a combining dot.
        {"dotted capital I", "\xC4\xB0", "i"},
        {"no final sigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
        {"supplementary", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"invalid bytes repaired", "A\xFF", "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode::ToLowerUtf8(c.in), c.out) << c.what;
    }
    EXPECT_EQ(Unicode::ToLower(u"\xD800X"), u"\xD800x") << "a lone surrogate stays";
}

TEST(UnicodeTest, PresentationFormDecompositions) {
    std::u16string base;
    // The base can be longer than the form: this one ligature unit gives two letters. The next
    // call must overwrite them, not append.
    EXPECT_EQ(Unicode::FormOf(0xFEFC, &base), PositionalForm::Final);
    EXPECT_EQ(base, u"\u0644\u0627");
    EXPECT_EQ(Unicode::FormOf(0xFE91, &base), PositionalForm::Initial);
    EXPECT_EQ(base, u"\u0628");
    EXPECT_EQ(Unicode::FormOf(0x0628, &base), PositionalForm::None);
}

}  // namespace
}  // namespace engine
