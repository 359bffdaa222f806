#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/runtime/Routine.h"
#include "resources/AbstractLoaded.h"
#include "resources/Dependency.h"
#include "resources/LoadResult.h"
#include "resources/LoaderMode.h"
#include "resources/ResRunTimeInfoMgr.h"

namespace engine {
class Bundle;
class BundleLoadRequest;
class Object;
class TypeInfo;
}  // namespace engine

namespace qov {

// Base of the shared, reference-counted loaders of bundles, assets, asset groups, manifests
// and scenes. There is at most one finished loader per key (loader class, asset type as
// keyed, resource path); a factory call returns the loader of its key with one reference
// added in the ledger, and whoever got it releases it once. Texture kinds are keyed by the
// texture base type, so every texture request of one path shares one loader. A finished
// loader whose count falls to 0 waits in a least-recently-used list until a collection
// disposes it. Pools, handlers and the lists hold loaders by shared ownership. Main thread.
class AbstractLoader : public std::enable_shared_from_this<AbstractLoader> {
public:
    enum class Pool : int { Cache = 0, Sync = 1, Async = 2 };

    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using UrlMap = std::unordered_map<std::string, std::shared_ptr<AbstractLoader>, StringHash,
                                      std::equal_to<>>;

    virtual ~AbstractLoader();
    AbstractLoader(const AbstractLoader&) = delete;
    AbstractLoader& operator=(const AbstractLoader&) = delete;

    // ---- collection settings (class-wide)
    static constexpr float GCIntervalTime = 600.0f;
    static inline int LoaderDisposeThreshold = 100;
    static inline int ABLoaderDisposeThreshold = 15;
    static inline int64_t MemoryThreshold = 104857600;
    // "A", "B" or "C": the collection strategy; any other value collects nothing.
    static inline std::string GCStrategy = "A";
    static inline bool IsLowMemory = false;
    // Set while every loader is being released: finishing is ignored meanwhile.
    static inline bool IsIgnore = false;

    // ---- per loader
    uint32_t UID = 0;  // never repeats within a process
    std::string Url;
    const engine::TypeInfo* Type = nullptr;  // as requested by the request that made it
    qov::LoaderMode loaderMode = qov::LoaderMode::Sync;
    std::string UrlPlusType;
    Pool pool = Pool::Sync;
    std::optional<qov::Dependency> Dependency;  // asset, asset-group and scene loaders
    std::vector<qov::Dependency> Dependencies;  // bundle loaders
    bool IsLoading = false;
    bool IsCompleted = false;
    bool IsError = false;
    bool IsAbandon = false;
    bool IsDisposed = false;
    LoadResult ResultObject;

    bool IsSuccess() const { return IsCompleted && !IsError; }
    bool IsTrulySuccess() const { return IsSuccess() && !IsAbandon; }
    // The ledger's count of the key (-1, with an error line, without a record).
    int RefCount() const;
    float GetProgress() const { return progress_; }
    virtual void SetProgress(float value) { progress_ = value; }
    // The asset type as keyed: the texture base type for every texture kind.
    const engine::TypeInfo* KeyType() const { return keyType_; }
    // Retired by a soft restart: retain, release and finishing do nothing any more, and its
    // background routine ends at its next wait.
    bool IsRetired() const { return generation_ != _generation; }
    std::type_index LoaderClass() const { return typeid(*this); }
    // Bundle loaders wait in their own unused list.
    virtual bool IsBundleLoader() const { return false; }
    virtual const char* ClassName() const = 0;

    virtual void Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode);
    std::string GetUrlPlusType() const;
    // The engine's run-time size of the result in bytes; 0 with one error line when there
    // is none to measure.
    virtual int64_t GetMemorySize();
    virtual void Load() {}
    virtual void LoadAsync() {}
    // Called exactly when the load ends; a none result is a failure.
    virtual void OnFinish(LoadResult resultObj);
    virtual void DoDispose() {}
    virtual void ForceDispose();

    // Starts the load, joins the one in flight, or calls the handlers at once (inside this
    // call) when it already ended.
    void Start();
    // Null is ignored. A request calls the factory, AddLoaded, then Start.
    void AddLoaded(const std::shared_ptr<AbstractLoaded>& handler);
    void Retain();
    // Gives one reference back; with `gcNow` a loader whose count reaches 0 is disposed at
    // once instead of waiting in the unused lists.
    void Release(bool gcNow = false);
    void Dispose();
    void ReleaseDependencies();
    void DoCallback(bool isSuccess, const LoadResult& resultObj);
    // Records the result's size in the ledger after the current step (a weak reference:
    // the loader may be gone by then).
    void SetRuntimeMemorySize();
    // Takes the loader out of the unused lists.
    void Revive();
    // After `Release` took the count down: disposes the loader (`gcNow`) or puts it in its
    // unused list when the count is 0.
    void OnRelease(bool gcNow);
    // The result of an asset group as objects of T (null for others); empty when the result
    // is no group.
    template <class T>
    std::vector<T*> GetResultObjects() const;

    // ---- factories and lookups (class-wide)
    // The shared loader of T for (type, url) with one reference added; null for "".
    template <class T>
    static std::shared_ptr<T> AutoNew(std::string_view url, const engine::TypeInfo& type,
                                      qov::LoaderMode mode);
    // The finished loader of T for (type, url), or null; adds no reference.
    template <class T>
    static std::shared_ptr<T> GetCacheLoader(std::string_view url, const engine::TypeInfo& type);
    template <class T>
    static std::shared_ptr<T> GetTmpLoader(std::string_view url, Pool pool,
                                           const engine::TypeInfo& type);
    static bool TryGetLoader(Pool pool, std::type_index cls, const engine::TypeInfo* type,
                             std::string_view url, std::shared_ptr<AbstractLoader>& loader);
    // False when the url is taken under the loader's class and type (it is then not added).
    static bool TryAddLoader(Pool pool, const std::shared_ptr<AbstractLoader>& loader);
    static bool TryRemoveLoader(Pool pool, std::type_index cls, const engine::TypeInfo* type,
                                std::string_view url);
    static UrlMap& GetTypeDict(Pool pool, std::type_index cls, const engine::TypeInfo* type);
    static void ReleaseByDependency(const qov::Dependency& dependency);
    static void ForceDisposeByDependency(const qov::Dependency& dependency);
    // Marks the pending handler of this owner and handler class superseded.
    static void SetLoadedDirty(const engine::Object* owner, std::type_index handlerClass);
    // The soft restart: every loader disposed and retired, all loader state and the ledger's
    // records, memory sums and set of tables read emptied.
    static void ReleaseAll();
    // Process-start state (a new runtime, tests): ReleaseAll, default settings, no handler
    // pools and no dependency data. Loader ids keep counting.
    static void ResetAll();
    // The texture base type for a texture kind, else `type`.
    static const engine::TypeInfo* KeyedType(const engine::TypeInfo* type);

    // ---- unused lists and collection (class-wide)
    static bool TryReviveLoader(std::string_view name, std::type_index type,
                                const engine::TypeInfo* type2);
    static bool TryReleaseLoader(std::string_view name, std::type_index type,
                                 const engine::TypeInfo* type2);
    // Bundles listed in the configuration's "cache_abs" stay for the run.
    static bool IsNeedCached(std::string_view url);
    // The collection thresholds by the device's memory.
    static void InitDisposeThreshold();
    // Each frame: the strategy every GCIntervalTime seconds (at once the first time).
    static void CheckGCCollect();
    // The strategy now; true when it evicted something.
    static bool ForceGCCollect();
    // For the scripts: ForceGCCollect, then the engine's unloading of unreferenced assets
    // when something was evicted.
    static void DisposeUnusedLoaders();
    static bool DoGarbageCollect();
    static bool DoGarbageCollectNew();
    static void ClearUnusedLoaders();

    // Counts for the facade, the diagnostics and tests.
    static size_t LoaderCount(Pool pool);
    static size_t UnusedLoaderCount() { return _lruList.count; }
    static size_t UnusedABLoaderCount() { return _abLruList.count; }
    // Oldest first.
    static std::vector<std::shared_ptr<AbstractLoader>> UnusedLoaders(bool bundles);
    static uint32_t LastUID() { return _currUID; }
    static size_t PendingOwnerCount();
    bool IsUnused() const { return unusedIn_ != nullptr; }

protected:
    AbstractLoader() = default;

    // Starts `routine` on the resource module; false (one error line) when there is none
    // or it cannot run routines.
    static bool StartRoutine(engine::Routine routine, const char* who);

    // The single dependency of the asset, asset-group and scene loaders: their bundle.
    void InitBundleDependency();
    // Asks for the bundle's loader (one reference, held by `Dependency`) and starts it.
    std::shared_ptr<AbstractLoader> StartBundleDependency();
    // Once it has finished: marks the dependency, folds the bundle's table into the ledger
    // for this key and returns the open bundle; null when the bundle failed.
    engine::Bundle* BundleDependencyDone();
    // The background load of the asset, asset-group and scene loaders: waits for the bundle
    // dependency, asks it with `request`, waits for that and hands it to `finish` (null when
    // nothing was asked). A failed bundle or routine finishes the loader empty.
    using BundleRequest =
        std::function<std::shared_ptr<engine::BundleLoadRequest>(engine::Bundle&)>;
    using BundleFinish = std::function<void(engine::BundleLoadRequest*)>;
    void StartBundleAssetLoad(BundleRequest request, BundleFinish finish);
    static engine::Routine BundleAssetRoutine(std::shared_ptr<AbstractLoader> self,
                                              BundleRequest request, BundleFinish finish);

private:
    struct PoolKey {
        std::type_index cls;
        const engine::TypeInfo* type;
        bool operator==(const PoolKey&) const = default;
    };
    struct PoolKeyHash {
        size_t operator()(const PoolKey& k) const {
            return k.cls.hash_code() ^ (std::hash<const void*>{}(k.type) * 31);
        }
    };
    using ClassTypeMap = std::unordered_map<PoolKey, UrlMap, PoolKeyHash>;

    // An intrusive least-recently-used list: linking and unlinking allocate nothing.
    struct LruList {
        AbstractLoader* head = nullptr;
        AbstractLoader* tail = nullptr;
        size_t count = 0;
        void PushBack(AbstractLoader* l);
        void Unlink(AbstractLoader* l);
    };

    template <class T>
    static bool TryCreateLoader(const engine::TypeInfo& type, std::string_view url,
                                qov::LoaderMode mode, std::shared_ptr<AbstractLoader>& loader);
    static std::shared_ptr<AbstractLoader> FindLoader(Pool pool, std::type_index cls,
                                                      const engine::TypeInfo* keyed,
                                                      std::string_view url);
    std::shared_ptr<AbstractLoader> CacheLoaderOfKey() const;
    // Removes this loader (and no other of its key) from a pool.
    void RemoveFromPool(Pool pool);
    static void ReleasePool(Pool pool);
    static void ClearDirtyOwner2Loadeds();
    static void EvictHead(LruList& list, int64_t* released);
    static bool RunStrategy();
    static void LogUrlIsNull();

    // This key's ledger record, found once.
    ResRuntimeInfo* Record() const;

    float progress_ = 0.0f;
    const engine::TypeInfo* keyType_ = nullptr;
    mutable ResRunTimeInfoMgr::RecordRef record_;
    uint64_t generation_ = 0;
    std::vector<std::shared_ptr<AbstractLoaded>> _finishLoadeds;
    // Unused-list links; `lruHold_` keeps the loader alive while it is linked.
    AbstractLoader* lruPrev_ = nullptr;
    AbstractLoader* lruNext_ = nullptr;
    LruList* linkedIn_ = nullptr;
    LruList* unusedIn_ = nullptr;  // the list whose set it belongs to (linked or pending)
    std::shared_ptr<AbstractLoader> lruHold_;

    using OwnerMap = std::unordered_map<std::type_index,
                                        std::unordered_map<int, std::shared_ptr<AbstractLoaded>>>;

    static inline std::array<ClassTypeMap, 3> _loadersPool;
    static inline uint32_t _currUID = 0;
    static inline uint64_t _generation = 1;
    static inline OwnerMap _owner2Loaded;
    static inline OwnerMap _owner2LoadedTemp;
    static inline float _clearOwner2LoadedTime = -1.0f;
    static LruList _lruList;
    static LruList _abLruList;
    static inline std::vector<std::shared_ptr<AbstractLoader>> _cacheLoaderToRemoveFromUnused;
    static inline float _lastGCTime = -1.0f;
    // Working lists of DoCallback, one per nesting depth, reused.
    static inline std::deque<std::vector<std::shared_ptr<AbstractLoaded>>> _finishLoadedsTemp;
    static inline size_t _callbackDepth = 0;
};

template <class T>
std::vector<T*> AbstractLoader::GetResultObjects() const {
    std::vector<T*> out;
    if (!ResultObject.objects) {
        return out;
    }
    out.reserve(ResultObject.objects->size());
    for (const auto& h : *ResultObject.objects) {
        out.push_back(dynamic_cast<T*>(h.Get()));
    }
    return out;
}

template <class T>
bool AbstractLoader::TryCreateLoader(const engine::TypeInfo& type, std::string_view url,
                                     qov::LoaderMode mode,
                                     std::shared_ptr<AbstractLoader>& loader) {
    const Pool pool = mode == qov::LoaderMode::Async ? Pool::Async : Pool::Sync;
    UrlMap& urls = GetTypeDict(pool, typeid(T), KeyedType(&type));
    if (auto it = urls.find(url); it != urls.end()) {
        loader = it->second;
        return false;
    }
    std::shared_ptr<T> made = std::make_shared<T>();
    made->UID = ++_currUID;
    made->generation_ = _generation;
    made->Init(std::string(url), type, mode);
    loader = made;
    urls.emplace(made->Url, loader);
    return true;
}

template <class T>
std::shared_ptr<T> AbstractLoader::AutoNew(std::string_view url, const engine::TypeInfo& type,
                                           qov::LoaderMode mode) {
    if (url.empty()) {
        LogUrlIsNull();
        return nullptr;
    }
    std::shared_ptr<AbstractLoader> loader =
        FindLoader(Pool::Cache, typeid(T), KeyedType(&type), url);
    if (!loader) {
        TryCreateLoader<T>(type, url, mode, loader);
    }
    loader->Retain();
    loader->Revive();
    return std::static_pointer_cast<T>(std::move(loader));
}

template <class T>
std::shared_ptr<T> AbstractLoader::GetCacheLoader(std::string_view url,
                                                  const engine::TypeInfo& type) {
    if (url.empty()) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(FindLoader(Pool::Cache, typeid(T), KeyedType(&type), url));
}

template <class T>
std::shared_ptr<T> AbstractLoader::GetTmpLoader(std::string_view url, Pool pool,
                                                const engine::TypeInfo& type) {
    return std::static_pointer_cast<T>(FindLoader(pool, typeid(T), KeyedType(&type), url));
}

}  // namespace qov
