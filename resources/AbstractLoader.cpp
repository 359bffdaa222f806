/*
 * Shares loaders by key, counts their users and collects those nobody uses. A request goes through
 * Retain, AddLoaded and Start; the load ends in OnFinish, which moves the loader from its Sync or
 * Async pool to Cache, or abandons it in favour of one already cached, and then runs the handlers
 * through DoCallback. Release lowers the ledger's count; at 0, OnRelease parks the loader in an
 * unused list, from which Revive takes it back or a collection evicts and disposes it. Pools,
 * lists and the owner map are static and unlocked. ReleaseAll empties them and raises the
 * generation, after which surviving loaders leave the counts alone.
 */
#include "resources/AbstractLoader.h"

#include <exception>

#include "core/base/QOVConf.h"
#include "core/base/QOVLog.h"
#include "engine/app/Application.h"
#include "engine/app/SystemInfo.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Texture.h"
#include "engine/object/Object.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "resources/ResModule.h"
#include "resources/ResRunTimeInfoMgr.h"

namespace qov {

namespace {

// A new runtime starts from the process-start state.
[[maybe_unused]] const bool kResetRegistered =
    engine::ResetRegistry::Add(&AbstractLoader::ResetAll);

ResRunTimeInfoMgr& Ledger() {
    return ResRunTimeInfoMgr::Instance();
}

const char* ModeName(LoaderMode mode) {
    return mode == LoaderMode::Async ? "Async" : "Sync";
}

// Log helper: a null type gives an empty string, so callers can pass `Type` unchecked.
const char* TypeName(const engine::TypeInfo* type) {
    return type ? type->fullName().c_str() : "";
}

}  // namespace

// Assets and bundles wait apart because each list has its own threshold and assets are collected
// first.
AbstractLoader::LruList AbstractLoader::_lruList;
AbstractLoader::LruList AbstractLoader::_abLruList;

// Destruction neither calls DoDispose nor gives dependency references back; that is the work of
// Dispose.
AbstractLoader::~AbstractLoader() = default;

// ---- the unused lists

void AbstractLoader::LruList::PushBack(AbstractLoader* l) {
    // The loader must not be linked yet, since its old links are overwritten without repairing its
    // neighbours. OnRelease ensures this by checking `unusedIn_` first.
    l->lruPrev_ = tail;
    l->lruNext_ = nullptr;
    if (tail) {
        tail->lruNext_ = l;
    } else {
        head = l;
    }
    tail = l;
    l->linkedIn_ = this;
    ++count;
}

// Removes a loader from any position in constant time; it must be linked in this very list, which
// `linkedIn_` tells. `unusedIn_` and `lruHold_` stay as they are, because EvictHead needs an
// unlinked loader to remain in its unused set.
void AbstractLoader::LruList::Unlink(AbstractLoader* l) {
    if (l->lruPrev_) {
        l->lruPrev_->lruNext_ = l->lruNext_;
    } else {
        head = l->lruNext_;
    }
    if (l->lruNext_) {
        l->lruNext_->lruPrev_ = l->lruPrev_;
    } else {
        tail = l->lruPrev_;
    }
    l->lruPrev_ = l->lruNext_ = nullptr;
    l->linkedIn_ = nullptr;
    --count;
}

// ---- keys and pools

const engine::TypeInfo* AbstractLoader::KeyedType(const engine::TypeInfo* type) {
    // Applying this twice gives the same key: a texture kind maps to the base type, and the base
    // type maps to itself. Callers may therefore pass a raw type or an already keyed one. Null
    // stays null.
    const engine::TypeInfo& texture = engine::Texture::StaticType();
    return type && type->IsSubclassOf(texture) ? &texture : type;
}

// Builds the ledger key from the keyed type, so all texture requests of a path share one count.
// Were the url "ui/icon" and the type's full name "Texture", the key would be "ui/icon_Texture", 7
// + 1 + 7 characters. The loader class is not part of it.
std::string AbstractLoader::GetUrlPlusType() const {
    std::string key;
    const std::string& type = keyType_ ? keyType_->fullName() : std::string();
    key.reserve(Url.size() + 1 + type.size());
    key.append(Url).append("_").append(type);
    return key;
}

// `keyed` must already have gone through KeyedType; a raw texture subtype would miss. A lookup
// creates no map for an unknown class and type, unlike GetTypeDict.
std::shared_ptr<AbstractLoader> AbstractLoader::FindLoader(Pool pool, std::type_index cls,
                                                           const engine::TypeInfo* keyed,
                                                           std::string_view url) {
    const ClassTypeMap& byClass = _loadersPool[static_cast<size_t>(pool)];
    auto it = byClass.find(PoolKey{cls, keyed});
    if (it == byClass.end()) {
        return nullptr;
    }
    auto found = it->second.find(url);
    return found == it->second.end() ? nullptr : found->second;
}

bool AbstractLoader::TryGetLoader(Pool pool, std::type_index cls, const engine::TypeInfo* type,
                                  std::string_view url, std::shared_ptr<AbstractLoader>& loader) {
    // A miss also overwrites `loader`, with null.
    loader = FindLoader(pool, cls, KeyedType(type), url);
    return loader != nullptr;
}

bool AbstractLoader::TryAddLoader(Pool pool, const std::shared_ptr<AbstractLoader>& loader) {
    if (!loader) {
        return false;
    }
    // `emplace` leaves an existing entry untouched, so the first loader stored under a url wins
    // and the result is false.
    return GetTypeDict(pool, loader->LoaderClass(), loader->keyType_)
        .emplace(loader->Url, loader)
        .second;
}

// Erases whichever loader holds the url, without disposing it or changing its count.
// RemoveFromPool is the variant that checks identity.
bool AbstractLoader::TryRemoveLoader(Pool pool, std::type_index cls, const engine::TypeInfo* type,
                                     std::string_view url) {
    ClassTypeMap& byClass = _loadersPool[static_cast<size_t>(pool)];
    auto it = byClass.find(PoolKey{cls, KeyedType(type)});
    if (it == byClass.end()) {
        return false;
    }
    auto found = it->second.find(url);
    if (found == it->second.end()) {
        return false;
    }
    it->second.erase(found);
    return true;
}

AbstractLoader::UrlMap& AbstractLoader::GetTypeDict(Pool pool, std::type_index cls,
                                                    const engine::TypeInfo* type) {
    // Inserts an empty map when the class and type have none yet, so the returned reference can be
    // filled directly.
    return _loadersPool[static_cast<size_t>(pool)][PoolKey{cls, KeyedType(type)}];
}

void AbstractLoader::RemoveFromPool(Pool from) {
    ClassTypeMap& byClass = _loadersPool[static_cast<size_t>(from)];
    auto it = byClass.find(PoolKey{LoaderClass(), keyType_});
    if (it == byClass.end()) {
        return;
    }
    auto found = it->second.find(Url);
    // Another loader of the same key may hold the entry by now, and it must keep it. The erase can
    // drop the last shared owner of this loader, which is why OnFinish and Dispose hold `self`
    // first.
    if (found != it->second.end() && found->second.get() == this) {
        it->second.erase(found);
    }
}

std::shared_ptr<AbstractLoader> AbstractLoader::CacheLoaderOfKey() const {
    return FindLoader(Pool::Cache, LoaderClass(), keyType_, Url);
}

size_t AbstractLoader::LoaderCount(Pool pool) {
    size_t n = 0;
    for (const auto& [key, urls] : _loadersPool[static_cast<size_t>(pool)]) {
        n += urls.size();
    }
    return n;
}

void AbstractLoader::LogUrlIsNull() {
    QOVLog::Error("AutoNew", "url is null.");
}

// ---- one loader

void AbstractLoader::Init(const std::string& url, const engine::TypeInfo& type, LoaderMode mode) {
    Url = url;
    Type = &type;
    // The order counts: GetUrlPlusType reads `Url` and `keyType_`, and the ledger call at the end
    // needs the finished key.
    keyType_ = KeyedType(&type);
    loaderMode = mode;
    UrlPlusType = GetUrlPlusType();
    IsLoading = false;
    pool = mode == LoaderMode::Async ? Pool::Async : Pool::Sync;
    SetProgress(0.0f);
    ResultObject = {};
    IsCompleted = false;
    IsError = false;
    IsDisposed = false;
    Ledger().InitAssetRunTimeInfo(Url, UrlPlusType, LoaderClass(), keyType_, Type, false);
}

ResRuntimeInfo* AbstractLoader::Record() const {
    return Ledger().Resolve(UrlPlusType, record_);
}

// The count belongs to the key in the ledger, not to this object, so an abandoned loader and the
// cached one that replaced it see the same number.
int AbstractLoader::RefCount() const {
    if (const ResRuntimeInfo* rec = Record()) {
        return rec->refCount;
    }
    return Ledger().GetRefCount(UrlPlusType);
}

void AbstractLoader::Start() {
    // A retired loader will never reach its handlers through OnFinish, which returns early for it,
    // so waiting handlers are answered here.
    if (IsRetired() && !IsCompleted) {
        // Its load was stopped by a soft restart: the handlers hear of the failure.
        DoCallback(false, {});
        return;
    }
    if (IsCompleted) {
        DoCallback(!IsError, ResultObject);
        return;
    }
    // The load in flight will call the handler, which AddLoaded has already queued; starting again
    // would load twice.
    if (IsLoading) {
        return;
    }
    IsLoading = true;
    if (loaderMode == LoaderMode::Async) {
        LoadAsync();
    } else {
        Load();
    }
}

// A second call, or one arriving during or after a soft restart, is dropped without running
// handlers. Otherwise the loader ends up either in Cache or disposed before the handlers run, so a
// handler that requests the same key again finds the pools settled.
void AbstractLoader::OnFinish(LoadResult result) {
    if (IsIgnore || IsCompleted || IsDisposed || IsRetired()) {
        return;
    }
    std::shared_ptr<AbstractLoader> self = shared_from_this();
    // A Sync and an Async load of one key can be in flight together. If the other one has reached
    // Cache and this one ends with nothing, it adopts the cached result: its handlers hear of
    // success while the loader itself is abandoned.
    if (result.IsNone()) {
        if (std::shared_ptr<AbstractLoader> cache = CacheLoaderOfKey()) {
            cache->Revive();
            result = cache->ResultObject;
            IsAbandon = true;
        }
    }
    SetProgress(1.0f);
    ResultObject = std::move(result);
    IsLoading = false;
    IsError = ResultObject.IsNone();
    IsCompleted = true;
    // Dispose acts only on completed loaders, so `IsCompleted` has to be set before this point.
    if (IsError || IsAbandon) {
        Dispose();
    } else {
        SetRuntimeMemorySize();
        RemoveFromPool(pool);
        // The other mode's load of this key finished first. To keep one finished loader per key,
        // this one is abandoned and disposed, and Release later passes its references on to the
        // cached loader.
        if (std::shared_ptr<AbstractLoader> cache = CacheLoaderOfKey()) {
            cache->Revive();
            IsAbandon = true;
            Dispose();
        } else {
            pool = Pool::Cache;
            // Cannot collide: the lookup just above found no cached loader of this key.
            TryAddLoader(Pool::Cache, self);
        }
    }
    DoCallback(IsCompleted && !IsError, ResultObject);
}

void AbstractLoader::DoCallback(bool isSuccess, const LoadResult& resultObj) {
    if (_finishLoadeds.empty()) {
        return;
    }
    // The pass may release this loader (and its pools' references) and a handler may make
    // a new request on it, so the loader is kept and the list walked is this pass's own.
    std::shared_ptr<AbstractLoader> self = shared_from_this();
    // A copy, because `resultObj` may refer to this loader's own `ResultObject`, which a handler's
    // release could change.
    const LoadResult result = resultObj;
    // A handler can finish or start another loader and so enter this method again. The outer pass
    // uses list 0, the nested one list 1, and so on; a deque keeps the outer reference valid while
    // a list is appended.
    if (_callbackDepth == _finishLoadedsTemp.size()) {
        _finishLoadedsTemp.emplace_back();
    }
    std::vector<std::shared_ptr<AbstractLoaded>>& list = _finishLoadedsTemp[_callbackDepth++];
    // Handlers added during the pass land in the now empty `_finishLoadeds` and wait for the next
    // call instead of disturbing this walk.
    list.swap(_finishLoadeds);
    for (const std::shared_ptr<AbstractLoaded>& handler : list) {
        if (!handler) {
            continue;
        }
        if (engine::Object* owner = handler->GetOwner(); owner && !owner->IsDestroyed()) {
            if (auto byClass = _owner2Loaded.find(handler->type); byClass != _owner2Loaded.end()) {
                auto entry = byClass->second.find(owner->GetInstanceID());
                // A newer handler of this owner keeps its entry. The node stays (emptied)
                // so that the owner's next request allocates nothing; the periodic prune
                // drops empty nodes.
                if (entry != byClass->second.end() && entry->second == handler) {
                    entry->second.reset();
                }
            }
        }
        // The surviving loader of the key, else this one: releasing either balances the
        // request's reference, failed loads included.
        std::shared_ptr<AbstractLoader> given = CacheLoaderOfKey();
        if (!given) {
            given = self;
        }
        // One throwing handler must not keep the others from being called, nor leave
        // `_callbackDepth` raised for later passes.
        try {
            handler->OnLoaded(Url, isSuccess, result, given);
        } catch (const std::exception& e) {
            QOVLog::Error(ClassName(), "OnLoaded of {0} failed for {1}: {2}", handler->ClassName(),
                          Url, e.what());
        } catch (...) {
            QOVLog::Error(ClassName(), "OnLoaded of {0} failed for {1}", handler->ClassName(), Url);
        }
        if (handler->autoReturn) {
            AbstractLoaded::ReturnLoaded(handler);
        }
    }
    list.clear();
    --_callbackDepth;
}

// A handler without a live owner is still queued and called; it just gets no entry in the owner
// map. For a live owner, an earlier handler of the same class is marked dirty and replaced as the
// pending one.
void AbstractLoader::AddLoaded(const std::shared_ptr<AbstractLoaded>& handler) {
    if (!handler) {
        return;
    }
    _finishLoadeds.push_back(handler);
    engine::Object* owner = handler->GetOwner();
    if (!owner || owner->IsDestroyed()) {
        return;
    }
    // Must come before the reference to the inner map is taken, since pruning swaps the whole map
    // away.
    ClearDirtyOwner2Loadeds();
    auto& byOwner = _owner2Loaded[handler->type];
    auto [it, added] = byOwner.try_emplace(owner->GetInstanceID(), handler);
    if (!added) {
        if (it->second && it->second != handler) {
            it->second->isDirty = true;
        }
        it->second = handler;
    }
}

// Rebuilds the map from its live entries at most once per GCIntervalTime. The negative start time
// lets the first call through. With the interval at 600, a prune at time 50 blocks the next one
// until 650.
void AbstractLoader::ClearDirtyOwner2Loadeds() {
    if (_owner2Loaded.empty()) {
        return;
    }
    const float now = engine::Time::time();
    if (_clearOwner2LoadedTime >= 0.0f && now - _clearOwner2LoadedTime < GCIntervalTime) {
        return;
    }
    _clearOwner2LoadedTime = now;
    _owner2LoadedTemp.clear();
    for (auto& [cls, byOwner] : _owner2Loaded) {
        auto& kept = _owner2LoadedTemp[cls];
        for (auto& [id, handler] : byOwner) {
            if (!handler) {
                continue;
            }
            engine::Object* owner = handler->GetOwner();
            // A handler reused for another owner, or whose owner is gone, is dropped.
            if (owner && !owner->IsDestroyed() && owner->GetInstanceID() == id) {
                kept.emplace(id, handler);
            }
        }
        byOwner.clear();
    }
    // The old map becomes the working map, whose contents are cleared at the next prune.
    _owner2Loaded.swap(_owner2LoadedTemp);
}

// Only sets the flag. The handler stays queued, and DoCallback calls it without looking at
// `isDirty`.
void AbstractLoader::SetLoadedDirty(const engine::Object* owner, std::type_index handlerClass) {
    if (!owner) {
        return;
    }
    auto byClass = _owner2Loaded.find(handlerClass);
    if (byClass == _owner2Loaded.end()) {
        return;
    }
    auto entry = byClass->second.find(owner->GetInstanceID());
    if (entry != byClass->second.end() && entry->second) {
        entry->second->isDirty = true;
    }
}

size_t AbstractLoader::PendingOwnerCount() {
    size_t n = 0;
    for (const auto& [cls, byOwner] : _owner2Loaded) {
        for (const auto& [id, handler] : byOwner) {
            // Entries emptied by DoCallback remain as nodes until the prune, so they must not be
            // counted.
            n += handler ? 1 : 0;
        }
    }
    return n;
}

// Adds one reference to the key. Loaders retired by a soft restart are skipped, because their
// counts went with the old ledger records.
void AbstractLoader::Retain() {
    if (IsRetired()) {
        return;
    }
    ResRuntimeInfo* rec = Record();
    if (!rec) {
        return;
    }
    // The key's loader leaves the unused lists at 0 -> 1: this one directly when it is the
    // key's finished loader.
    Ledger().AddRefCount(*rec, pool != Pool::Cache);
    if (pool == Pool::Cache) {
        Revive();
    }
}

void AbstractLoader::Release(bool gcNow) {
    if (IsRetired()) {
        return;
    }
    const int count = RefCount();
    // Guards against giving back more than was taken: the count stays where it is and an error is
    // logged.
    if (count <= 0) {
        QOVLog::Error(ClassName(), "RefCount is Less Than 0:  {0}", count);
        return;
    }
    // An abandoned loader is no longer the one kept for its key. Forwarding lets the cached loader
    // lower the shared count and, at 0, go to its own unused list.
    if (IsAbandon) {
        if (std::shared_ptr<AbstractLoader> cache = CacheLoaderOfKey()) {
            cache->Release(gcNow);
        }
        return;
    }
    if (ResRuntimeInfo* rec = Record()) {
        --rec->refCount;
    }
    // A loader still in flight only loses the reference; it is not parked or disposed here even at
    // 0.
    if (!IsCompleted || IsDisposed) {
        return;
    }
    OnRelease(gcNow);
}

// Does not lower the count itself, so TryReleaseLoader can call it on a loader that may still be
// in use: a positive count ends it here.
void AbstractLoader::OnRelease(bool gcNow) {
    if (!IsCompleted || IsDisposed) {
        return;
    }
    const ResRuntimeInfo* rec = Record();
    if (rec && rec->refCount > 0) {
        return;
    }
    if (gcNow) {
        Dispose();
        return;
    }
    // Such a bundle stays in the Cache pool with a count of 0 but enters no unused list, so a
    // collection never picks it from there.
    if (IsBundleLoader() && IsNeedCached(Url)) {
        return;
    }
    // Already linked, or evicted and waiting for ClearUnusedLoaders; linking again would corrupt
    // the list.
    if (unusedIn_) {
        return;
    }
    LruList& list = IsBundleLoader() ? _abLruList : _lruList;
    list.PushBack(this);
    unusedIn_ = &list;
    lruHold_ = shared_from_this();
}

// Leaves the unused set whether the loader is still linked or already evicted. In the second case
// `linkedIn_` is null and there is nothing to unlink. Does nothing for a loader in use.
void AbstractLoader::Revive() {
    if (!unusedIn_) {
        return;
    }
    if (linkedIn_) {
        linkedIn_->Unlink(this);
    }
    unusedIn_ = nullptr;
    // The hold may be the last owner: it goes once nothing here is touched any more.
    std::shared_ptr<AbstractLoader> hold = std::move(lruHold_);
}

// Runs once, and only after the load has ended. `self` keeps the object alive while the list and
// the pool give up their references.
void AbstractLoader::Dispose() {
    if (!IsCompleted || IsDisposed) {
        return;
    }
    std::shared_ptr<AbstractLoader> self = shared_from_this();
    Revive();
    RemoveFromPool(IsTrulySuccess() ? Pool::Cache : pool);
    // Comes after leaving the pool, so releases that cascade through dependencies no longer find
    // this loader there.
    ReleaseDependencies();
    DoDispose();
    IsDisposed = true;
}

void AbstractLoader::ReleaseDependencies() {
    // The members are emptied before any release, so no reference can be given back twice. The
    // releases use `gcNow` false: a bundle reaching 0 is parked, not closed on the spot.
    std::optional<qov::Dependency> one = std::move(Dependency);
    std::vector<qov::Dependency> many = std::move(Dependencies);
    Dependency.reset();
    Dependencies.clear();
    // Every reference taken goes back: a failed or abandoned dependency's loader passes it
    // on to the right count.
    auto give = [](qov::Dependency& d) {
        if (std::shared_ptr<AbstractLoader> l = std::move(d.Loader)) {
            l->Release(false);
        }
    };
    if (one) {
        give(*one);
    }
    for (qov::Dependency& d : many) {
        give(d);
    }
}

// Unlike Dispose, drops the dependencies without lowering their counts and leaves pools and unused
// lists alone. ReleaseAll clears those and resets the ledger itself.
void AbstractLoader::ForceDispose() {
    if (!IsCompleted || IsDisposed) {
        return;
    }
    Dependency.reset();
    Dependencies.clear();
    DoDispose();
    IsDisposed = true;
}

void AbstractLoader::SetRuntimeMemorySize() {
    std::weak_ptr<AbstractLoader> weak = weak_from_this();
    engine::Runtime::PostToMain([weak] {
        std::shared_ptr<AbstractLoader> self = weak.lock();
        if (!self || self->IsRetired() || self->ResultObject.IsNone()) {
            return;
        }
        Ledger().SetMemorySize(self->UrlPlusType, self->GetMemorySize());
    });
}

// A result that was never assigned and one that was assigned but has since been destroyed are
// logged apart, though both give 0.
int64_t AbstractLoader::GetMemorySize() {
    if (ResultObject.IsGroup()) {
        QOVLog::Error(ClassName(),
                      "GetMemorySize: ResultObject is not an engine Object. ResultType={0}, "
                      "Url={1}, Type={2}",
                      "Object[]", Url, TypeName(Type));
        return 0;
    }
    if (!ResultObject.object.IsAssigned()) {
        QOVLog::Error(ClassName(),
                      "GetMemorySize: ResultObject is null. Url={0}, Type={1}, LoaderMode={2}", Url,
                      TypeName(Type), ModeName(loaderMode));
        return 0;
    }
    engine::Object* o = ResultObject.Get();
    if (!o) {
        QOVLog::Error(ClassName(), "GetMemorySize: ResultObject destroyed. Url={0}, Type={1}", Url,
                      TypeName(Type));
        return 0;
    }
    try {
        return engine::Assets::GetRuntimeMemorySize(o);
    } catch (const std::exception& e) {
        QOVLog::Error(ClassName(),
                      "GetMemorySize: GetRuntimeMemorySize failed. Url={0}, ResultType={1}, "
                      "Error={2}",
                      Url, o->GetType().fullName(), e.what());
        return 0;
    }
}

// A missing module is logged and reported as false, so the caller can tell that no routine will
// finish the load.
bool AbstractLoader::StartRoutine(engine::Routine routine, const char* who) {
    ResModule* module = ResModule::Instance();
    if (!module) {
        QOVLog::Error(who, "no resource module to run the background load on");
        return false;
    }
    return static_cast<bool>(module->StartRoutine(std::move(routine)));
}

// ---- by dependency, everything

void AbstractLoader::ReleaseByDependency(const qov::Dependency& d) {
    if (!d.IsSuccess) {
        return;
    }
    // Looks the loader up again by its description instead of using `d.Loader`, so nothing happens
    // once it has left the cache.
    if (std::shared_ptr<AbstractLoader> l =
            FindLoader(Pool::Cache, d.Type, KeyedType(d.Type2), d.Url)) {
        l->Release(false);
    }
}

void AbstractLoader::ForceDisposeByDependency(const qov::Dependency& d) {
    if (!d.IsSuccess) {
        return;
    }
    if (std::shared_ptr<AbstractLoader> l =
            FindLoader(Pool::Cache, d.Type, KeyedType(d.Type2), d.Url)) {
        l->ForceDispose();
    }
}

void AbstractLoader::ReleasePool(Pool pool) {
    // A snapshot: disposal runs loader code that could change the pool maps, which would break a
    // direct walk. It also keeps each loader alive until the end.
    std::vector<std::shared_ptr<AbstractLoader>> all;
    for (const auto& [key, urls] : _loadersPool[static_cast<size_t>(pool)]) {
        for (const auto& [url, loader] : urls) {
            all.push_back(loader);
        }
    }
    for (const std::shared_ptr<AbstractLoader>& l : all) {
        l->ForceDispose();
    }
}

void AbstractLoader::ReleaseAll() {
    // Finishes that disposal sets off would put loaders back into the pools being emptied.
    IsIgnore = true;
    ReleasePool(Pool::Async);
    ReleasePool(Pool::Sync);
    ReleasePool(Pool::Cache);
    for (LruList* list : {&_lruList, &_abLruList}) {
        while (AbstractLoader* l = list->head) {
            // Each call unlinks the head, so the loop ends with the list empty.
            l->Revive();
        }
    }
    // Evicted loaders are in no list any more, so the loops above missed them.
    for (const std::shared_ptr<AbstractLoader>& l : _cacheLoaderToRemoveFromUnused) {
        l->unusedIn_ = nullptr;
    }
    _cacheLoaderToRemoveFromUnused.clear();
    for (ClassTypeMap& byClass : _loadersPool) {
        byClass.clear();
    }
    _owner2Loaded.clear();
    _owner2LoadedTemp.clear();
    // Loaders still held elsewhere are retired: their counts are gone with the ledger's.
    ++_generation;
    Ledger().Reset();
    // Asset unloading needs a running engine; a reset without a runtime skips it.
    if (engine::Runtime::Current()) {
        engine::Assets::UnloadUnusedAssets();
    }
    IsIgnore = false;
}

void AbstractLoader::ResetAll() {
    ReleaseAll();
    // These values repeat the header's initial ones; change both together.
    LoaderDisposeThreshold = 100;
    ABLoaderDisposeThreshold = 15;
    MemoryThreshold = 104857600;
    GCStrategy = "A";
    IsLowMemory = false;
    _lastGCTime = -1.0f;
    _clearOwner2LoadedTime = -1.0f;
    AbstractLoaded::ClearPools();
    ResRunTimeInfoMgr::ResetAll();
}

// ---- collection

bool AbstractLoader::TryReviveLoader(std::string_view name, std::type_index type,
                                     const engine::TypeInfo* type2) {
    std::shared_ptr<AbstractLoader> l = FindLoader(Pool::Cache, type, KeyedType(type2), name);
    if (!l) {
        return false;
    }
    l->Revive();
    return true;
}

bool AbstractLoader::TryReleaseLoader(std::string_view name, std::type_index type,
                                      const engine::TypeInfo* type2) {
    std::shared_ptr<AbstractLoader> l = FindLoader(Pool::Cache, type, KeyedType(type2), name);
    if (!l) {
        return false;
    }
    l->OnRelease(false);
    return true;
}

bool AbstractLoader::IsNeedCached(std::string_view url) {
    // Without a configured set nothing counts as kept.
    return QOVConf::CacheABs && QOVConf::CacheABs->count(std::string(url)) > 0;
}

void AbstractLoader::InitDisposeThreshold() {
    const int mb = engine::SystemInfo::systemMemorySize();
    struct Row {
        int loaders;
        int bundles;
        int64_t bytes;
    };
    constexpr int64_t kMiB = 1048576;
    // The first matching row wins, so the order from large to small matters. A device with 3500
    // fails the first test and passes the second: 250 loaders, 40 bundles and 200 * 1048576 =
    // 209715200 bytes.
    Row row;
    if (mb >= 4000) {
        row = {300, 50, 280 * kMiB};
    } else if (mb >= 3000) {
        row = {250, 40, 200 * kMiB};
    } else if (mb >= 1500) {
        row = {200, 30, 140 * kMiB};
    } else if (mb >= 1050 || mb <= 0) {
        // 0: the engine does not know.
        row = {100, 10, 80 * kMiB};
    } else if (mb >= 512) {
        row = {50, 3, 50 * kMiB};
    } else {
        row = {60, 3, 50 * kMiB};
    }
    LoaderDisposeThreshold = row.loaders;
    ABLoaderDisposeThreshold = row.bundles;
    MemoryThreshold = row.bytes;
    // With both thresholds at 0, strategy "A" evicts every parked loader at each collection. The
    // byte limit keeps its value from the table.
    if (engine::Application::isDevelopmentBuild()) {
        LoaderDisposeThreshold = 0;
        ABLoaderDisposeThreshold = 0;
    }
}

bool AbstractLoader::RunStrategy() {
    // Values other than "A" go to DoGarbageCollectNew, which evicts only for "B" and "C".
    return GCStrategy == "A" ? DoGarbageCollect() : DoGarbageCollectNew();
}

void AbstractLoader::CheckGCCollect() {
    const float now = engine::Time::time();
    if (_lastGCTime >= 0.0f && now - _lastGCTime < GCIntervalTime) {
        return;
    }
    RunStrategy();
    _lastGCTime = now;
}

bool AbstractLoader::ForceGCCollect() {
    const bool evicted = RunStrategy();
    // Restarts the interval, so the periodic check does not collect again right after a forced
    // run.
    _lastGCTime = engine::Time::time();
    return evicted;
}

void AbstractLoader::DisposeUnusedLoaders() {
    if (ForceGCCollect() && engine::Runtime::Current()) {
        engine::Assets::UnloadUnusedAssets();
    }
}

// Takes the least recently used loader out of the list but does not dispose it yet. The list must
// not be empty; callers test `head`. Moving the hold into the pending vector keeps the loader
// alive until ClearUnusedLoaders.
void AbstractLoader::EvictHead(LruList& list, int64_t* released) {
    AbstractLoader* l = list.head;
    list.Unlink(l);
    // Still in its unused set until the pass disposes it.
    _cacheLoaderToRemoveFromUnused.push_back(std::move(l->lruHold_));
    const int64_t bytes = Ledger().TryReleaseAssetsAndDependencies(l->UrlPlusType);
    if (released) {
        *released += bytes;
    }
}

// Evicts the oldest loaders until each list is back at its threshold: with 103 parked assets and a
// threshold of 100, three go and the loop stops at 100.
bool AbstractLoader::DoGarbageCollect() {
    auto over = [](const LruList& list, int threshold) {
        // The count is unsigned; the cast makes this a signed comparison.
        return static_cast<int64_t>(list.count) > threshold;
    };
    if (!IsLowMemory && !over(_lruList, LoaderDisposeThreshold) &&
        !over(_abLruList, ABLoaderDisposeThreshold)) {
        return false;
    }
    bool evicted = false;
    while (over(_lruList, LoaderDisposeThreshold) && _lruList.head) {
        EvictHead(_lruList, nullptr);
        evicted = true;
    }
    // Disposing the assets now gives their bundle references back, so bundles that fall to 0 are
    // already parked when the bundle loop measures its list.
    ClearUnusedLoaders();
    while (over(_abLruList, ABLoaderDisposeThreshold) && _abLruList.head) {
        EvictHead(_abLruList, nullptr);
        evicted = true;
    }
    ClearUnusedLoaders();
    return evicted;
}

// For "B", the ledger's total is lowered by what each eviction reports until it fits. With a limit
// of 104857600 and a total of 110000000, evictions of 3000000 each leave 107000000, then
// 104000000, and stop after two. "C" empties both lists regardless of memory.
bool AbstractLoader::DoGarbageCollectNew() {
    int64_t total = Ledger().currentAssetMemory();
    const bool byMemory = GCStrategy == "B";
    const bool all = GCStrategy == "C";
    if (byMemory && MemoryThreshold >= total) {
        return false;
    }
    auto more = [&] { return (byMemory && total > MemoryThreshold) || all; };
    bool evicted = false;
    for (LruList* list : {&_lruList, &_abLruList}) {
        while (more() && list->head) {
            int64_t released = 0;
            EvictHead(*list, &released);
            total -= released;
            evicted = true;
        }
        // Done per list so that bundles freed by the disposed assets are parked before the bundle
        // list is walked.
        ClearUnusedLoaders();
    }
    if (evicted && engine::Runtime::Current()) {
        engine::Assets::UnloadUnusedAssets();
    }
    return evicted;
}

void AbstractLoader::ClearUnusedLoaders() {
    // The pending vector is swapped out first, so disposals that add to it cannot invalidate this
    // walk.
    std::vector<std::shared_ptr<AbstractLoader>> batch;
    batch.swap(_cacheLoaderToRemoveFromUnused);
    // Runs from the last evicted to the first. `unusedIn_` is cleared beforehand, which leaves the
    // Revive inside Dispose nothing to do.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        (*it)->unusedIn_ = nullptr;
        (*it)->Dispose();
    }
    batch.clear();
    // Hands the allocated storage back for the next pass, unless new entries arrived meanwhile.
    if (_cacheLoaderToRemoveFromUnused.empty()) {
        _cacheLoaderToRemoveFromUnused.swap(batch);
    }
}

std::vector<std::shared_ptr<AbstractLoader>> AbstractLoader::UnusedLoaders(bool bundles) {
    std::vector<std::shared_ptr<AbstractLoader>> out;
    // Walks only linked loaders; evicted ones waiting for disposal are not included.
    for (AbstractLoader* l = (bundles ? _abLruList : _lruList).head; l; l = l->lruNext_) {
        out.push_back(l->shared_from_this());
    }
    return out;
}

}  // namespace qov
