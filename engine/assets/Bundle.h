#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Handle.h"
#include "engine/object/Object.h"
#include "engine/runtime/AsyncOperation.h"

namespace engine {

class Bundle;
struct BundleData;
struct PendingLoad;

// A background open. Completes on the main thread; asking for the bundle before that
// completes it at once (the main thread waits for the read).
class BundleOpenRequest : public AsyncOperation {
public:
    // Null when the open failed (one log line said why).
    Bundle* bundle();

private:
    friend class Bundle;
    struct State;
    void Complete();
    std::shared_ptr<State> state_;
    Handle<Bundle> bundle_;
};

// A background load of one asset, all assets of a type, or an asset with its sub-assets.
// Loads of one bundle complete on the main thread in request order; asking for the result
// before that completes this one (and the earlier ones of its bundle) at once.
class BundleLoadRequest : public AsyncOperation {
public:
    // The first result, or null.
    Object* asset();
    std::vector<Object*> allAssets();

private:
    friend class Bundle;
    std::shared_ptr<PendingLoad> pending_;
    Handle<Bundle> bundle_;
    std::vector<Handle<Object>> results_;
};

// An open bundle file. Opening reads and checks the header and index only; assets are read,
// checked against their checksum, decompressed and decoded when loaded, and a second load
// of a loaded asset gives the same object. Background work runs on the engine's thread
// pool, one serial queue per bundle. A bundle's name is the one its file records; a second
// open of a bundle of that name while it is open fails with the duplicate-bundle error.
// Paths may carry "file://" and the packaged form "jar:file://<package>!/assets/<name>".
// Main thread, like every engine object.
class Bundle : public Object {
    ENGINE_TYPE(Bundle, Object, "Engine.Bundle")

public:
    Bundle();
    ~Bundle() override;

    static Bundle* LoadFromFile(std::string_view path);
    static std::shared_ptr<BundleOpenRequest> LoadFromFileAsync(std::string_view path);
    static Bundle* LoadFromMemory(std::vector<uint8_t> bytes);
    // The open bundle of that name, or null.
    static Bundle* Find(std::string_view bundleName);
    static std::vector<Bundle*> GetAllLoadedBundles();
    static void UnloadAllBundles(bool unloadAllLoadedObjects);

    const std::string& bundleName() const;
    const std::vector<std::string>& dependencies() const;
    // Names match an asset's name ("big") or its full path inside the bundle.
    bool Contains(std::string_view name) const;
    // Full paths of the main assets.
    std::vector<std::string> GetAllAssetNames() const;

    // Null (and a log line when something is broken) when there is no such asset of a type
    // assignable to `type`.
    Object* LoadAsset(std::string_view name, const TypeInfo& type);
    template <class T>
    T* LoadAsset(std::string_view name) {
        return static_cast<T*>(LoadAsset(name, T::StaticType()));
    }
    // Every asset (main and sub-assets) of a type assignable to `type`, in index order.
    std::vector<Object*> LoadAllAssets(const TypeInfo& type);
    // The named main asset and its sub-assets, those of a type assignable to `type`.
    std::vector<Object*> LoadAssetWithSubAssets(std::string_view name, const TypeInfo& type);
    // A main asset by its resource path as written in the sources, with or without the
    // extension ("DefaultRes/loading"); null when none of that type.
    Object* LoadAssetAtPath(std::string_view path, const TypeInfo& type);

    std::shared_ptr<BundleLoadRequest> LoadAssetAsync(std::string_view name, const TypeInfo& type);
    std::shared_ptr<BundleLoadRequest> LoadAllAssetsAsync(const TypeInfo& type);
    std::shared_ptr<BundleLoadRequest> LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                   const TypeInfo& type);

    // Closes the bundle; with `unloadAllLoadedObjects` the assets loaded from it are
    // destroyed at once, else they stay and forget their bundle. Pending background loads
    // complete first.
    void Unload(bool unloadAllLoadedObjects);

    // Index bytes and bookkeeping.
    int64_t memorySize() const;
    // Background loads of this bundle not yet completed.
    size_t pendingLoads() const;

    // Completes every pending background load of this bundle now.
    void CompletePending();

protected:
    void DestroyNow() override;

private:
    friend class BundleLoadRequest;
    friend class BundleOpenRequest;
    struct Impl;
    static Bundle* Register(std::shared_ptr<BundleData> data, std::string_view path);
    std::shared_ptr<BundleLoadRequest> StartLoad(std::vector<size_t> entries);
    // Completes the pending loads whose reads are done, in order; with `upTo`, waits for
    // the reads up to that one and completes through it.
    void Pump(const PendingLoad* upTo);
    Object* LoadEntry(size_t index);
    std::vector<size_t> FindEntries(std::string_view name, const TypeInfo& type, bool mainOnly);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
