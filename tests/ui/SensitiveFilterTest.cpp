/*
 * Checks how banned words are found and masked in a text, with the word sets kept apart by a
 * numeric type. The sets are static state shared by the whole process, so the fixture empties them
 * around a test, and a test adds its own entries before it queries. The last AddWord argument is 0
 * for entries that match anywhere and 1 for whole words. Two tables run texts through the masking
 * and the two yes-or-no queries; the last test covers separate types, clearing, a very long word
 * and UTF-8 strings.
 */
#include "ui/SensitiveFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace qov {
namespace {

class SensitiveFilterTest : public ::testing::Test {
protected:
    void SetUp() override { SensitiveFilter::ClearAll(); }
    void TearDown() override { SensitiveFilter::ClearAll(); }
};

TEST_F(SensitiveFilterTest, Filter) {
    // Folds to plain "bad", so the cases below that mask "bad" all rest on this one entry.
    SensitiveFilter::AddWord(1, u"\uFF22\uFF21\uFF24", 0);  // full-width upper case
    SensitiveFilter::AddWord(1, u"ab", 0);
    // Shares its first two letters with "ab". In "-abcd-ab" the search must go on past the shorter
    // hit, which gives four masks and then two.
    SensitiveFilter::AddWord(1, u"abcd", 0);
    SensitiveFilter::AddWord(1, u"x\U0001F600", 0);
    // Stored with precomposed letters, while its case spells them as e plus U+0301: five code
    // units in the text, three masks in the result.
    SensitiveFilter::AddWord(1, u"\u00E9t\u00E9", 0);
    SensitiveFilter::AddWord(1, u"ass", 1);
    struct Case {
        const char* what;
        std::u16string text, replacement, out;
    };
    const Case cases[] = {
        {"a full-width upper-case entry against plain input", u"so bad", u"*", u"so ***"},
        {"spaces inside the word match and stay", u"b a d!", u"*", u"* * *!"},
        {"a zero-width character inside a word matches and stays", u"ba\u200Bd", u"*",
         u"**\u200B*"},
        {"an emoji is one mask", u"x\U0001F600y", u"*", u"**y"},
        {"a letter with a combining mark is one mask", u"e\u0301te\u0301", u"*", u"***"},
        {"the longest match wins", u"-abcd-ab", u"*", u"-****-**"},
        {"one mask character per element", u"bad", u"##", u"###"},
        {"an empty replacement masks with *", u"bad", u"", u"***"},
        {"the mask is a whole code point", u"bad", u"\U0001F600x",
         u"\U0001F600\U0001F600\U0001F600"},
        {"nothing to mask", u"good", u"*", u"good"},
        {"only invisible characters", u" \u200B\t", u"*", u" \u200B\t"},
        {"empty", u"", u"*", u""},
        // Whole-word entries: a dropped space or control is a boundary at its place.
        {"a whole word after a space", u"you ass", u"*", u"you ***"},
        {"a whole word after a line break", u"you\nass!", u"*", u"you\n***!"},
        {"a whole word at the text's ends", u"ass", u"*", u"***"},
        {"not inside a longer ASCII word", u"class", u"*", u"class"},
        {"a zero-width space is no boundary", u"cl\u200Bass", u"*", u"cl\u200Bass"},
        {"letters of other scripts are no boundary", u"\u6211ass", u"*", u"\u6211ass"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SensitiveFilter::Filter(1, c.text, c.replacement), c.out) << c.what;
    }
    EXPECT_EQ(SensitiveFilter::Filter(2, u"bad", u"*"), u"bad") << "a type without a tree";
}

TEST_F(SensitiveFilterTest, ContainsAndExactly) {
    SensitiveFilter::AddWord(1, u"ass", 1);
    SensitiveFilter::AddWord(1, u"\u574F\u86CB", 0);
    struct Case {
        const char* what;
        std::u16string text;
        bool contains, exactly;
    };
    const Case cases[] = {
        {"a whole word", u"you ass!", true, true},
        {"inside a longer ASCII word", u"class", true, false},
        {"after a removed space", u"you  ass", true, true},
        {"after a zero-width character", u"cl\u200Bass", true, false},
        {"a substring entry counts only for Contains", u"\u4F60\u574F\u86CB", true, false},
        {"upper case and full width fold", u"\uFF21SS", true, true},
        {"nothing", u"grass is green", true, false},
        {"empty", u"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SensitiveFilter::ContainsSensitiveWord(1, c.text), c.contains) << c.what;
        EXPECT_EQ(SensitiveFilter::ContainsSensitiveWordExactly(1, c.text), c.exactly) << c.what;
    }
}

TEST_F(SensitiveFilterTest, TypesAreSeparateAndClearable) {
    SensitiveFilter::AddWord(1, u"bad", 0);
    SensitiveFilter::AddWord(2, u"evil", 0);
    SensitiveFilter::AddWord(3, u" \u200B ", 0);  // normalises to nothing: ignored
    EXPECT_TRUE(SensitiveFilter::ContainsSensitiveWord(1, u"bad"));
    EXPECT_FALSE(SensitiveFilter::ContainsSensitiveWord(1, u"evil"));
    // Type 3 got no usable word, so the text comes back whole although types 1 and 2 hold both of
    // its words.
    EXPECT_EQ(SensitiveFilter::Filter(3, u"bad evil", u"*"), u"bad evil");

    SensitiveFilter::Clear(1);
    EXPECT_FALSE(SensitiveFilter::ContainsSensitiveWord(1, u"bad"));
    SensitiveFilter::AddWord(1, u"bad", 0);
    EXPECT_TRUE(SensitiveFilter::ContainsSensitiveWord(1, u"bad")) << "cleared type refills";
    SensitiveFilter::ClearAll();
    // Clear(1) left type 2 alone, so it is ClearAll that removes "evil".
    EXPECT_FALSE(SensitiveFilter::ContainsSensitiveWord(2, u"evil"));

    // A long chain of nodes is freed without walking it.
    SensitiveFilter::AddWord(4, std::u16string(200000, u'a'), 0);
    // The text is exactly as long as the word, so the match is complete only at the last of the
    // 200000 characters.
    EXPECT_TRUE(SensitiveFilter::ContainsSensitiveWord(4, std::u16string(200000, u'a')));
    SensitiveFilter::ClearAll();

    // The UTF-8 forms scripts use.
    SensitiveFilter::AddWord(1, std::string("\xE5\x9D\x8F"), 0);
    // The three bytes are one code point, U+574F, so a single # replaces them.
    EXPECT_EQ(SensitiveFilter::Filter(1, std::string("a\xE5\x9D\x8F"), std::string("#")), "a#");
}

}  // namespace
}  // namespace qov
