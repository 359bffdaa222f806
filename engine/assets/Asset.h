#pragma once

#include <cstdint>
#include <functional>

#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Object.h"

namespace engine {

class Bundle;

// Base of everything loadable: textures, clips, templates, materials... Made on the main
// thread, owned by the Runtime like every object, and found by the unloading of unused
// assets (Assets::UnloadUnusedAssets) unless something references it: a declared field of a
// live component or of another referenced asset, an AssetRef, or `dontUnload`.
class Asset : public Object {
    ENGINE_TYPE(Asset, Object, "Engine.Asset")

public:
    Asset();
    ~Asset() override;

    // Bytes this asset holds in memory (the engine's run-time memory size).
    virtual int64_t memorySize() const { return 0; }
    // Objects this asset keeps alive besides its declared fields (a sprite's texture, a
    // material's shader and textures, a template's stored hierarchy).
    virtual void ForEachDependency(const std::function<void(Object*)>& fn) const { (void)fn; }

    // Built-in resources and assets the host pins are never unloaded as unused.
    bool dontUnload = false;
    // The bundle it was loaded from; empty when made at run time, or once the bundle was
    // unloaded without its assets.
    Bundle* bundle() const;
    // Strong references held through AssetRef.
    int holdCount() const { return holds_; }

protected:
    void DestroyNow() override;

private:
    friend class Bundle;
    template <class T>
    friend class AssetRef;
    friend class Assets;
    Handle<Bundle> bundle_;
    int holds_ = 0;
    size_t registryIndex_ = SIZE_MAX;
};

// A strong reference: the asset is not unloaded as unused while one exists. Main thread
// only. Reads as empty once the asset is destroyed anyway (unloaded explicitly).
template <class T>
class AssetRef {
public:
    AssetRef() = default;
    AssetRef(T* asset) : handle_(asset) { Hold(1); }
    AssetRef(const AssetRef& o) : handle_(o.handle_) { Hold(1); }
    AssetRef(AssetRef&& o) noexcept : handle_(std::move(o.handle_)) { o.handle_.Reset(); }
    AssetRef& operator=(AssetRef o) noexcept {
        std::swap(handle_, o.handle_);
        return *this;
    }
    ~AssetRef() { Hold(-1); }

    T* Get() const { return handle_.Get(); }
    T* operator->() const { return handle_.Get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    const Handle<T>& handle() const { return handle_; }
    void Reset() { *this = AssetRef(); }

private:
    void Hold(int delta) {
        if (T* t = handle_.Get()) {
            static_cast<Asset*>(t)->holds_ += delta;
        }
    }
    Handle<T> handle_;
};

}  // namespace engine
