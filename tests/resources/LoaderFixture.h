#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/object/SceneObject.h"
#include "resources/AbstractLoaded.h"
#include "resources/AbstractLoader.h"
#include "resources/ResModule.h"
#include "resources/ResRunTimeInfoMgr.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {

// A texture kind besides the 2D texture, as a render texture would be.
class TestRenderTexture : public engine::Texture {
    ENGINE_CREATABLE_TYPE(TestRenderTexture, Texture, "Test.RenderTexture")
};

// A loader without files: the immediate mode finishes with what `produce` makes (nothing
// when unset); the background mode waits until the test calls Finish.
class FakeLoader : public AbstractLoader {
public:
    static inline std::function<engine::Object*(FakeLoader&)> produce;
    static inline int disposed = 0;

    static std::shared_ptr<FakeLoader> Get(const std::string& url, const engine::TypeInfo& type,
                                           qov::LoaderMode mode = qov::LoaderMode::Sync) {
        return AutoNew<FakeLoader>(url, type, mode);
    }
    static std::shared_ptr<FakeLoader> Get(const std::string& url,
                                           qov::LoaderMode mode = qov::LoaderMode::Sync) {
        return Get(url, engine::TextAsset::StaticType(), mode);
    }
    void Load() override { OnFinish(produce ? produce(*this) : nullptr); }
    void LoadAsync() override {}
    void Finish(engine::Object* result) { OnFinish(result); }
    void DoDispose() override {
        ++disposed;
        ++ownDisposals;
    }
    const char* ClassName() const override { return "FakeLoader"; }

    int ownDisposals = 0;
};

// The same for the bundle list.
class FakeBundleLoader : public FakeLoader {
public:
    static std::shared_ptr<FakeBundleLoader> Get(const std::string& url) {
        return AutoNew<FakeBundleLoader>(url, engine::TextAsset::StaticType(),
                                         qov::LoaderMode::Sync);
    }
    bool IsBundleLoader() const override { return true; }
    const char* ClassName() const override { return "FakeBundleLoader"; }
};

// What a handler saw.
struct LoadedCall {
    std::string name;
    std::string url;
    bool isSuccess = false;
    engine::Object* result = nullptr;
    std::shared_ptr<AbstractLoader> loader;
};

// A handler that records its calls (into `calls`), may run `then` inside its call, and gives
// the reference back as the base does.
class RecordingLoaded : public AbstractLoaded {
public:
    std::string name;
    engine::Handle<engine::Object> owner;
    std::vector<LoadedCall>* calls = nullptr;
    bool releases = true;  // as the base does; false keeps the reference (a holder's way)
    std::function<void(RecordingLoaded&, const std::shared_ptr<AbstractLoader>&)> then;

    void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                  const std::shared_ptr<AbstractLoader>& loader) override {
        if (calls) {
            calls->push_back({name, url, isSuccess, result.Get(), loader});
        }
        auto next = then;
        if (releases) {
            AbstractLoaded::OnLoaded(url, isSuccess, result, loader);
        }
        if (next) {
            next(*this, loader);
        }
    }
    engine::Object* GetOwner() const override { return owner.Get(); }
    void Reset() override {
        AbstractLoaded::Reset();
        name.clear();
        owner = {};
        calls = nullptr;
        releases = true;
        then = nullptr;
    }
    const char* ClassName() const override { return "RecordingLoaded"; }
};

// A fresh runtime with the resource module (the background loads run on it) and the loaders
// at their process-start state.
class LoaderFixture : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        FakeLoader::produce = [](FakeLoader&) { return Text("made"); };
        FakeLoader::disposed = 0;
        module_ = engine::SceneObject::Create("ResModule")->AddComponent<ResModule>();
    }
    void TearDown() override {
        FakeLoader::produce = nullptr;
        AbstractLoader::ResetAll();
        RuntimeFixture::TearDown();
    }

    static engine::TextAsset* Text(const std::string& bytes) {
        return engine::NewObject<engine::TextAsset>(bytes);
    }
    std::shared_ptr<RecordingLoaded> Handler(const std::string& name,
                                             engine::Object* owner = nullptr) {
        auto h = AbstractLoaded::AutoNew<RecordingLoaded>("path/" + name, true, nullptr);
        h->name = name;
        h->owner = owner;
        h->calls = &calls_;
        return h;
    }
    static int Count(const std::string& key) {
        const ResRuntimeInfo* rec = ResRunTimeInfoMgr::Instance().Find(key);
        return rec ? rec->refCount : -999;
    }
    static ResRunTimeInfoMgr& Ledger() { return ResRunTimeInfoMgr::Instance(); }

    ResModule* module_ = nullptr;
    std::vector<LoadedCall> calls_;
};

}  // namespace qov::test
