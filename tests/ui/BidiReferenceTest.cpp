/*
 * Checks the bidirectional levels computed here against ICU and FriBidi on 30000 random short
 * lines. Each line is run through the three implementations with the same paragraph direction, and
 * it counts only where the two libraries agree with each other. A final minimum on the number of
 * compared lines keeps the test from passing with little compared.
 */
#include "ui/BidiReference.h"

#include <fribidi.h>
#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qov::Bidi {
namespace {

using engine::BidiClass;

// Rule X9 of the Unicode Bidirectional Algorithm drops embeddings, overrides, their closing code
// and boundary neutrals from the later steps. The level reported for such a character is a
// convention of each implementation, so it is left out of the comparison. Isolate codes are not
// dropped and are compared.
bool RemovedByX9(BidiClass c) {
    return c == BidiClass::LRE || c == BidiClass::RLE || c == BidiClass::LRO ||
           c == BidiClass::RLO || c == BidiClass::PDF || c == BidiClass::BN;
}

std::string Hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Random lines over every class, explicit codes and the bracket characters both Debian
// libraries pair ("<" and ">" left out: only this implementation pairs them). Where ICU
// and FriBidi agree on a level, this implementation must give the same.
TEST(BidiReferenceTest, LevelsAgreeWithTwoIndependentImplementations) {
    // Each entry is a single UTF-16 unit outside the surrogate range. An index therefore means the
    // same character in the UTF-16 text for ICU and in the 32-bit text for FriBidi; a surrogate
    // pair would shift one against the other.
    const char16_t alphabet[] = {u'a',   u'b',   0x05D0, 0x0627, u'1',   u'2',   0x0661, u'+',
                                 u'-',   u'$',   u'%',   u',',   u'.',   u':',   0x0300, 0x200B,
                                 u'\t',  u' ',   u'!',   u'(',   u')',   u'[',   u']',   u'{',
                                 u'}',   0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                 0x2068, 0x2069, 0x200E, 0x200F, 0x061C, 0x00AD, 0x06DD};
    // With a fixed seed, every run tests the same lines, so a failure can be repeated.
    std::mt19937 rng(20240);
    // One ICU object is reused for every line and closed by the deleter, even when an ASSERT
    // leaves the test early.
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> icu(ubidi_open(), &ubidi_close);
    int compared = 0;
    for (int iter = 0; iter < 30000; ++iter) {
        // Lengths run from 1 to 30, so there is no empty line and the data() pointers below refer
        // to real elements.
        const int len = 1 + static_cast<int>(rng() % 30);
        std::u16string s;
        for (int i = 0; i < len; ++i) {
            s.push_back(alphabet[rng() % std::size(alphabet)]);
        }
        // 0 is a left-to-right paragraph, 1 right-to-left, and 2 takes the direction from the text
        // with left-to-right as the fallback; both libraries are given the matching setting.
        const int para = static_cast<int>(rng() % 3);

        std::vector<BidiClass> codes;
        std::vector<uint8_t> pairTypes;
        std::vector<char16_t> pairValues;
        BidiReference::GetCodes(s, ArabicType::None, codes);
        BidiReference::GetBracketTypes(s, pairTypes);
        BidiReference::GetBracketValues(s, pairValues);
        const BidiReference ours(codes, pairTypes, pairValues, para);

        // ICU functions return at once when the status already holds an error, so the single check
        // after both calls covers them both.
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(icu.get(), reinterpret_cast<const UChar*>(s.data()), len,
                      para == 2 ? UBIDI_DEFAULT_LTR : static_cast<UBiDiLevel>(para), nullptr,
                      &status);
        // The array belongs to the ICU object and is valid only until the next ubidi_setPara, so
        // it is not kept beyond this round.
        const UBiDiLevel* icuLevels = ubidi_getLevels(icu.get(), &status);
        ASSERT_TRUE(U_SUCCESS(status));

        // Widens each 16-bit unit to the 32-bit characters FriBidi works on.
        std::vector<FriBidiChar> chars(s.begin(), s.end());
        std::vector<FriBidiCharType> types(static_cast<size_t>(len));
        std::vector<FriBidiBracketType> brackets(static_cast<size_t>(len));
        std::vector<FriBidiLevel> friLevels(static_cast<size_t>(len));
        fribidi_get_bidi_types(chars.data(), len, types.data());
        fribidi_get_bracket_types(chars.data(), len, types.data(), brackets.data());
        // FriBidi writes the resolved direction back through this variable, so it has to be set
        // anew for each line.
        FriBidiParType dir = para == 0   ? FRIBIDI_PAR_LTR
                             : para == 1 ? FRIBIDI_PAR_RTL
                                         : FRIBIDI_PAR_WLTR;
        // A return value of 0 means that FriBidi failed.
        ASSERT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &dir,
                                                      friLevels.data()),
                  0);

        bool agree = true;
        // One differing level is enough to drop the whole line, because levels depend on their
        // surroundings and the rest of that line would prove little.
        for (int i = 0; i < len && agree; ++i) {
            agree = RemovedByX9(codes[static_cast<size_t>(i)]) ||
                    icuLevels[i] == friLevels[static_cast<size_t>(i)];
        }
        if (!agree) {
            continue;
        }
        ++compared;
        for (int i = 0; i < len; ++i) {
            // Characters removed by X9 have no level of their own.
            if (!RemovedByX9(codes[static_cast<size_t>(i)])) {
                // The libraries agree at this point, so ICU's level stands for both.
                ASSERT_EQ(ours.GetLevels()[static_cast<size_t>(i)], icuLevels[i])
                    << "at " << i << " of " << Hex(s) << " paragraph " << para;
            }
        }
    }
    EXPECT_GT(compared, 25000);
}

}  // namespace
}  // namespace qov::Bidi
