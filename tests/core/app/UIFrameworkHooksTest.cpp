#include <string>

#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "core/app/QOVCore.h"
#include "engine/assets/Shader.h"
#include "engine/object/SceneObject.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextHooks.h"
#include "resources/ShaderCache.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using engine::Unicode;

// The framework's text paths and right-to-left switch, as the toolkit sees them.
class UIFrameworkHooksTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        InstallFrameworkHooks();
    }
    void TearDown() override {
        QOVCore::IsArabic = false;
        ShaderCache::Clear();
        RuntimeFixture::TearDown();
    }
    engine::UILabel* Label(const std::string& text, int width) {
        engine::SceneObject* so = engine::SceneObject::Create("Label");
        auto* l = so->AddComponent<engine::UILabel>();
        l->SetOverflowMethod(engine::UILabel::Overflow::ResizeHeight);
        l->SetDimensions(width, 16);
        l->SetText(text);
        return l;
    }
};

TEST_F(UIFrameworkHooksTest, ArabicLabelsGoRightToLeftOnlyInARightToLeftGame) {
    const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 abc";  // "مرحبا abc"
    for (bool rtl : {false, true}) {
        QOVCore::IsArabic = rtl;
        engine::UILabel* l = Label(arabic, 1000);
        l->AutoFixArabic = true;
        l->ProcessText();
        EXPECT_EQ(l->mBaseLevel, rtl ? 1 : 0);
        EXPECT_EQ(engine::UIHooks::IsRightToLeft(), rtl);
        if (rtl) {
            // Display order: the Latin run leads, the shaped Arabic follows.
            EXPECT_EQ(Unicode::ToUtf8(l->processedText()).rfind("abc", 0), 0u);
        } else {
            EXPECT_EQ(Unicode::ToUtf8(l->processedText()), arabic);
        }
    }
    // A Latin label keeps level 0 and the ordinary wrap even in a right-to-left game.
    QOVCore::IsArabic = true;
    engine::UILabel* latin = Label("one two three", 64);
    latin->AutoFixArabic = true;
    EXPECT_EQ(Unicode::ToUtf8(latin->processedText()), "one two\nthree");
    EXPECT_EQ(latin->mBaseLevel, 0);
    // Right-to-left text wraps from the right with the framework's wrap: the last word of
    // the visual line comes first.
    engine::UILabel* narrow = Label("\xD8\xA7\xD8\xA8 \xD8\xAA\xD8\xAB", 16);  // "اب تث"
    narrow->AutoFixArabic = true;
    narrow->ProcessText();
    EXPECT_EQ(narrow->mBaseLevel, 1);
    EXPECT_EQ(narrow->height(), 32) << "two lines";
}

TEST_F(UIFrameworkHooksTest, ClosingEastAsianMarksStayOnTheLineTheyCloseAndInputsFixArabic) {
    engine::UILabel* l = Label("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE3\x80\x82", 48);  // 一二三。
    EXPECT_EQ(Unicode::ToUtf8(l->processedText()),
              "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE3\x80\x82");
    const std::u16string word = u"\u0633\u0644\u0627\u0645";
    EXPECT_NE(engine::UITextHooks::InputText(word, true, false), word);
    EXPECT_EQ(engine::UITextHooks::InputText(word, false, false), word);
    EXPECT_EQ(engine::UITextHooks::InputText(word, true, true), word);
}

// The toolkit's shader lookups go through the shader cache: a shader cached under a name
// the engine no longer knows it by is still found.
TEST_F(UIFrameworkHooksTest, TheToolkitFindsShadersThroughTheShaderCache) {
    auto* shader = engine::NewObject<engine::Shader>();
    shader->SetShaderName("Unlit/Transparent Colored");
    ASSERT_EQ(ShaderCache::LoadShader("Unlit/Transparent Colored"), shader);
    shader->SetShaderName("Renamed");
    ASSERT_EQ(engine::Shader::Find("Unlit/Transparent Colored"), nullptr);
    EXPECT_EQ(engine::UIHooks::FindShader("Unlit/Transparent Colored"), shader);
}

}  // namespace
}  // namespace qov::test
