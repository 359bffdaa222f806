/*
 * Runs Lua snippets against the functions that UIBindings registers and reads the resulting
 * globals back in C++. The fixture supplies the Lua state, the error list and the readers; the
 * snippets cover the bidi calls, the word filter, and what happens on nil, empty or wrong
 * arguments.
 */
#include "ui/UIBindings.h"

#include <gtest/gtest.h>

#include "tests/engine/lua/LuaTestFixture.h"
#include "ui/SensitiveFilter.h"

namespace qov {
namespace {

class UIBindingsTest : public engine::testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        SensitiveFilter::ClearAll();
        // Comes after the base SetUp because it needs the state the base class provides.
        UIBindings::Register(*state);
    }
    void TearDown() override {
        SensitiveFilter::ClearAll();
        LuaFixture::TearDown();
    }
};

TEST_F(UIBindingsTest, BidiInterfaceTakesAndGivesUtf8) {
    // "\u{628}\u{62A}" and " x" in UTF-8; ArabicType passes as its number.
    ASSERT_TRUE(Run(R"(
        local arabic = "\216\168\216\170"
        level = Bidi.BidiInterface.GetBaseLevel(arabic .. " x")
        markupLevel = Bidi.BidiInterface.GetBBCodeBaseLevel("[b]" .. arabic)
        htmlLevel = Bidi.BidiInterface.GetHtmlBaseLevel("<i>x")
        shown = Bidi.BidiInterface.GetDisplay(arabic .. " x", 1, true, 0)
        marked = Bidi.BidiInterface.AddALM("ab")
        tagged = Bidi.BidiInterface.GetBBCodeDisplay("[b]" .. arabic .. "[/b]", 1, 0)
        none = Bidi.BidiInterface.GetDisplay(nil, 1, true, 0)
        empty = Bidi.BidiInterface.AddALM(""))"));
    EXPECT_EQ(Number("level"), 1);
    EXPECT_EQ(Number("markupLevel"), 1);
    EXPECT_EQ(Number("htmlLevel"), 0);
    // The bytes are U+FE96 and U+FE91, the joined forms of the two letters in visual order: the
    // later letter stands at the left.
    EXPECT_EQ(String("shown"), "x \xEF\xBA\x96\xEF\xBA\x91");
    // The text is wrapped in U+061C and U+2069. The literal is split because a hex escape would
    // otherwise swallow the "ab" that follows it.
    EXPECT_EQ(String("marked"),
              "\xD8\x9C"
              "ab\xE2\x81\xA9");
    EXPECT_EQ(String("tagged"), "[/b]\xEF\xBA\x96\xEF\xBA\x91[b]");
    EXPECT_EQ(GlobalType("none"), LUA_TNIL);
    EXPECT_EQ(String("empty"), "");
}

TEST_F(UIBindingsTest, SensitiveFilterServesScripts) {
    ASSERT_TRUE(Run(R"(
        SensitiveFilter.AddWord(7, "BAD", 0)
        SensitiveFilter.AddWord(7, "ass", 1)
        SensitiveFilter.AddWord(7, nil, 0)
        masked = SensitiveFilter.Filter(7, "so bad, you ass", "#")
        nilText = SensitiveFilter.Filter(7, nil, "*")
        has = SensitiveFilter.ContainsSensitiveWord(7, "class")
        exact = SensitiveFilter.ContainsSensitiveWordExactly(7, "class")
        SensitiveFilter.Clear(7)
        afterClear = SensitiveFilter.ContainsSensitiveWord(7, "bad")
        SensitiveFilter.ClearAll())"));
    EXPECT_EQ(String("masked"), "so ###, you ###");
    // Nil text gives an empty string here, unlike GetDisplay, which hands nil back.
    EXPECT_EQ(String("nilText"), "");
    EXPECT_TRUE(Bool("has"));
    EXPECT_FALSE(Bool("exact"));
    EXPECT_FALSE(Bool("afterClear"));
}

TEST_F(UIBindingsTest, WrongArgumentsAreScriptErrors) {
    // The result of Run is ignored, as both calls are meant to fail; the count of collected errors
    // is the check.
    Run("Bidi.BidiInterface.GetBaseLevel(nil)");
    Run("SensitiveFilter.Filter('x', 'y', 'z')");
    EXPECT_EQ(errors.size(), 2u) << "each reported, none crashes the host";
}

}  // namespace
}  // namespace qov
