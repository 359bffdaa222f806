/*
 * Checks what Lua scripts can read and change on the resource loaders, comparing the script's view
 * with the C++ objects. The fixture brings up the resource module and Lua. A test then hands a
 * shared loader to the script as a global, or lets the script use the static loader tables, and
 * reads the script's globals back for the checks. Loader settings are process-wide statics, so
 * TearDown resets them between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/Sprite.h"
#include "engine/lua/LuaStack.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetsLoader.h"
#include "resources/ResModule.h"
#include "resources/ResRunTimeInfoMgr.h"
#include "tests/resources/LoaderFixture.h"
#include "tests/support/LuaHostFixture.h"

namespace qov {
namespace {

class LoaderBindingsTest : public test::LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        engine::SceneObject::Create("ResModule")->AddComponent<ResModule>();
        test::FakeLoader::produce = [](test::FakeLoader&) {
            return engine::NewObject<engine::TextAsset>("abc");
        };
        StartLua();
    }
    void TearDown() override {
        // The hook is static and would outlive the test. It and the loaders are cleared while the
        // base fixture is still up.
        test::FakeLoader::produce = nullptr;
        AbstractLoader::ResetAll();
        LuaHostFixture::TearDown();
    }
    template <class T>
    void Global(const char* name, const std::shared_ptr<T>& value) {
        // A failed assert leaves only this helper, not the calling test. On success lua_setglobal
        // pops the pushed value, so the stack is level again.
        ASSERT_TRUE(engine::LuaStack<std::shared_ptr<T>>::Push(L(), value).ok());
        lua_setglobal(L(), name);
    }
};

TEST_F(LoaderBindingsTest, ScriptsReadALoaderAndGiveItsReferenceBack) {
    auto l = test::FakeLoader::Get("UI/a.txt");
    l->Start();
    // Naming the base type explicitly lets the derived pointer convert; deduction would push it as
    // a FakeLoader pointer instead.
    Global<AbstractLoader>("loader", l);
    // The count starts at 1 from Get, then goes 2, 1, 0, so the last Release gives back the test's
    // own reference.
    ASSERT_TRUE(Run(R"(
        url = loader.Url
        key = loader.UrlPlusType
        count = loader.RefCount
        ok = loader.IsSuccess and loader.IsTrulySuccess and loader.IsCompleted
        sync = loader.LoaderMode == LoaderMode.Sync
        progress = loader.Progress
        text = loader.ResultObject.text
        loader:Retain()
        loader:Release()
        loader:Release()
        after = loader.RefCount
    )"));
    EXPECT_EQ(String("url"), "UI/a.txt");
    EXPECT_EQ(String("key"), "UI/a.txt_Engine.TextAsset");
    EXPECT_EQ(Number("count"), 1);
    EXPECT_TRUE(Bool("ok"));
    EXPECT_TRUE(Bool("sync"));
    EXPECT_EQ(Number("progress"), 1);
    EXPECT_EQ(Number("after"), 0);
    EXPECT_TRUE(l->IsUnused());

    // Retain lifts the unused loader from 0 to 1 again, and Release(true) disposes it within the
    // call, without a collection.
    ASSERT_TRUE(Run("loader:Retain(); loader:Release(true); disposed = loader.IsDisposed"));
    EXPECT_TRUE(Bool("disposed"));
}

TEST_F(LoaderBindingsTest, ScriptsSetTheCollectionAndRunIt) {
    auto l = test::FakeLoader::Get("a");
    l->Start();
    // Dropping the only reference makes the loader collectable: the first ForceGCCollect evicts it
    // and the second finds nothing.
    l->Release();
    ASSERT_TRUE(Run(R"(
        before = AbstractLoader.GCStrategy
        AbstractLoader.GCStrategy = "C"
        AbstractLoader.LoaderDisposeThreshold = 7
        AbstractLoader.IsLowMemory = true
        evicted = AbstractLoader.ForceGCCollect()
        again = AbstractLoader.ForceGCCollect()
        AbstractLoader.DisposeUnusedLoaders()
        loading = AssetBundleLoader.IsLoadingBundle("Loading/bg.bytes")
        deps = #AssetBundleLoader.GetABDependencies("ui/a.bytes")
    )"));
    EXPECT_EQ(String("before"), "A");
    EXPECT_EQ(AbstractLoader::GCStrategy, "C");
    EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, 7);
    EXPECT_TRUE(AbstractLoader::IsLowMemory);
    EXPECT_TRUE(Bool("evicted"));
    EXPECT_FALSE(Bool("again"));
    EXPECT_TRUE(l->IsDisposed);
    EXPECT_TRUE(Bool("loading"));
    EXPECT_EQ(Number("deps"), 0) << "no manifest here";
}

TEST_F(LoaderBindingsTest, AGroupLoaderTakesItsSingleFileSwitch) {
    auto l = AssetsLoader::Loader("UI/Atlas/Common.png", engine::Sprite::StaticType(),
                                  qov::LoaderMode::Async);
    // The group is never started; the switch set in Lua shows in C++ because both hold the same
    // object.
    Global<AssetsLoader>("group", l);
    ASSERT_TRUE(
        Run("group.IsSingleFile = true; single = group.IsSingleFile; mode = group.LoaderMode"));
    EXPECT_TRUE(l->IsSingleFile);
    EXPECT_TRUE(Bool("single"));
    EXPECT_EQ(Number("mode"), 1);
}

}  // namespace
}  // namespace qov
