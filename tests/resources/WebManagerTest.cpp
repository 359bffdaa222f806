/*
 * Checks how image files are shown on UI widgets under a name the caller picks. The sprite calls
 * wrap the picture in a one-sprite atlas on the widget's own object, and the texture calls hand
 * the texture to the widget directly. Each way has its own static cache keyed by that name, which
 * WebManager::Reset empties. The pictures differ in size, so a width or height reveals which file
 * was read. The last test drives the same calls from Lua.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/app/SystemInfo.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Material.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture2D.h"
#include "engine/lua/LuaStack.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITexture.h"
#include "resources/ShaderCache.h"
#include "resources/WebAtlas.h"
#include "resources/WebManager.h"
#include "resources/WebTexture.h"
#include "tests/support/LuaHostFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/TestPictures.h"

namespace qov {
namespace {

using engine::UIAtlas;
using engine::UISprite;

class WebManagerTest : public test::RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // The atlas material gets its shader by name, so a live shader with that name has to exist
        // before a sprite is set; the first test checks that this object is the one used.
        shader_ = engine::NewObject<engine::Shader>();
        shader_->SetShaderName(WebAtlas::kShaderName);
        data_.Write("web/wide.png", test::PngBytes(4, 2));
        data_.Write("web/tall.png", test::PngBytes(2, 6));
        data_.Write("web/big.png", test::PngBytes(16, 16));
        // The file can be read but not decoded, a different failure from the missing web/none.png.
        data_.Write("web/broken.png", "not an image at all");
    }
    void TearDown() override {
        WebManager::Reset();
        ShaderCache::Clear();
        // One test installs a hook that captures its local vector by reference, so the hook must
        // not stay in place once that test is over.
        engine::UIHooks::contentSetDirectly = nullptr;
        RuntimeFixture::TearDown();
    }

    static UISprite* NewSprite(const char* name = "icon") {
        return engine::SceneObject::Create(name)->AddComponent<UISprite>();
    }
    // Gives null for a sprite without an atlas too, so one ASSERT_NE on the result covers both the
    // atlas and its texture.
    static engine::Texture* ShownTexture(const UISprite* s) {
        return s->atlas() ? s->atlas()->texture() : nullptr;
    }

    engine::Shader* shader_ = nullptr;
};

TEST_F(WebManagerTest, AnImageFileBecomesTheSpritesOneSpriteAtlas) {
    UISprite* sprite = NewSprite();
    WebManager::SetUISpriteRGBA("web/wide.png", sprite, "avatar_1");

    UIAtlas* atlas = sprite->atlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->sceneObject(), sprite->sceneObject());
    EXPECT_EQ(sprite->spriteName(), "avatar_1");
    ASSERT_EQ(atlas->sprites.size(), 1u);
    const engine::UISpriteData& d = atlas->sprites[0];
    EXPECT_EQ(d.name, "avatar_1");
    // The single sprite covers the whole picture: origin 0, 0 and the 4 by 2 size of web/wide.png.
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 2);
    ASSERT_NE(atlas->material.Get(), nullptr);
    EXPECT_EQ(atlas->material->shader(), shader_);
    // The atlas hands out a base Texture; format and mipmaps are checked through Texture2D, and
    // the cast yields null for another kind of texture.
    auto* tex = dynamic_cast<engine::Texture2D*>(ShownTexture(sprite));
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->name(), "avatar_1");
    EXPECT_EQ(tex->format(), engine::TextureFormat::RGBA32);
    EXPECT_FALSE(tex->mipmaps());
    EXPECT_TRUE(sprite->isValid());

    UISprite* rgb = NewSprite("rgb");
    // A fresh name keeps this load from being answered by the entry cached as avatar_1, so the
    // RGB24 format really comes from this call.
    WebManager::SetUISpriteRGB("web/wide.png", rgb, "avatar_rgb");
    auto* rgbTex = dynamic_cast<engine::Texture2D*>(ShownTexture(rgb));
    ASSERT_NE(rgbTex, nullptr);
    EXPECT_EQ(rgbTex->format(), engine::TextureFormat::RGB24);
}

TEST_F(WebManagerTest, TheCacheIsKeyedByNameSoTheFirstFileShowsOnBoth) {
    UISprite* a = NewSprite("a");
    UISprite* b = NewSprite("b");
    WebManager::SetUISpriteRGBA("web/wide.png", a, "same");
    // "same" is already cached, so the path given here has no effect: the width is 4 from
    // wide.png, where tall.png would give 2.
    WebManager::SetUISpriteRGBA("web/tall.png", b, "same");

    ASSERT_NE(ShownTexture(b), nullptr);
    EXPECT_EQ(ShownTexture(b), ShownTexture(a));
    EXPECT_EQ(ShownTexture(b)->width(), 4);
    EXPECT_NE(a->atlas(), b->atlas()) << "each object gets its own atlas component";
    EXPECT_EQ(WebAtlas::CachedCount(), 1u);
}

TEST_F(WebManagerTest, AReplacedAtlasIsRemovedAtOnce) {
    UISprite* sprite = NewSprite();
    UIAtlas* old = sprite->sceneObject()->AddComponent<UIAtlas>();
    // The handle turns false when its object is destroyed, whereas the raw pointer `old` would
    // dangle and could not be tested.
    engine::Handle<UIAtlas> oldHandle(old);
    sprite->SetAtlas(old);

    WebManager::SetUISpriteRGBA("web/wide.png", sprite, "first");
    EXPECT_FALSE(oldHandle) << "the old atlas is gone within the same frame";
    // Counted before any Step, since a removal put off to the end of the frame would leave two
    // atlases here and GetComponent could return the old one. The count after Step at the end
    // makes sure nothing changes late.
    EXPECT_EQ(sprite->sceneObject()->GetComponents<UIAtlas>().size(), 1u);
    EXPECT_EQ(sprite->sceneObject()->GetComponent<UIAtlas>(), sprite->atlas());

    WebManager::SetUISpriteRGBA("web/tall.png", sprite, "second");
    EXPECT_EQ(sprite->sceneObject()->GetComponents<UIAtlas>().size(), 1u);
    EXPECT_EQ(sprite->sceneObject()->GetComponent<UIAtlas>()->GetSprite("second")->height, 6);
    Step();
    EXPECT_EQ(sprite->sceneObject()->GetComponents<UIAtlas>().size(), 1u);
}

// One input that must be refused, with the sprite, the file or the device limit as the cause. The
// test expects the same untouched state for each row.
struct Unchanged {
    const char* label;
    const char* path;
    const char* name;
    bool nullSprite;
    int maxTextureSize;  // 0: the device's default
};

TEST_F(WebManagerTest, WhatCannotBeShownLeavesTheWidgetAndTheCacheAsTheyWere) {
    const Unchanged cases[] = {
        {"empty path", "", "n", false, 0},
        {"empty name", "web/wide.png", "", false, 0},
        {"no sprite", "web/wide.png", "n", true, 0},
        {"missing file", "web/none.png", "n", false, 0},
        {"undecodable file", "web/broken.png", "n", false, 0},
        {"larger than the device allows", "web/big.png", "n", false, 8},
    };
    for (const Unchanged& c : cases) {
        SCOPED_TRACE(c.label);
        // The limit is global and so is set on every pass: 0 picks 16384, and the last row's 8
        // makes the 16 by 16 picture too large.
        engine::SystemInfo::SetMaxTextureSize(c.maxTextureSize > 0 ? c.maxTextureSize : 16384);
        UISprite* sprite = NewSprite();
        UIAtlas* before = sprite->sceneObject()->AddComponent<UIAtlas>();
        sprite->SetAtlas(before);
        sprite->SetSpriteName("old");
        // Taken after the sprite and its atlas are in place, so a difference later can only come
        // from the two load calls.
        const size_t textures = engine::Assets::liveAssetCount();

        WebManager::SetUISpriteRGBA(c.path, c.nullSprite ? nullptr : sprite, c.name);
        // The widget is null in every row, so this line covers the texture side's missing widget,
        // combined with each bad path or name.
        WebManager::SetUITextureRGBA(c.path, nullptr, c.name);

        EXPECT_EQ(sprite->atlas(), before);
        EXPECT_EQ(sprite->spriteName(), "old");
        EXPECT_EQ(WebAtlas::CachedCount(), 0u);
        EXPECT_EQ(WebTexture::CachedCount(), 0u);
        EXPECT_EQ(engine::Assets::liveAssetCount(), textures) << "no texture is left behind";
    }
    // Logs are not cleared inside the loop, so the message from the last row is still there to be
    // found.
    EXPECT_FALSE(LogsContaining("larger than the maximum texture size").empty());
}

TEST_F(WebManagerTest, ResetDestroysTheCachedImagesAndTheNextLoadReadsTheFileAgain) {
    UISprite* sprite = NewSprite();
    auto* widget = engine::SceneObject::Create("t")->AddComponent<engine::UITexture>();
    WebManager::SetUISpriteRGBA("web/wide.png", sprite, "pic");
    WebManager::SetUITextureRGBA("web/wide.png", widget, "pic");
    // An empty path can't be loaded, so a non-null answer shows that the name alone found the
    // cached image.
    ASSERT_NE(WebAtlas::LoadImage("", "pic", 4), nullptr);
    engine::Handle<engine::Texture2D> atlasTex(WebAtlas::LoadImage("", "pic", 4)->mTexture.Get());
    engine::Handle<engine::Material> atlasMat(WebAtlas::LoadImage("", "pic", 4)->mMaterial.Get());
    engine::Handle<engine::Texture> plainTex(widget->mainTexture());
    ASSERT_TRUE(plainTex);
    EXPECT_NE(plainTex.Get(), atlasTex.Get()) << "the two caches are separate";

    WebManager::Reset();
    EXPECT_EQ(WebAtlas::CachedCount(), 0u);
    EXPECT_EQ(WebTexture::CachedCount(), 0u);
    // The caches are empty straight after Reset; whether the textures and the material are really
    // gone is checked once a frame has passed.
    Step();
    EXPECT_FALSE(atlasTex);
    EXPECT_FALSE(atlasMat);
    EXPECT_FALSE(plainTex);

    // Same path and same name with another size: a width of 8 proves the file was read again,
    // where a leftover entry would still give 4.
    data_.Write("web/wide.png", test::PngBytes(8, 4));
    WebManager::SetUISpriteRGBA("web/wide.png", sprite, "pic");
    ASSERT_NE(ShownTexture(sprite), nullptr);
    EXPECT_EQ(ShownTexture(sprite)->width(), 8);
}

TEST_F(WebManagerTest, ATextureDestroyedBehindTheCacheIsLoadedAgain) {
    auto* widget = engine::SceneObject::Create("t")->AddComponent<engine::UITexture>();
    WebManager::SetUITextureRGB("web/wide.png", widget, "pic");
    ASSERT_NE(widget->mainTexture(), nullptr);
    engine::Object::DestroyImmediate(widget->mainTexture());
    Step();
    // "pic" still had an entry, but its texture is dead, so the cache must not answer with it.
    // This time the new path counts: height 6 is tall.png, while wide.png has 2.
    WebManager::SetUITextureRGB("web/tall.png", widget, "pic");
    ASSERT_NE(widget->mainTexture(), nullptr);
    EXPECT_EQ(widget->mainTexture()->height(), 6);
}

TEST_F(WebManagerTest, UITexturesShareTheTextureOfAName) {
    auto* a = engine::SceneObject::Create("a")->AddComponent<engine::UITexture>();
    auto* b = engine::SceneObject::Create("b")->AddComponent<engine::UITexture>();
    WebManager::SetUITextureRGBA("web/wide.png", a, "photo");
    WebManager::SetUITextureRGBA("web/tall.png", b, "photo");
    ASSERT_NE(a->mainTexture(), nullptr);
    EXPECT_EQ(b->mainTexture(), a->mainTexture());
    EXPECT_EQ(a->mainTexture()->name(), "photo");

    // Uses a new name so the cache can't answer; the missing file then fails the load, and `a`
    // keeps "photo".
    WebManager::SetUITextureRGBA("web/none.png", a, "other");
    EXPECT_EQ(a->mainTexture(), b->mainTexture()) << "a failed load leaves the texture";
}

TEST_F(WebManagerTest, SettingASpriteTellsTheResourceSideItsNameChanged) {
    std::vector<std::pair<engine::UIWidget*, engine::UIContentKind>> seen;
    // Installed before the sprite is made and set, and records every notification, as other kinds
    // may come along with the one looked for.
    engine::UIHooks::contentSetDirectly = [&](engine::UIWidget* w, engine::UIContentKind k) {
        seen.emplace_back(w, k);
    };
    UISprite* sprite = NewSprite();
    WebManager::SetUISpriteRGBA("web/wide.png", sprite, "pic");
    bool nameChange = false;
    for (const auto& [w, k] : seen) {
        // The assignment binds last, so the whole condition is or-ed in and a single match is
        // enough, whatever its position.
        nameChange |= w == sprite && k == engine::UIContentKind::SpriteName;
    }
    EXPECT_TRUE(nameChange);
}

class WebManagerBindingsTest : public test::LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        StartLua();
        data_.Write("web/wide.png", test::PngBytes(4, 2));
    }
    void TearDown() override {
        WebManager::Reset();
        LuaHostFixture::TearDown();
    }
};

TEST_F(WebManagerBindingsTest, ScriptsShowImagesOnSpritesAndTextures) {
    auto* sprite = engine::SceneObject::Create("s")->AddComponent<UISprite>();
    auto* texture = engine::SceneObject::Create("t")->AddComponent<engine::UITexture>();
    // Push leaves the widget on top of the Lua stack, and lua_setglobal pops it into the global
    // the script uses.
    ASSERT_TRUE(engine::LuaStack<UISprite*>::Push(L(), sprite).ok());
    lua_setglobal(L(), "sprite");
    ASSERT_TRUE(engine::LuaStack<engine::UITexture*>::Push(L(), texture).ok());
    lua_setglobal(L(), "texture");
    // The sprite is set twice, so "b" wins, and the later call with nil must neither raise an
    // error nor disturb it. The texture widget keeps "c" because web/none.png was never written.
    ASSERT_TRUE(Run(R"(
        WebManager.SetUISpriteRGBA("web/wide.png", sprite, "a")
        WebManager.SetUISpriteRGB("web/wide.png", sprite, "b")
        WebManager.SetUITextureRGBA("web/wide.png", texture, "c")
        WebManager.SetUITextureRGB("web/none.png", texture, "d")
        WebManager.SetUISpriteRGBA("web/wide.png", nil, "e")
        name = sprite.spriteName
    )"));
    EXPECT_EQ(String("name"), "b");
    EXPECT_EQ(sprite->atlas()->texture()->name(), "b");
    ASSERT_NE(texture->mainTexture(), nullptr);
    EXPECT_EQ(texture->mainTexture()->name(), "c");
}

}  // namespace
}  // namespace qov
