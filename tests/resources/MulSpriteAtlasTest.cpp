/*
 * Checks how sprites and materials are found by name, in a single atlas and in a component that
 * holds several. One fixture builds atlases in memory, so that a test controls each name, null
 * entry and base material; the other builds a bundle from source files and reads the stored
 * template back. Lookups go through name indices, and several tests change a list or a name
 * between two lookups to see when an index is renewed. Material variants are made on first request
 * and then kept, so the order of GetMaterial calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/Bundle.h"
#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/render/SpriteRenderer.h"
#include "resources/AssetBundleLoader.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/ShaderCache.h"
#include "resources/SpriteAtlas.h"
#include "tests/resources/SourceBundleFixture.h"
#include "tests/support/TestPictures.h"

namespace qov {
namespace {

using engine::Material;
using engine::Sprite;

// Atlases built in memory: textures, named sprites and a base material.
class SpriteAtlasTest : public test::RuntimeFixture {
protected:
    // The shader cache is static: a shader found in one test must not be answered in the next,
    // where one test relies on its shader being absent.
    void TearDown() override {
        ShaderCache::Clear();
        RuntimeFixture::TearDown();
    }

    // Without a texture each call makes its own, so two sprites of the same name are still
    // separate objects that a pointer comparison can tell apart.
    static Sprite* MakeSprite(const std::string& name, engine::Texture2D* tex = nullptr) {
        if (!tex) {
            tex = engine::NewObject<engine::Texture2D>(8, 8);
        }
        Sprite* s = Sprite::Create(tex, engine::Rect(0, 0, 4, 4));
        s->SetName(name);
        return s;
    }
    // A null sprite becomes an empty handle that still takes a place in mSprites. Filling the list
    // directly builds no name index; that is left to the first lookup.
    static SpriteAtlas Atlas(const std::vector<Sprite*>& sprites, Material* base = nullptr) {
        SpriteAtlas a;
        a.material = engine::Handle<Material>(base);
        for (Sprite* s : sprites) {
            a.mSprites.emplace_back(s);
        }
        return a;
    }
    static engine::Shader* LiveShader(const std::string& name) {
        auto* s = engine::NewObject<engine::Shader>();
        s->SetShaderName(name);
        return s;
    }
    // The green channel of 0 is what the variant test reads back to see that a copy kept the
    // properties of its base.
    static Material* BaseMaterial() {
        auto* m = engine::NewObject<Material>(LiveShader("Test/Base"));
        m->SetName("base");
        m->SetColor("_Color", engine::Color{1, 0, 0, 1});
        return m;
    }
};

// Four list entries give two index entries: the null one adds none, and the second "icon" takes
// over the entry of the first.
TEST_F(SpriteAtlasTest, ALaterDuplicateNameWinsAndMissingSpritesAreSkipped) {
    Sprite* first = MakeSprite("icon");
    Sprite* other = MakeSprite("other");
    Sprite* second = MakeSprite("icon");
    SpriteAtlas a = Atlas({first, nullptr, other, second});

    EXPECT_EQ(a.GetSprite("icon"), second);
    EXPECT_EQ(a.GetSprite("other"), other);
    EXPECT_EQ(a.GetSprite("none"), nullptr);
    EXPECT_EQ(a.GetSprite(""), nullptr);
    EXPECT_EQ(a.mSpriteIndices.size(), 2u);
}

// Two sprites share a name and one is missing, so the index counts fewer entries than there
// are sprites: it is still built once, and only a change in the sprite list rebuilds it.
TEST_F(SpriteAtlasTest, TheNameIndexIsBuiltOnceWhenNamesRepeat) {
    Sprite* first = MakeSprite("icon");
    Sprite* second = MakeSprite("icon");
    SpriteAtlas a = Atlas({first, second, nullptr});
    ASSERT_EQ(a.GetSprite("icon"), second);
    // Counts list entries, the null one included, and not names: 3 here, while the index holds the
    // single name "icon".
    ASSERT_EQ(a.indexedSprites(), 3u);

    // A rename after the build is not seen: the lookup did not rebuild the index.
    second->SetName("renamed");
    EXPECT_EQ(a.GetSprite("icon"), second);
    EXPECT_EQ(a.GetSprite("renamed"), nullptr);

    // The list grows from 3 entries to 4 and no longer matches the indexed count, so the next
    // lookup reads the current names: "renamed" leads to the second sprite, and "icon" to the
    // first, which the duplicate had hidden.
    a.mSprites.emplace_back(MakeSprite("added"));
    EXPECT_EQ(a.GetSprite("renamed"), second);
    EXPECT_EQ(a.GetSprite("icon"), first);
    EXPECT_NE(a.GetSprite("added"), nullptr);
}

// The list still has its one entry after the sprite dies. The handle in it no longer leads to an
// object, and the lookup must answer null instead of the old pointer.
TEST_F(SpriteAtlasTest, ADestroyedSpriteReadsAsMissing) {
    Sprite* s = MakeSprite("gone");
    SpriteAtlas a = Atlas({s});
    ASSERT_EQ(a.GetSprite("gone"), s);
    engine::Object::DestroyImmediate(s);
    Step();
    EXPECT_EQ(a.GetSprite("gone"), nullptr);
}

// One request and what its material must look like. A negative zwriteOp means that the property
// must be absent; the ztestOp of such a row is not compared.
struct VariantCase {
    const char* label;
    SpriteOption option;
    bool zoff;
    const char* shader;
    int queue;
    float zwriteOp;  // for a first request with zwrite; -1: not set
    float ztestOp;   // -1: not set
};

// Six requests to one atlas must give six materials. In this table zoff changes the depth test
// value from 4 to 8; for the world sprite it changes nothing but which material is answered.
TEST_F(SpriteAtlasTest, MadeVariantsCopyTheBaseWithTheirShaderQueueAndDepthOps) {
    const VariantCase cases[] = {
        {"alpha test", SpriteOption::ALPHA_TEST, false, SpriteAtlas::kAlphaTestShader, 2450, 1, 4},
        {"alpha test z-off", SpriteOption::ALPHA_TEST, true, SpriteAtlas::kAlphaTestShader, 2450, 1,
         8},
        {"geometry", SpriteOption::GEOMETRY, false, SpriteAtlas::kGeometryShader, 2000, 1, 4},
        {"geometry z-off", SpriteOption::GEOMETRY, true, SpriteAtlas::kGeometryShader, 2000, 1, 8},
        {"world", SpriteOption::WORLD_SPRITE, false, SpriteAtlas::kWorldSpriteShader, 3000, -1, -1},
        {"world z-off", SpriteOption::WORLD_SPRITE, true, SpriteAtlas::kWorldSpriteShader, 3000, -1,
         -1},
    };
    // The shaders must be alive before the first request: a variant whose shader is not found is
    // answered with the base.
    for (const char* name : {SpriteAtlas::kAlphaTestShader, SpriteAtlas::kGeometryShader,
                             SpriteAtlas::kWorldSpriteShader}) {
        LiveShader(name);
    }
    Material* base = BaseMaterial();
    SpriteAtlas a = Atlas({MakeSprite("s")}, base);
    std::vector<Material*> made;
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.label);
        Material* m = a.GetMaterial(c.option, c.zoff, true);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, base);
        ASSERT_NE(m->shader(), nullptr);
        EXPECT_EQ(m->shader()->shaderName(), c.shader);
        EXPECT_EQ(m->renderQueue(), c.queue);
        EXPECT_EQ(m->color().g, 0.0f) << "a copy of the base keeps its properties";
        EXPECT_EQ(m->HasProperty("_ZWriteOp"), c.zwriteOp >= 0);
        if (c.zwriteOp >= 0) {
            EXPECT_EQ(m->GetFloat("_ZWriteOp"), c.zwriteOp);
            EXPECT_EQ(m->GetFloat("_ZTestOp"), c.ztestOp);
        }
        // Once per zoff value: a second request with another zwrite gets the same one.
        EXPECT_EQ(a.GetMaterial(c.option, c.zoff, false), m);
        made.push_back(m);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        for (size_t j = i + 1; j < made.size(); ++j) {
            EXPECT_NE(made[i], made[j]) << cases[i].label << " / " << cases[j].label;
        }
    }
    EXPECT_EQ(base->shader()->shaderName(), "Test/Base") << "the base is left as it was";
}

// zwrite is not part of what a variant is kept under. The second call differs only in that flag,
// so it gets the stored material, whose _ZWriteOp is still the 1 of the first request.
TEST_F(SpriteAtlasTest, TheFirstZWriteDecidesTheVariantForGood) {
    LiveShader(SpriteAtlas::kAlphaTestShader);
    SpriteAtlas a = Atlas({MakeSprite("s")}, BaseMaterial());
    Material* m = a.GetMaterial(SpriteOption::ALPHA_TEST, false, true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a.GetMaterial(SpriteOption::ALPHA_TEST, false, false), m);
    EXPECT_EQ(m->GetFloat("_ZWriteOp"), 1.0f);
}

// The fallback must not be stored as the variant, or the same request would go on answering the
// base after the shader has appeared.
TEST_F(SpriteAtlasTest, AVariantWhoseShaderIsMissingAnswersTheBaseAndCachesNothing) {
    Material* base = BaseMaterial();
    SpriteAtlas a = Atlas({MakeSprite("s")}, base);
    EXPECT_EQ(a.GetMaterial(SpriteOption::WORLD_SPRITE, false, false), base);
    EXPECT_EQ(a._worldSpriteMaterial.Get(), nullptr);

    LiveShader(SpriteAtlas::kWorldSpriteShader);
    Material* m = a.GetMaterial(SpriteOption::WORLD_SPRITE, false, false);
    EXPECT_NE(m, base);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shader()->shaderName(), SpriteAtlas::kWorldSpriteShader);
}

// The clip material is given to the atlas, not made from the base, so without it the base answers.
// The cast values 42 and -1 must end there as well, since requests can carry the option as a plain
// integer.
TEST_F(SpriteAtlasTest, OptionsWithoutTheirMaterialFallBackToTheBase) {
    Material* base = BaseMaterial();
    auto* clip = engine::NewObject<Material>(*base);
    SpriteAtlas a = Atlas({MakeSprite("s")}, base);
    EXPECT_EQ(a.GetMaterial(SpriteOption::CLIP, false, false), base);
    EXPECT_EQ(a.GetMaterial(SpriteOption::ZOFF, true, false), base);
    EXPECT_EQ(a.GetMaterial(SpriteOption::NORMAL, false, false), base);
    EXPECT_EQ(a.GetMaterial(static_cast<SpriteOption>(42), false, false), base);
    EXPECT_EQ(a.GetMaterial(static_cast<SpriteOption>(-1), false, false), base);

    SpriteAtlas withClip = Atlas({MakeSprite("s")}, base);
    withClip.clipMaterial = engine::Handle<Material>(clip);
    EXPECT_EQ(withClip.GetMaterial(SpriteOption::CLIP, false, false), clip);
}

// With no base there is nothing to copy or to fall back to, so even ALPHA_TEST answers null
// although its shader is alive.
TEST_F(SpriteAtlasTest, AnAtlasWithoutBaseMaterialMakesNoVariant) {
    LiveShader(SpriteAtlas::kAlphaTestShader);
    SpriteAtlas a = Atlas({MakeSprite("s")});
    for (SpriteOption o :
         {SpriteOption::NORMAL, SpriteOption::CLIP, SpriteOption::ZOFF, SpriteOption::ALPHA_TEST,
          SpriteOption::GEOMETRY, SpriteOption::WORLD_SPRITE}) {
        EXPECT_EQ(a.GetMaterial(o, false, false), nullptr) << static_cast<int>(o);
    }
}

// An empty atlas list, an atlas without sprites and one with just an empty handle all hold no
// name, and a lookup through them must end in null.
TEST_F(SpriteAtlasTest, AMultiAtlasWithoutSpritesFindsNothing) {
    auto* so = engine::SceneObject::Create("atlases");
    auto* multi = so->AddComponent<MulSpriteAtlas>();
    EXPECT_EQ(multi->GetSpriteAtlas("a"), nullptr);
    multi->mAtlases.push_back(Atlas({}));
    multi->mAtlases.push_back(Atlas({nullptr}));
    EXPECT_EQ(multi->GetSpriteAtlas("a"), nullptr);
    EXPECT_EQ(multi->GetSprite("a"), nullptr);
    EXPECT_EQ(multi->GetMaterial("a", SpriteOption::NORMAL, false, false), nullptr);
    // A list that grows is indexed again.
    Sprite* a = MakeSprite("a");
    multi->mAtlases.push_back(Atlas({a}));
    EXPECT_EQ(multi->GetSprite("a"), a);
}

// The multi-atlas index keeps each name's position; once an atlas's list changes, those
// positions are not trusted and the atlas's own lookup answers.
TEST_F(SpriteAtlasTest, AMultiAtlasLookupSurvivesAChangedSpriteList) {
    Sprite* a = MakeSprite("a");
    Sprite* b = MakeSprite("b");
    auto* multi = engine::SceneObject::Create("atlases")->AddComponent<MulSpriteAtlas>();
    multi->mAtlases.push_back(Atlas({a, b}));
    multi->mAtlases.push_back(Atlas({MakeSprite("z")}));
    ASSERT_EQ(multi->GetSprite("b"), b);

    SpriteAtlas& first = multi->mAtlases[0];
    // The insertion moves a from position 0 to 1 and b from 1 to 2, so a remembered position 1 for
    // "b" would now give a. The atlas list still has two entries, which is why the multi-atlas
    // index is not renewed.
    first.mSprites.insert(first.mSprites.begin(), engine::Handle<Sprite>(MakeSprite("c")));
    EXPECT_EQ(multi->GetSprite("b"), b);
    EXPECT_EQ(multi->GetSprite("a"), a);
    EXPECT_EQ(multi->GetSprite("c"), nullptr) << "a new name needs the atlas list to change";
    EXPECT_NE(multi->GetSprite("z"), nullptr);
}

TEST_F(SpriteAtlasTest, SetSpriteSetsSpriteMaterialAndTheSortingOrderFromItsFloor) {
    Material* base = BaseMaterial();
    Sprite* star = MakeSprite("star");
    auto* so = engine::SceneObject::Create("atlases");
    auto* multi = so->AddComponent<MulSpriteAtlas>();
    multi->mAtlases.push_back(Atlas({star}, base));
    auto* renderer = engine::SceneObject::Create("r")->AddComponent<engine::SpriteRenderer>();
    renderer->sortingOrder = 7;

    // -9999 is one below the floor of -9998 and so leaves the renderer's own order of 7 alone.
    multi->SetSprite(renderer, "star", SpriteOption::NORMAL, -9999, false, false);
    EXPECT_EQ(renderer->sprite(), star);
    EXPECT_EQ(renderer->sharedMaterial(), base);
    EXPECT_EQ(renderer->sortingOrder, 7);
    multi->SetSprite(renderer, "star", SpriteOption::NORMAL, MulSpriteAtlas::kMinSortingOrder,
                     false, false);
    EXPECT_EQ(renderer->sortingOrder, -9998);

    // An unknown name does not leave the old picture up: sprite and material become null, while
    // the order 3 is still applied.
    multi->SetSprite(renderer, "none", SpriteOption::NORMAL, 3, false, false);
    EXPECT_EQ(renderer->sprite(), nullptr);
    EXPECT_EQ(renderer->sharedMaterial(), nullptr);
    EXPECT_EQ(renderer->sortingOrder, 3);
    multi->SetSprite(nullptr, "star", SpriteOption::NORMAL, 3, false, false);
}

// A template built by the bundle builder: two atlases over two textures, both with a sprite
// "star"; only the first has a clip material.
class MulSpriteAtlasBundleTest : public test::SourceBundleFixture {
protected:
    // The steps build on each other: sources, then the bundle, then the loader, then the template.
    // If an assert here fails, gtest skips the test body, so tests can use template_ unchecked.
    void SetUp() override {
        SourceBundleFixture::SetUp();
        // A is 32 x 16 and split side by side into star and moon. B is 16 x 32 and split along y,
        // so its sun starts at y = 16, the value a test reads back.
        Source("UI/Sprites/A.png", test::PngBytes(32, 16));
        Source("UI/Sprites/A.png.meta", R"({"sprites": [
            {"name": "star", "rect": [0, 0, 16, 16]}, {"name": "moon", "rect": [16, 0, 16, 16]}]})");
        Source("UI/Sprites/B.png", test::PngBytes(16, 32));
        Source("UI/Sprites/B.png.meta", R"({"sprites": [
            {"name": "star", "rect": [0, 0, 16, 16]}, {"name": "sun", "rect": [0, 16, 16, 16]}]})");
        Source("UI/Sprites/Sprite.shader", R"({"name": "Test/Sprite"})");
        // The texture is chosen by the first letter alone, so "A" and "AClip" both use A.png and
        // "B" uses B.png.
        for (const char* mat : {"A", "AClip", "B"}) {
            Source(std::string("UI/Sprites/") + mat + ".mat",
                   R"({"shader": {"asset": "UI/Sprites/Sprite.shader"}, "textures": {"_MainTex":
                   {"asset": "UI/Sprites/)" +
                       std::string(mat[0] == 'A' ? "A" : "B") + R"(.png"}}})");
        }
        Source("UI/Sprites/Atlas.prefab", R"({"name": "Atlas", "components": [
            {"type": "MulSpriteAtlas", "fields": {"mAtlases": [
              {"material": {"asset": "UI/Sprites/A.mat"},
               "clipMaterial": {"asset": "UI/Sprites/AClip.mat"},
               "mSprites": [{"asset": "UI/Sprites/A.png", "sub": "star"},
                            {"asset": "UI/Sprites/A.png", "sub": "moon"}]},
              {"material": {"asset": "UI/Sprites/B.mat"},
               "mSprites": [{"asset": "UI/Sprites/B.png", "sub": "star"},
                            {"asset": "UI/Sprites/B.png", "sub": "sun"}]}]}}]})");
        ASSERT_TRUE(BuildBundles(R"([{"name": "ui/sprites", "paths": ["UI/Sprites/*"]}])"));
        loader_ = AssetBundleLoader::Loader("ui/sprites.bytes", LoaderMode::Sync);
        loader_->Start();
        ASSERT_NE(loader_->bundle(), nullptr);
        // Assets are asked for by their lower-case path under assets/hotres, although the source
        // was written as UI/Sprites/Atlas.prefab.
        template_ = loader_->bundle()->LoadAsset<engine::ObjectTemplate>(
            "assets/hotres/ui/sprites/atlas.prefab");
        ASSERT_NE(template_, nullptr);
    }
    void TearDown() override {
        loader_.reset();
        SourceBundleFixture::TearDown();
    }

    engine::Texture2D* Texture(const char* file) {
        return loader_->bundle()->LoadAsset<engine::Texture2D>(
            std::string("assets/hotres/ui/sprites/") + file);
    }
    Material* Mat(const char* file) {
        return loader_->bundle()->LoadAsset<Material>(std::string("assets/hotres/ui/sprites/") +
                                                      file);
    }

    std::shared_ptr<AssetBundleLoader> loader_;
    engine::ObjectTemplate* template_ = nullptr;
};

// The later atlas in the list wins, as the later sprite does inside one atlas. Four sprites
// therefore give three index entries: star, moon and sun.
TEST_F(MulSpriteAtlasBundleTest, TheLaterAtlasServesADuplicateName) {
    auto* multi = template_->GetComponent<MulSpriteAtlas>();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->mAtlases.size(), 2u);

    EXPECT_EQ(multi->GetSpriteAtlas("star"), &multi->mAtlases[1]);
    ASSERT_NE(multi->GetSprite("star"), nullptr);
    // The texture shows which star was found, since both have the same name and the same rect.
    EXPECT_EQ(multi->GetSprite("star")->texture(), Texture("b.png"));
    EXPECT_EQ(multi->GetSprite("moon")->texture(), Texture("a.png"));
    EXPECT_EQ(multi->GetSprite("sun")->rect().y, 16);
    EXPECT_EQ(multi->GetSprite("comet"), nullptr);
    EXPECT_EQ(multi->atlasIndices().size(), 3u);
}

// The fallback stays inside one atlas: sun lies in B, which has no clip material, and gets B's own
// base, not the clip material of A. An unknown name has no atlas and so no material.
TEST_F(MulSpriteAtlasBundleTest, AMissingClipMaterialFallsBackToTheBase) {
    auto* multi = template_->GetComponent<MulSpriteAtlas>();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetMaterial("moon", SpriteOption::CLIP, false, false), Mat("aclip.mat"));
    EXPECT_EQ(multi->GetMaterial("sun", SpriteOption::CLIP, false, false), Mat("b.mat"));
    EXPECT_EQ(multi->GetMaterial("star", SpriteOption::NORMAL, false, false), Mat("b.mat"));
    EXPECT_EQ(multi->GetMaterial("comet", SpriteOption::NORMAL, false, false), nullptr);
}

// The stored component is asked first so that its index is filled; the empty index of the copy
// then shows that this state was not copied along. The sprites themselves are shared by both.
TEST_F(MulSpriteAtlasBundleTest, AnInstantiatedCopyStartsWithItsOwnIndexAndVariants) {
    auto* stored = template_->GetComponent<MulSpriteAtlas>();
    ASSERT_NE(stored->GetSprite("star"), nullptr);
    engine::SceneObject* copy = template_->Instantiate();
    ASSERT_NE(copy, nullptr);
    auto* live = copy->GetComponent<MulSpriteAtlas>();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->atlasIndices().empty());
    EXPECT_EQ(live->GetSprite("star"), stored->GetSprite("star"));
}

}  // namespace
}  // namespace qov
