/*
 * Checks who ends up with the one loader reference that a finished request hands to its handler:
 * the target, the caller, or nobody because it was given back. Fake loaders are finished by hand,
 * so a test can destroy the target or mark the handler dirty while the load is pending. Further
 * tests cover callbacks, widgets changed directly during a request, and the holders that release
 * references when an object dies. The last ones need no load, such as those for the loading
 * indicator and for adding children.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/Assets.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Texture2D.h"
#include "engine/render/Volume.h"
#include "engine/ui/UIAtlas.h"
#include "resources/CacheNoClear.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/ResCache.h"
#include "tests/resources/LoaderFixture.h"

namespace qov::test {
namespace {

using engine::Object;
using engine::SceneObject;
using Pool = AbstractLoader::Pool;

// Stored scene lighting, as the render side defines it.
class TestSceneData : public engine::DataAsset {
    // The fixture registers this type as ResCache::SceneDataType, so the SceneData rows can make a
    // matching asset, while a texture counts as the wrong kind.
    ENGINE_CREATABLE_TYPE(TestSceneData, DataAsset, "Test.SceneData")
};

// The UIAtlas component is what a widget sprite request looks for; rows that just need something
// to instantiate leave it out.
engine::ObjectTemplate* Template(const std::string& name, bool withAtlas) {
    SceneObject* root = SceneObject::CreateStored(name);
    if (withAtlas) {
        root->AddComponent<engine::UIAtlas>();
    }
    return engine::ObjectTemplate::Create(name, root);
}

// A template with a multi-atlas of one atlas: a base material, no clip variant, and the
// sprite "star".
engine::ObjectTemplate* SpriteAtlasTemplate(engine::Material* base) {
    SceneObject* root = SceneObject::CreateStored("sprites");
    auto* multi = root->AddComponent<MulSpriteAtlas>();
    auto* tex = engine::NewObject<engine::Texture2D>(8, 8);
    engine::Sprite* star = engine::Sprite::Create(tex, {0, 0, 4, 4});
    star->SetName("star");
    SpriteAtlas atlas;
    atlas.material = base;
    atlas.mSprites.emplace_back(star);
    multi->mAtlases.push_back(std::move(atlas));
    return engine::ObjectTemplate::Create("sprites", root);
}

class ResCacheTest : public LoaderFixture {
protected:
    // The lambda captures the fixture and is stored in a static hook, so TearDown has to clear it
    // before the fixture is gone.
    void SetUp() override {
        LoaderFixture::SetUp();
        ResCache::InstallToolkitHooks();
        ResCache::SceneDataType = &TestSceneData::StaticType();
        ResCache::SetupLightmap = [this](SceneObject* go, Object* data) {
            setups_.push_back({go, data});
        };
    }
    // The hooks are cleared before the base class tears down, so widgets destroyed from there on
    // call nothing.
    void TearDown() override {
        engine::UIHooks::widgetDestroyed = nullptr;
        engine::UIHooks::contentSetDirectly = nullptr;
        ResCache::SceneDataType = nullptr;
        ResCache::SetupLightmap = nullptr;
        LoaderFixture::TearDown();
    }

    // A finished fake loader of (url, type) whose one reference the test holds.
    static std::shared_ptr<FakeLoader> Held(const std::string& url) {
        // The producer makes the result when Start runs, so it has to be set first. It stays set
        // after the call.
        FakeLoader::produce = [](FakeLoader&) { return Text("x"); };
        auto l = FakeLoader::Get(url);
        l->Start();
        return l;
    }

    std::vector<std::pair<SceneObject*, Object*>> setups_;
};

// ---------------------------------------------------------------- reference fate

// One request as the loader core runs it: the handler added to a background fake loader of
// its asset type, then the load finished (or failed), and what became of the one reference.
struct FateSetup {
    std::shared_ptr<ResCache::Loaded> handler;
    SceneObject* target = nullptr;  // destroyed to see a bound reference come back
    // Given to OnFinish unless the variant is a failure, which passes an empty result in its
    // place.
    LoadResult result;
};

constexpr int kNA = -1;  // the variant does not apply to the class

struct FateCase {
    const char* name;
    const engine::TypeInfo* type;
    // Called anew for each variant, since a completed load leaves the handler in its pool and may
    // leave the target destroyed.
    std::function<FateSetup()> setup;
    // The key's count right after completion, and after the target is destroyed.
    int alive, afterDestroy;
    // Counts for a target destroyed before completion, a failed load and a handler marked dirty. A
    // superseded count of 1 marks the classes for which the reference is still held although the
    // handler was dirty.
    int gone, failed, superseded;
};

// Takes a handler the way a request does, but without a callback. completed is set to false by
// hand, so that the handler counts as waiting until the loader finishes it.
template <class H>
std::shared_ptr<H> New() {
    auto h = AbstractLoaded::AutoNew<H>("fate", true, nullptr);
    h->completed = false;
    return h;
}

SceneObject* Obj(const char* name = "target") {
    return SceneObject::Create(name);
}

// A row is one handler class used in one way. The five numbers at its end are alive, afterDestroy,
// gone, failed and superseded. For UISprite, 1, 0, 0, 0, 0 means that the reference is held while
// the target lives, released with it, and given back in the other three outcomes.
std::vector<FateCase> FateCases() {
    using C = ResCache;
    // The result holds two assets, yet its rows expect one reference for the whole group.
    auto group = [](auto make) {
        auto g = std::make_shared<LoadResult::Group>();
        g->push_back(make());
        g->push_back(make());
        return LoadResult(std::shared_ptr<const LoadResult::Group>(g));
    };
    return {
        {"UISprite", &engine::ObjectTemplate::StaticType(),
         [] {
             auto h = New<C::UISpriteLoaded>();
             SceneObject* so = Obj();
             h->uiSprite = so->AddComponent<engine::UISprite>();
             h->spriteName = "icon";
             return FateSetup{h, so, Template("atlas", true)};
         },
         1, 0, 0, 0, 0},
        {"UISprite, result no template", &engine::ObjectTemplate::StaticType(),
         [] {
             // The load itself works, but a texture is no template and there is nothing to apply.
             // The reference must go back at once, even though the target is alive.
             auto h = New<C::UISpriteLoaded>();
             SceneObject* so = Obj();
             h->uiSprite = so->AddComponent<engine::UISprite>();
             return FateSetup{h, so, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         0, 0, 0, 0, 0},
        {"UITexture", &engine::Texture::StaticType(),
         [] {
             auto h = New<C::UITextureLoaded>();
             SceneObject* so = Obj();
             h->uiTexture = so->AddComponent<engine::UITexture>();
             return FateSetup{h, so, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         1, 0, 0, 0, 0},
        {"Sprite", &engine::ObjectTemplate::StaticType(),
         [] {
             auto h = New<C::SpriteLoaded>();
             SceneObject* so = Obj();
             h->spriteRenderer = so->AddComponent<engine::SpriteRenderer>();
             h->name = "star";
             return FateSetup{h, so, SpriteAtlasTemplate(engine::NewObject<engine::Material>())};
         },
         1, 0, 0, 0, 0},
        {"Sprite, template without a multi-atlas", &engine::ObjectTemplate::StaticType(),
         [] {
             // A proper template, but without the MulSpriteAtlas that the sprite would come from,
             // so it is treated like a result of the wrong kind.
             auto h = New<C::SpriteLoaded>();
             SceneObject* so = Obj();
             h->spriteRenderer = so->AddComponent<engine::SpriteRenderer>();
             return FateSetup{h, so, Template("plain", false)};
         },
         0, 0, 0, 0, 0},
        {"MulSpriteAtlas", &engine::ObjectTemplate::StaticType(),
         [] {
             // Unlike in the sprite rows, a dirty mark does not make this handler give the
             // reference back.
             auto h = New<C::MulSpriteAtlasLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, SpriteAtlasTemplate(nullptr)};
         },
         1, 0, 0, 0, 1},
        {"SceneObject under a parent", &engine::ObjectTemplate::StaticType(),
         [] {
             auto h = New<C::SceneObjectLoaded>();
             // The target to destroy is the parent. The instance is created under it and goes with
             // it, which brings the reference back.
             SceneObject* parent = Obj("parent");
             h->parent = parent;
             h->hasParent = true;
             return FateSetup{h, parent, Template("item", false)};
         },
         1, 0, 0, 0, 1},
        {"SceneObject cached on its parent", &engine::ObjectTemplate::StaticType(),
         [] {
             auto h = New<C::SceneObjectLoaded>();
             SceneObject* parent = Obj("parent");
             h->parent = parent;
             h->hasParent = true;
             h->cacheOnParent = true;
             return FateSetup{h, parent, Template("item", false)};
         },
         1, 0, 0, 0, 1},
        {"SceneObject, result no template", &engine::ObjectTemplate::StaticType(),
         [] {
             auto h = New<C::SceneObjectLoaded>();
             SceneObject* parent = Obj("parent");
             h->parent = parent;
             h->hasParent = true;
             return FateSetup{h, parent, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         0, 0, 0, 0, 0},
        {"AnimationClip on an animation", &engine::AnimationClip::StaticType(),
         [] {
             auto h = New<C::AnimationClipLoaded>();
             SceneObject* so = Obj();
             h->anim = so->AddComponent<engine::Animation>();
             return FateSetup{h, so, engine::NewObject<engine::AnimationClip>()};
         },
         1, 0, 0, 0, 1},
        {"AnimationClip for the caller", &engine::AnimationClip::StaticType(),
         [] {
             // No target is bound, so the reference belongs to the caller and nothing in this row
             // gives it back: the count is still 1 after the step. Without an object to destroy,
             // the gone variant does not apply.
             auto h = New<C::AnimationClipLoaded>();
             h->ignoreSceneObject = true;
             return FateSetup{h, nullptr, engine::NewObject<engine::AnimationClip>()};
         },
         1, 1, kNA, 0, 1},
        {"AnimationClips for the caller", &engine::AnimationClip::StaticType(),
         [group] {
             return FateSetup{New<C::AnimationClipsLoaded>(), nullptr,
                              group([] { return engine::NewObject<engine::AnimationClip>(); })};
         },
         1, 1, kNA, 0, 1},
        {"AnimatorController", &engine::RuntimeAnimatorController::StaticType(),
         [] {
             auto h = New<C::AnimatorControllerLoaded>();
             SceneObject* so = Obj();
             h->animator = so->AddComponent<engine::Animator>();
             return FateSetup{h, so, engine::NewObject<engine::RuntimeAnimatorController>()};
         },
         1, 0, 0, 0, 0},
        {"Postprocessing", &engine::VolumeProfile::StaticType(),
         [] {
             auto h = New<C::PostprocessingLoaded>();
             SceneObject* so = Obj();
             // The profile needs a Volume on the object; the next row leaves it out and expects
             // the reference back at once.
             so->AddComponent<engine::Volume>();
             h->parent = so;
             return FateSetup{h, so, engine::NewObject<engine::VolumeProfile>()};
         },
         1, 0, 0, 0, 0},
        {"Postprocessing without a volume", &engine::VolumeProfile::StaticType(),
         [] {
             auto h = New<C::PostprocessingLoaded>();
             SceneObject* so = Obj();
             h->parent = so;
             return FateSetup{h, so, engine::NewObject<engine::VolumeProfile>()};
         },
         0, 0, 0, 0, 0},
        {"Material on a widget", &engine::Material::StaticType(),
         [] {
             // A material can go to a widget, a renderer or a plain object. The first two give
             // back the reference of a superseded request, the third keeps it.
             auto h = New<C::MaterialLoaded>();
             SceneObject* so = Obj();
             h->uiWidget = so->AddComponent<engine::UITexture>();
             return FateSetup{h, so, engine::NewObject<engine::Material>()};
         },
         1, 0, 0, 0, 0},
        {"Material on a renderer", &engine::Material::StaticType(),
         [] {
             auto h = New<C::MaterialLoaded>();
             SceneObject* so = Obj();
             h->renderer = so->AddComponent<engine::MeshRenderer>();
             return FateSetup{h, so, engine::NewObject<engine::Material>()};
         },
         1, 0, 0, 0, 0},
        {"Material for an object", &engine::Material::StaticType(),
         [] {
             auto h = New<C::MaterialLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::Material>()};
         },
         1, 0, 0, 0, 1},
        {"Material, result no material", &engine::Material::StaticType(),
         [] {
             auto h = New<C::MaterialLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         0, 0, 0, 0, 0},
        {"SceneData", &TestSceneData::StaticType(),
         [] {
             auto h = New<C::SceneDataLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<TestSceneData>()};
         },
         1, 0, 0, 0, 1},
        {"SceneData, result no scene data", &TestSceneData::StaticType(),
         [] {
             auto h = New<C::SceneDataLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         0, 0, 0, 0, 0},
        {"RenderTexture", &engine::RenderTexture::StaticType(),
         [] {
             auto h = New<C::RenderTextureLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::RenderTexture>(4, 4)};
         },
         1, 0, 0, 0, 1},
        {"Cubemap as the reflection", &engine::Cubemap::StaticType(),
         [] {
             auto h = New<C::CubemapLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             // With set the cubemap becomes the reflection, and a superseded request gives its
             // reference back; in the next row, without it, the reference stays.
             h->set = true;
             return FateSetup{h, so, engine::NewObject<engine::Cubemap>(4)};
         },
         1, 0, 0, 0, 0},
        {"Cubemap", &engine::Cubemap::StaticType(),
         [] {
             auto h = New<C::CubemapLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::Cubemap>(4)};
         },
         1, 0, 0, 0, 1},
        {"Texture", &engine::Texture::StaticType(),
         [] {
             auto h = New<C::TextureLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::Texture2D>(2, 2)};
         },
         1, 0, 0, 0, 1},
        {"Meshes", &engine::Mesh::StaticType(),
         [group] {
             auto h = New<C::MeshesLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, group([] { return engine::NewObject<engine::Mesh>(); })};
         },
         1, 0, 0, 0, 1},
        {"ShaderVariants", &engine::ShaderVariantCollection::StaticType(),
         [] {
             auto h = New<C::ShaderVariantsLoaded>();
             SceneObject* so = Obj();
             h->go = so;
             return FateSetup{h, so, engine::NewObject<engine::ShaderVariantCollection>()};
         },
         1, 0, 0, 0, 1},
        {"AudioClip for the caller", &engine::AudioClip::StaticType(),
         [] {
             return FateSetup{New<C::AudioClipLoaded>(), nullptr,
                              engine::AudioClip::Create("clip", 10, 1, 8000)};
         },
         1, 1, kNA, 0, 1},
    };
}

// Runs each row through the four outcomes and compares the reference count of its key. The handler
// is added while the load is pending, then the target is destroyed or the handler marked dirty,
// and only then is the load finished; any other order would test something else.
TEST_F(ResCacheTest, EachHandlerClassBindsOrGivesBackTheOneReferenceItWasHanded) {
    enum class Variant { Alive, Gone, Failed, Superseded };
    for (const FateCase& c : FateCases()) {
        for (Variant v : {Variant::Alive, Variant::Gone, Variant::Failed, Variant::Superseded}) {
            const int expected = v == Variant::Alive    ? c.alive
                                 : v == Variant::Gone   ? c.gone
                                 : v == Variant::Failed ? c.failed
                                                        : c.superseded;
            if (expected == kNA) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + " / variant " + std::to_string(int(v)));
            // All variants share the url "fate", and the rows for the caller end with a count of
            // 1, so a leftover would be counted in the next variant of the same type.
            AbstractLoader::ReleaseAll();
            FateSetup s = c.setup();
            ASSERT_TRUE(s.handler);
            // Async leaves the end of the load to the test, which can then act between request and
            // result.
            auto l = FakeLoader::Get("fate", *c.type, qov::LoaderMode::Async);
            const std::string key = l->UrlPlusType;
            l->AddLoaded(s.handler);
            l->Start();
            if (v == Variant::Gone) {
                Object::DestroyImmediate(s.target);
                s.target = nullptr;
            }
            if (v == Variant::Superseded) {
                // The same mark that a direct change of a widget's content puts on its pending
                // handler.
                s.handler->isDirty = true;
            }
            l->OnFinish(v == Variant::Failed ? LoadResult{} : s.result);
            EXPECT_TRUE(s.handler->IsFree()) << "back in its pool";
            EXPECT_EQ(Count(key), expected) << "right after completion";
            if (v == Variant::Alive) {
                // The target is null in the rows for the caller; Destroy has to accept that.
                Object::Destroy(s.target);
                Step();
                EXPECT_EQ(Count(key), c.afterDestroy) << "after the target went";
            }
            Step();  // the instances and targets of this case go
        }
    }
}

// A superseded request still reports success with its asset and loader, though the asset is not
// applied. A target that died is reported like a failed load, without object and loader, even
// though the load itself worked.
TEST_F(ResCacheTest, CallbacksReportFailureWithoutLoaderAndASupersededAssetAsLoaded) {
    struct Seen {
        int calls = 0;
        bool ok = false;
        Object* obj = nullptr;
        bool hasLoader = false;
    };
    struct Case {
        const char* name;
        bool failed, dirty, targetGone;
        bool ok, hasObject, hasLoader;
    };
    for (const Case& c : {Case{"failed", true, false, false, false, false, false},
                          Case{"superseded", false, true, false, true, true, true},
                          Case{"target gone", false, false, true, false, false, false},
                          Case{"applied", false, false, false, true, true, true}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        Seen seen;
        auto h = AbstractLoaded::AutoNew<ResCache::UISpriteLoaded>(
            "p", true,
            [&](bool ok, Object* obj, const std::shared_ptr<AbstractLoader>& l,
                const std::string&) {
                // Counted and not just flagged, so that a second call would be noticed.
                ++seen.calls;
                seen.ok = ok;
                seen.obj = obj;
                seen.hasLoader = l != nullptr;
            });
        SceneObject* so = Obj();
        h->uiSprite = so->AddComponent<engine::UISprite>();
        auto l = FakeLoader::Get("p", engine::ObjectTemplate::StaticType(), qov::LoaderMode::Async);
        l->AddLoaded(h);
        h->isDirty = c.dirty;
        if (c.targetGone) {
            Object::DestroyImmediate(so);
        }
        l->OnFinish(c.failed ? LoadResult{} : LoadResult(Template("a", true)));
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.ok, c.ok);
        EXPECT_EQ(seen.obj != nullptr, c.hasObject);
        EXPECT_EQ(seen.hasLoader, c.hasLoader);
        Step();
    }
}

// Such a request never reaches a loader: the callback runs inside the call, the handler goes back
// to its pool, and both loader pools are still empty at the end.
TEST_F(ResCacheTest, ARequestWithoutPathFailsAtOnceAndReturnsItsHandler) {
    SceneObject* so = Obj();
    auto* sprite = so->AddComponent<engine::UISprite>();
    int calls = 0;
    bool ok = true;
    std::string path = "unset";
    ResCache::SetUISpriteAsync(
        sprite, "", "frame",
        [&](bool s, Object*, const std::shared_ptr<AbstractLoader>& l, const std::string& p) {
            ++calls;
            // Becomes true for a success or for a loader that was handed along; a failed request
            // must give neither.
            ok = s || l;
            path = p;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(path, "");
    EXPECT_EQ(AbstractLoaded::FreeCount(typeid(ResCache::UISpriteLoaded)), 1u);

    int allCalls = 0;
    ResCache::LoadMeshesAsync(so, "",
                              [&](bool s, const std::vector<Object*>& objs,
                                  const std::shared_ptr<AbstractLoader>&, const std::string&) {
                                  ++allCalls;
                                  EXPECT_FALSE(s);
                                  EXPECT_TRUE(objs.empty());
                              });
    EXPECT_EQ(allCalls, 1);
    EXPECT_TRUE(ResCache::LoadMeshes(so, "").empty());
    EXPECT_EQ(AbstractLoaded::FreeCount(typeid(ResCache::MeshesLoaded)), 1u)
        << "one handler, taken and returned twice";
    EXPECT_EQ(AbstractLoader::LoaderCount(Pool::Sync) + AbstractLoader::LoaderCount(Pool::Async),
              0u);
}

// Each case keeps a request pending and sets the same kind of content on the widget by hand. When
// the asset arrives, its reference must go straight back and leave no registry entry and no
// pending owner, or the late result would replace what was set since.
TEST_F(ResCacheTest, DirectContentChangesSupersedeThePendingRequestOfTheirKind) {
    struct Case {
        const char* name;
        const engine::TypeInfo* type;
        // Adds the widget and fills in its handler. setDirectly runs later on the same object and
        // finds that widget with GetComponent.
        std::function<std::shared_ptr<ResCache::Loaded>(SceneObject*)> request;
        std::function<void(SceneObject*)> setDirectly;
    };
    const std::vector<Case> cases = {
        {"sprite name", &engine::ObjectTemplate::StaticType(),
         [](SceneObject* so) {
             auto h = New<ResCache::UISpriteLoaded>();
             auto* sprite = so->AddComponent<engine::UISprite>();
             // A name set without an atlas is no direct setting of the shown sprite.
             sprite->SetAtlas(Template("shown", true)->GetComponent<engine::UIAtlas>());
             h->uiSprite = sprite;
             return h;
         },
         [](SceneObject* so) { so->GetComponent<engine::UISprite>()->SetSpriteName("other"); }},
        {"main texture", &engine::Texture::StaticType(),
         [](SceneObject* so) {
             auto h = New<ResCache::UITextureLoaded>();
             h->uiTexture = so->AddComponent<engine::UITexture>();
             return h;
         },
         [](SceneObject* so) {
             so->GetComponent<engine::UITexture>()->SetMainTexture(
                 engine::NewObject<engine::Texture2D>(1, 1));
         }},
        {"material", &engine::Material::StaticType(),
         [](SceneObject* so) {
             auto h = New<ResCache::MaterialLoaded>();
             h->uiWidget = so->AddComponent<engine::UITexture>();
             return h;
         },
         [](SceneObject* so) {
             so->GetComponent<engine::UITexture>()->SetMaterial(
                 engine::NewObject<engine::Material>());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* so = Obj();
        auto h = c.request(so);
        auto l = FakeLoader::Get("direct", *c.type, qov::LoaderMode::Async);
        l->AddLoaded(h);
        // The handler is not touched here: the widget's own setter has to reach it through the
        // toolkit hook.
        c.setDirectly(so);
        EXPECT_TRUE(h->isDirty);
        // The result is of the kind the loader was asked for, so the reference comes back because
        // of the dirty mark and not because of a wrong type.
        l->OnFinish(c.type == &engine::ObjectTemplate::StaticType()
                        ? LoadResult(Template("a", true))
                    : c.type == &engine::Texture::StaticType()
                        ? LoadResult(engine::NewObject<engine::Texture2D>(2, 2))
                        : LoadResult(engine::NewObject<engine::Material>()));
        EXPECT_EQ(Count(l->UrlPlusType), 0) << "given back, nothing applied";
        EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
        EXPECT_EQ(AbstractLoader::PendingOwnerCount(), 0u);
    }
}

// The atlas has no clip material, so CLIP and NORMAL both end at the base. The renderer starts at
// order 7: -9999 lies below the floor and keeps it, while -9998, the floor itself, and 3 are
// applied.
TEST_F(ResCacheTest, ASpriteTakesItsAtlasMaterialWithTheBaseForAMissingClipVariant) {
    struct Case {
        const char* name;
        SpriteOption option;
        int sortingOrder;
        int expectedOrder;
    };
    for (const Case& c : {Case{"clip, order kept", SpriteOption::CLIP, -9999, 7},
                          Case{"normal, order -9998 set", SpriteOption::NORMAL, -9998, -9998},
                          Case{"clip, order 3 set", SpriteOption::CLIP, 3, 3}}) {
        SCOPED_TRACE(c.name);
        auto* base = engine::NewObject<engine::Material>();
        SceneObject* so = Obj();
        auto* r = so->AddComponent<engine::SpriteRenderer>();
        r->sortingOrder = 7;
        auto h = New<ResCache::SpriteLoaded>();
        h->spriteRenderer = r;
        h->name = "star";
        h->option = static_cast<int>(c.option);
        h->sortingOrder = c.sortingOrder;
        // The case name serves as the url, so each case gets a loader of its own.
        auto l =
            FakeLoader::Get(c.name, engine::ObjectTemplate::StaticType(), qov::LoaderMode::Async);
        l->AddLoaded(h);
        l->OnFinish(SpriteAtlasTemplate(base));
        ASSERT_NE(r->sprite(), nullptr);
        EXPECT_EQ(r->sprite()->name(), "star");
        EXPECT_EQ(r->sharedMaterial(), base) << "no clip variant: the base material";
        EXPECT_EQ(r->sortingOrder, c.expectedOrder);
    }
}

// ---------------------------------------------------------------- lifetime holders

TEST_F(ResCacheTest, HoldersKeepOneReferencePerLoaderAndReleaseOnceInInsertionOrder) {
    // The same steps run on three objects because the place that holds the references differs: a
    // CacheNoClear component on the plain and the inactive object, the registry for a UI widget.
    struct Case {
        const char* name;
        bool widget;
        bool inactive;  // never activated: no destroy callback runs
    };
    for (const Case& c : {Case{"plain object", false, false}, Case{"UI widget", true, false},
                          Case{"inactive object", false, true}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        SceneObject* so = Obj();
        if (c.inactive) {
            so->SetActive(false);
        }
        if (c.widget) {
            so->AddComponent<engine::UISprite>();
        }
        auto a = Held("a");
        auto b = Held("b");
        auto cc = Held("c");
        // b is registered before a, so the expected order b, a, c cannot be mistaken for the order
        // in which the loaders were made.
        ReleaseOnDestroy::Register<CacheNoClear>(so, b);
        ReleaseOnDestroy::Register<CacheNoClear>(so, a);
        a->Retain();  // a second reference to the same loader, handed to the same holder
        // Registered through the transform this time, which must lead to the same holder, or the
        // duplicate would go unnoticed.
        ReleaseOnDestroy::Register<CacheNoClear>(so->transform(), a);
        ReleaseOnDestroy::Register<CacheNoClear>(so, cc);
        EXPECT_EQ(a->RefCount(), 1) << "the duplicate was given back at once";
        EXPECT_EQ(b->RefCount(), 1);
        EXPECT_EQ(so->GetComponent<CacheNoClear>() != nullptr, !c.widget)
            << "widgets keep theirs in the registry";
        EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), c.widget ? 1u : 0u);

        Object::Destroy(so);
        Step();
        EXPECT_EQ(a->RefCount(), 0);
        EXPECT_EQ(b->RefCount(), 0);
        EXPECT_EQ(cc->RefCount(), 0);
        // Loaders are listed in the order in which they lost their last reference, so the list
        // shows the order of release.
        const auto unused = AbstractLoader::UnusedLoaders(false);
        ASSERT_EQ(unused.size(), 3u);
        EXPECT_EQ(unused[0], b) << "released in the order registered";
        EXPECT_EQ(unused[1], a);
        EXPECT_EQ(unused[2], cc);
        EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
    }
}

// Destroy does not remove the object until the next Step. A reference registered in between is
// given back during the call instead of waiting for the object to go, and the Step that removes
// the object must not release it again.
TEST_F(ResCacheTest, RegisteringOnAnObjectBeingDestroyedGivesTheReferenceBackAtOnce) {
    for (bool widget : {false, true}) {
        SCOPED_TRACE(widget ? "widget" : "object");
        SceneObject* so = Obj();
        auto* sprite = widget ? so->AddComponent<engine::UISprite>() : nullptr;
        // Two urls, so that the second round does not get the loader of the first, whose count has
        // already dropped to 0.
        auto l = Held(widget ? "w" : "o");
        Object::Destroy(so);
        if (widget) {
            ReleaseOnDestroy::RegisterUIWidget(sprite, l);
        } else {
            ReleaseOnDestroy::Register<CacheNoClear>(so, l);
        }
        EXPECT_EQ(l->RefCount(), 0);
        Step();
        EXPECT_EQ(l->RefCount(), 0) << "and not a second time";
    }
}

// ClearAll drops the registry entries without releasing, so the reference outlives the widget and
// the count stays 1. The test then gives it back itself with UnCache.
TEST_F(ResCacheTest, AfterClearAllADestroyedWidgetReleasesNothing) {
    SceneObject* so = Obj();
    auto* sprite = so->AddComponent<engine::UISprite>();
    auto l = Held("a");
    ReleaseOnDestroy::RegisterUIWidget(sprite, l);
    EXPECT_EQ(ReleaseOnDestroy::UILoaderCount(sprite), 1u);
    ReleaseOnDestroy::ClearAll();
    Object::Destroy(so);
    Step();
    EXPECT_EQ(l->RefCount(), 1);
    ReleaseOnDestroy::UnCache(l);
    EXPECT_EQ(l->RefCount(), 0);
}

// ---------------------------------------------------------------- without loads

TEST_F(ResCacheTest, TheLoadingIndicatorSitsAtTheWidgetsCentreForEveryPivot) {
    // The indicator is made from the template registered under this built-in path. It carries a
    // UISprite because that is where the indicator's depth is kept.
    SceneObject* root = SceneObject::CreateStored("loading");
    root->AddComponent<engine::UISprite>();
    engine::Assets::RegisterBuiltin("DefaultRes/loading",
                                    engine::ObjectTemplate::Create("loading", root));
    struct Case {
        engine::UIPivot pivot;
        // The widget's centre as seen from its pivot, before the requested offset is added.
        float x, y;
    };
    // 101 x 51: halves of 50 and 25, the remainders dropped.
    const Case cases[] = {{engine::UIPivot::TopLeft, 50, -25},    {engine::UIPivot::Top, 0, -25},
                          {engine::UIPivot::TopRight, -50, -25},  {engine::UIPivot::Left, 50, 0},
                          {engine::UIPivot::Center, 0, 0},        {engine::UIPivot::Right, -50, 0},
                          {engine::UIPivot::BottomLeft, 50, 25},  {engine::UIPivot::Bottom, 0, 25},
                          {engine::UIPivot::BottomRight, -50, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pivot));
        SceneObject* so = Obj();
        // The z of 7 must carry over to the indicator. The two nines must not, and would show if
        // the widget's own position were added to the sum.
        so->transform()->SetLocalPosition({9, 9, 7});
        auto* w = so->AddComponent<engine::UITexture>();
        w->SetRawPivot(c.pivot);
        w->SetDimensions(101, 51);
        w->SetDepth(4);
        // Depth 0, offset (3, -4), scale 2. For the top left pivot the centre is (50, -25), so the
        // indicator sits at (53, -29). The scale goes to x and y, while z stays 1.
        ResCache::AddLoadingSprite(w, 0, 3, -4, 2);
        SceneObject* ind = ResCache::FindLoadingSprite(w);
        ASSERT_NE(ind, nullptr);
        const engine::Vector3 p = ind->transform()->localPosition();
        EXPECT_FLOAT_EQ(p.x, c.x + 3);
        EXPECT_FLOAT_EQ(p.y, c.y - 4);
        EXPECT_FLOAT_EQ(p.z, 7);
        const engine::Vector3 s = ind->transform()->localScale();
        EXPECT_FLOAT_EQ(s.x, 2);
        EXPECT_FLOAT_EQ(s.y, 2);
        EXPECT_FLOAT_EQ(s.z, 1);
        EXPECT_EQ(ind->GetComponent<engine::UISprite>()->depth(), 5) << "depth 0: the widget's + 1";

        // While an indicator is shown, another request adds no child. After a removal the next
        // request makes one again, and its depth of 9 is used as given because it is not 0.
        ResCache::AddLoadingSprite(w, 9, 0, 0, 1);
        EXPECT_EQ(so->childCount(), 1) << "one indicator per widget";
        ResCache::RemoveLoadingSprite(w);
        EXPECT_EQ(ResCache::FindLoadingSprite(w), nullptr);
        ResCache::AddLoadingSprite(w, 9, 0, 0, 1);
        EXPECT_EQ(ResCache::FindLoadingSprite(w)->GetComponent<engine::UISprite>()->depth(), 9);
        Object::Destroy(so);
        Step();
    }
    // Both calls accept a null widget; getting past them is the whole check.
    ResCache::RemoveLoadingSprite(nullptr);
    ResCache::AddLoadingSprite(nullptr, 0, 0, 0, 1);
}

// Layer -1 takes the parent's layer, 0 and 31 are applied as given, and 32 and -2 leave the
// object's own 3. With no parent the object keeps its layer and stays under its old parent, but
// its transform and active state are reset all the same.
TEST_F(ResCacheTest, AddChildTakesTheParentsLayerOrAValidOneAndResetsTheTransform) {
    struct Case {
        const char* name;
        bool withParent;
        int layer;
        int expectedLayer;
    };
    for (const Case& c : {Case{"parent's layer", true, -1, 5}, Case{"layer 0", true, 0, 0},
                          Case{"layer 31", true, 31, 31}, Case{"32 keeps it", true, 32, 3},
                          Case{"-2 keeps it", true, -2, 3}, Case{"no parent", false, -1, 3}}) {
        SCOPED_TRACE(c.name);
        SceneObject* parent = Obj("parent");
        parent->layer = 5;
        SceneObject* old = Obj("old");
        SceneObject* go = SceneObject::Create("go", old);
        go->layer = 3;
        // Inactive, moved, scaled and turned by 90 degrees about y, so that any part of the reset
        // that was left out would show.
        go->SetActive(false);
        go->transform()->SetLocalPosition({1, 2, 3});
        go->transform()->SetLocalScale({4, 4, 4});
        go->transform()->SetLocalRotation({0.0f, 0.7071f, 0.0f, 0.7071f});
        EXPECT_EQ(ResCache::AddChild(c.withParent ? parent : nullptr, go, c.layer), go);
        EXPECT_EQ(go->layer, c.expectedLayer);
        EXPECT_EQ(go->parent(), c.withParent ? parent : old);
        EXPECT_EQ(go->transform()->localPosition(), engine::Vector3(0, 0, 0));
        EXPECT_EQ(go->transform()->localScale(), engine::Vector3(1, 1, 1));
        // w is enough here: in a unit quaternion the other three parts are 0 when w is 1.
        EXPECT_FLOAT_EQ(go->transform()->localRotation().w, 1.0f);
        EXPECT_TRUE(go->activeSelf());
    }
    EXPECT_EQ(ResCache::AddChild(Obj(), nullptr), nullptr);
}

// The two requests fail at once, one after the other, so the second takes the handler that the
// first returned: one made, one in the pool. Classes that were not used are listed with 0.
TEST_F(ResCacheTest, PrintAllLoadedsListsEveryClassPooledAndMade) {
    SceneObject* so = Obj();
    ResCache::LoadTexture(so, "");
    ResCache::LoadTexture(so, "");
    ResCache::PrintAllLoadeds();
    const auto pooled = LogsStartingWith("all loadeds:");
    const auto made = LogsStartingWith("all news:");
    ASSERT_EQ(pooled.size(), 1u);
    ASSERT_EQ(made.size(), 1u);
    // The line break in front ties the name to the start of a line; without it UITextureLoaded or
    // RenderTextureLoaded would match as well.
    EXPECT_NE(pooled[0].find("\nTextureLoaded:1"), std::string::npos) << pooled[0];
    EXPECT_NE(pooled[0].find("\nUISpriteLoaded:0"), std::string::npos);
    EXPECT_NE(made[0].find("\nTextureLoaded:1"), std::string::npos) << "reused, not made again";
    EXPECT_NE(made[0].find("\nAudioClipLoaded:0"), std::string::npos);
}

// The scene's lighting settings are static, so the clearing calls come after the filling ones and
// leave no lightmaps or probes behind for other tests.
TEST_F(ResCacheTest, LightingOperationsSetTheScenesBakedLighting) {
    auto* probes = engine::NewObject<engine::LightProbes>();
    ResCache::SetLightProbes(probes);
    EXPECT_EQ(engine::LightmapSettings::lightProbes.Get(), probes);
    // This entry has a first texture but no second one and does not count as a shadowmask; the
    // next entry has both, which changes the answer for the whole scene.
    engine::LightmapSettings::lightmaps.push_back({engine::NewObject<engine::Texture2D>(1, 1), {}});
    EXPECT_FALSE(ResCache::IsSceneUseShadowmask());
    engine::LightmapSettings::lightmaps.push_back(
        {engine::NewObject<engine::Texture2D>(1, 1), engine::NewObject<engine::Texture2D>(1, 1)});
    EXPECT_TRUE(ResCache::IsSceneUseShadowmask());
    ResCache::ClearLightmaps();
    EXPECT_TRUE(engine::LightmapSettings::lightmaps.empty());
    EXPECT_FALSE(engine::LightmapSettings::lightProbes);

    auto* light = Obj()->AddComponent<engine::Light>();
    // One call must mark the light as baked and give it mixed shadowmask lighting with light index
    // 0 and mask channel 0.
    ResCache::SetLightBaking(light);
    EXPECT_EQ(light->bakingOutput.lightmapBakeType, engine::LightmapBakeType::Mixed);
    EXPECT_EQ(light->bakingOutput.mixedLightingMode, engine::MixedLightingMode::Shadowmask);
    EXPECT_EQ(light->bakingOutput.probeOcclusionLightIndex, 0);
    EXPECT_EQ(light->bakingOutput.occlusionMaskChannel, 0);
    EXPECT_TRUE(light->bakingOutput.isBaked);
}

}  // namespace
}  // namespace qov::test
