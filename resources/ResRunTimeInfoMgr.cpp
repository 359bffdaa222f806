/*
 * Keeps a ledger of resource records with their reference counts and memory, driven by a
 * dependency table read from bytes and merged in. A record's first reference counts its
 * dependencies once, and they stay counted when it drops to zero; TryReleaseAssetsAndDependencies
 * later gives them back and erases the records. currentAssetMemory_ moves with each change to a
 * record's memory, and eraseEpoch_ moves with each removal so that cached record pointers are
 * looked up again. Both graph walks use an explicit stack and mark the records on the current path
 * to cope with cycles.
 */
#include "resources/ResRunTimeInfoMgr.h"

#include <algorithm>

#include "core/base/QOVLog.h"
#include "engine/app/Logger.h"
#include "engine/app/Utf8.h"
#include "resources/AbstractLoader.h"

namespace qov {

namespace {

constexpr std::string_view kTag = "ResRunTimeInfoMgr";

// Returns false so that a reader can fail and return in one statement. The position is not moved,
// so the message gives the byte where the missing data should start.
bool Fail(ResRunTimeInfoMgr::Reader& r, std::string_view what, size_t need) {
    r.error = "truncated at byte " + std::to_string(r.pos) + ": " + std::string(what) + " needs " +
              std::to_string(need) + " bytes, " + std::to_string(r.left()) + " left";
    return false;
}

// Builds the value from the low byte up, whatever the byte order of the machine: 34 12 gives
// 0x1234. On a short buffer neither the output nor the position changes.
template <class T>
bool ReadLe(ResRunTimeInfoMgr::Reader& r, T& out, std::string_view what) {
    if (r.left() < sizeof(T)) {
        return Fail(r, what, sizeof(T));
    }
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Widened before the shift, because a shift by 32 or more on a promoted int would be
        // undefined for the 64-bit sizes.
        v |= static_cast<uint64_t>(r.bytes[r.pos + i]) << (8 * i);
    }
    r.pos += sizeof(T);
    // The cast brings back the sign, so four FF bytes read as int32_t give -1.
    out = static_cast<T>(v);
    return true;
}

}  // namespace

bool ResRunTimeInfoMgr::Reader::ReadInt16(uint16_t& out) {
    return ReadLe(*this, out, "a length");
}

bool ResRunTimeInfoMgr::Reader::ReadInt32(int32_t& out) {
    return ReadLe(*this, out, "a count");
}

bool ResRunTimeInfoMgr::Reader::ReadInt64(int64_t& out) {
    return ReadLe(*this, out, "a memory size");
}

ResRunTimeInfoMgr& ResRunTimeInfoMgr::Instance() {
    static ResRunTimeInfoMgr instance;
    return instance;
}

ResRuntimeInfo* ResRunTimeInfoMgr::FindMutable(std::string_view key) {
    auto it = runTimeInfoDic_.find(key);
    return it == runTimeInfoDic_.end() ? nullptr : &it->second;
}

const ResRuntimeInfo* ResRunTimeInfoMgr::Find(std::string_view key) const {
    auto it = runTimeInfoDic_.find(key);
    return it == runTimeInfoDic_.end() ? nullptr : &it->second;
}

ResRuntimeInfo& ResRunTimeInfoMgr::NewRecord(std::string_view url, std::string_view key) {
    ResRuntimeInfo info;
    if (url.empty()) {
        // The key is the url, an underscore and a type, so the cut is at the last underscore:
        // "ui/a_b_Tex" gives "ui/a_b". A key without one is logged and serves as its own url.
        const size_t cut = key.rfind('_');
        if (cut == std::string_view::npos) {
            QOVLog::Error(kTag, "this urlPlusType has no url: {0}", key);
            url = key;
        } else {
            url = key.substr(0, cut);
        }
    }
    info.url = std::string(url);
    info.name = std::string(key);
    auto [it, added] = runTimeInfoDic_.emplace(info.name, std::move(info));
    (void)added;
    return it->second;
}

// Makes records for the key and for everything reachable from it in the table, without counting
// any reference. CountDependencies skips dependencies that have no record, so this must come
// first.
void ResRunTimeInfoMgr::MakeRecords(std::string_view url, std::string_view key) {
    if (FindMutable(key)) {
        return;
    }
    // Depth first in list order, as the tables list them; keys with a record stop the walk,
    // so cycles end.
    std::vector<std::string_view> todo{key};
    bool first = true;
    while (!todo.empty()) {
        const std::string_view k = todo.back();
        todo.pop_back();
        // A key can be pushed by two parents before its record exists; the later copy is dropped
        // here, so its memory is added once.
        if (FindMutable(k)) {
            continue;
        }
        // The caller's url belongs to the starting key alone; the others get theirs from their
        // keys.
        ResRuntimeInfo& rec = NewRecord(first ? url : std::string_view(), k);
        first = false;
        if (const AssetDependencyInfo* dep = GetAssetDependencies(k)) {
            rec.memory = dep->memorySize;
            currentAssetMemory_ += dep->memorySize;
            // Pushed in reverse because the stack takes the last one first: for b, c the walk
            // visits b and then c.
            for (auto d = dep->dependencies.rbegin(); d != dep->dependencies.rend(); ++d) {
                todo.push_back(*d);
            }
        }
    }
}

void ResRunTimeInfoMgr::InitAssetRunTimeInfo(std::string_view url, std::string_view key,
                                             std::type_index type, const engine::TypeInfo* type2,
                                             const engine::TypeInfo* type2Raw,
                                             bool fromDependency) {
    MakeRecords(url, key);
    // A record made for a dependency keeps the types it has. For a direct load, loaderType and
    // assetType are what the later revive and release calls use to find the loader.
    if (!fromDependency) {
        if (ResRuntimeInfo* rec = FindMutable(key)) {
            rec->loaderType = type;
            rec->assetType = type2;
            rec->assetTypeRaw = type2Raw;
        }
    }
}

// Gives each dependency one reference and goes down into those that were unused until now. For A
// needing B and C, and B needing C, B ends at 1 and C at 2. depRefCounted ensures that a record
// does this once.
void ResRunTimeInfoMgr::CountDependencies(ResRuntimeInfo& root) {
    const AssetDependencyInfo* rootInfo = GetAssetDependencies(root.name);
    if (root.depRefCounted || !rootInfo) {
        return;
    }
    std::vector<Frame> frames;
    // Borrows the member's buffer to reuse its capacity. A nested call made while a loader is
    // revived finds an empty member and gets its own stack.
    frames.swap(frames_);
    root.depRefCounted = true;
    root.onPath = true;
    frames.push_back({&root, rootInfo, 0});
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next >= f.info->dependencies.size()) {
            f.record->onPath = false;
            frames.pop_back();
            continue;
        }
        // The position is advanced before anything is pushed, since a push can move the frames and
        // leave f dangling.
        const size_t at = f.next++;
        ResRuntimeInfo* dep = FindMutable(f.info->dependencies[at]);
        if (!dep) {
            continue;
        }
        if (dep->onPath) {
            // The edge closes a cycle: counting it would keep the cycle referenced for ever.
            f.record->uncountedDeps.push_back(static_cast<uint32_t>(at));
            continue;
        }
        // A dependency that was already in use had its own dependencies counted on its first
        // reference, so going down again would count them twice.
        if (++dep->refCount != 1) {
            continue;
        }
        if (dep->HasLoader()) {
            AbstractLoader::TryReviveLoader(dep->url, dep->loaderType, dep->assetType);
        }
        const AssetDependencyInfo* info = GetAssetDependencies(dep->name);
        if (!dep->depRefCounted && info) {
            dep->depRefCounted = true;
            dep->onPath = true;
            frames.push_back({dep, info, 0});
        }
    }
    frames_.swap(frames);
}

// Reuses the cached pointer until a record has been erased anywhere. A cached null is looked up
// again each time, since the record may have been made since.
ResRuntimeInfo* ResRunTimeInfoMgr::Resolve(std::string_view key, RecordRef& ref) {
    if (ref.epoch != eraseEpoch_ || !ref.record) {
        ref.record = FindMutable(key);
        ref.epoch = eraseEpoch_;
    }
    return ref.record;
}

void ResRunTimeInfoMgr::AddRefCount(std::string_view key, bool reviveLoader) {
    if (ResRuntimeInfo* rec = FindMutable(key)) {
        AddRefCount(*rec, reviveLoader);
    }
}

void ResRunTimeInfoMgr::AddRefCount(ResRuntimeInfo& rec, bool reviveLoader) {
    if (++rec.refCount != 1) {
        return;
    }
    if (reviveLoader && rec.HasLoader()) {
        AbstractLoader::TryReviveLoader(rec.url, rec.loaderType, rec.assetType);
    }
    // Does nothing when the dependencies are still counted from an earlier use, so a count that
    // goes 1, 0, 1 does not add to them again.
    CountDependencies(rec);
}

// Lowers this record alone: its dependencies keep their references until the record is released.
// No value means there is no such record.
std::optional<int> ResRunTimeInfoMgr::RemoveRefCount(std::string_view key, bool needReleaseLoader) {
    ResRuntimeInfo* rec = FindMutable(key);
    if (!rec) {
        return std::nullopt;
    }
    const int count = --rec->refCount;
    if (needReleaseLoader && count == 0 && rec->HasLoader()) {
        AbstractLoader::TryReleaseLoader(rec->url, rec->loaderType, rec->assetType);
    }
    return count;
}

int ResRunTimeInfoMgr::GetRefCount(std::string_view key) {
    if (const ResRuntimeInfo* rec = Find(key)) {
        return rec->refCount;
    }
    QOVLog::Error(kTag, "{0}不存在RuntimeInfo", key);
    return -1;
}

void ResRunTimeInfoMgr::SetMemorySize(std::string_view key, int64_t memorySize) {
    if (ResRuntimeInfo* rec = FindMutable(key)) {
        // Only the difference is added, so the total stays in step: going from 10 to 25 adds 15.
        currentAssetMemory_ += memorySize - rec->memory;
        rec->memory = memorySize;
    }
}

// Removes the whole record, not just its memory figure. The epoch moves on so that Resolve does
// not hand out a pointer to it.
void ResRunTimeInfoMgr::ClearMemory(std::string_view key) {
    auto it = runTimeInfoDic_.find(key);
    if (it == runTimeInfoDic_.end()) {
        return;
    }
    currentAssetMemory_ -= it->second.memory;
    runTimeInfoDic_.erase(it);
    ++eraseEpoch_;
}

// Removes the root whatever its count, gives back the references it held and removes dependencies
// that reach zero and have no loader. Returns the summed memory of the removed records. For A
// needing B and C, and B needing C, all without loaders, the order of removal is B, C, A.
int64_t ResRunTimeInfoMgr::TryReleaseAssetsAndDependencies(std::string_view key) {
    ResRuntimeInfo* root = FindMutable(key);
    if (!root) {
        return 0;
    }
    int64_t released = 0;
    std::vector<Frame> frames;
    frames.swap(frames_);
    auto enter = [&](ResRuntimeInfo* rec) {
        rec->onPath = true;
        // A record whose dependencies were not counted has nothing to give back, so its frame has
        // no list and it is removed at once.
        const AssetDependencyInfo* info =
            rec->depRefCounted ? GetAssetDependencies(rec->name) : nullptr;
        frames.push_back({rec, info, 0});
    };
    enter(root);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (!f.info || f.next >= f.info->dependencies.size()) {
            // Post order, as each record's own release ends with its removal.
            ResRuntimeInfo* rec = f.record;
            frames.pop_back();
            released += rec->memory;
            // Copied because the record that owns the string is destroyed inside ClearMemory.
            const std::string name = rec->name;
            ClearMemory(name);
            continue;
        }
        const size_t at = f.next++;
        const std::vector<uint32_t>& skip = f.record->uncountedDeps;
        // These edges closed a cycle and were not counted, so taking a reference off for them
        // would lower a count they had not raised.
        if (std::find(skip.begin(), skip.end(), static_cast<uint32_t>(at)) != skip.end()) {
            continue;
        }
        const std::string& depKey = f.info->dependencies[at];
        ResRuntimeInfo* dep = FindMutable(depKey);
        if (!dep || dep->onPath) {
            continue;
        }
        if (dep->refCount <= 0) {
            QOVLog::Error(kTag,
                          "TryReleaseAssetsAndDependencies: dep refCount 已为 {0}，不再扣减，dep: "
                          "{1}，parent: {2}",
                          dep->refCount, depKey, f.record->name);
        } else {
            RemoveRefCount(depKey, true);
            // Sending a loader to the unused lists does not touch the ledger, so `dep` holds.
        }
        // A dependency with a loader keeps its record here; at zero its loader has been passed to
        // TryReleaseLoader instead.
        if (dep->refCount == 0 && !dep->HasLoader()) {
            enter(dep);
        }
    }
    frames_.swap(frames);
    return released;
}

// Catches up a record that was made before its table entry arrived: takes over the memory size,
// makes the missing dependency records and then counts them if the record is already in use. Once
// the dependencies are counted there is nothing left to do.
void ResRunTimeInfoMgr::UpdateRunTimeInfoDependency(std::string_view key) {
    ResRuntimeInfo* rec = FindMutable(key);
    if (!rec || rec->depRefCounted) {
        return;
    }
    const AssetDependencyInfo* info = GetAssetDependencies(key);
    if (!info) {
        return;
    }
    currentAssetMemory_ += info->memorySize - rec->memory;
    rec->memory = info->memorySize;
    for (const std::string& d : info->dependencies) {
        MakeRecords({}, d);
    }
    if (rec->refCount > 0) {
        CountDependencies(*rec);
    }
}

// Clears the ledger but keeps the dependency table, which ResetAll drops as well. The epoch moves
// on because each cached pointer is now stale.
void ResRunTimeInfoMgr::Reset() {
    runTimeInfoDic_.clear();
    ++eraseEpoch_;
    currentAssetMemory_ = 0;
    _loadedAssetBundleDependencies.clear();
}

void ResRunTimeInfoMgr::ResetAll() {
    Instance().Reset();
    _assetDependencyData.reset();
}

const AssetDependencyInfo* ResRunTimeInfoMgr::GetAssetDependencies(std::string_view key) {
    if (!_assetDependencyData) {
        return nullptr;
    }
    auto it = _assetDependencyData->find(key);
    return it == _assetDependencyData->end() ? nullptr : &it->second;
}

void ResRunTimeInfoMgr::MergeAssetDependencyData(const DependencyMap& data) {
    if (!_assetDependencyData) {
        _assetDependencyData.emplace();
    }
    // A key that is already in the table takes the newer data, so the order of merging matters.
    for (const auto& [key, info] : data) {
        (*_assetDependencyData)[key] = info;
    }
}

// Reads a two-byte length and then that many bytes: 03 00 61 62 63 gives "abc" and moves on by
// five.
std::optional<std::string> ResRunTimeInfoMgr::ReadUtf8(Reader& reader) {
    uint16_t n = 0;
    if (!reader.ReadInt16(n)) {
        return std::nullopt;
    }
    if (reader.left() < n) {
        Fail(reader, "a key", n);
        return std::nullopt;
    }
    const std::string_view raw(reinterpret_cast<const char*>(reader.bytes.data() + reader.pos), n);
    reader.pos += n;
    return engine::Utf8::Sanitized(raw);
}

// Reads a count, then for each entry a 64-bit memory size, a key, a dependency count and that many
// keys. The first failure ends the reading, and the entries read so far are thrown away instead of
// being returned in part.
std::optional<ResRunTimeInfoMgr::DependencyMap> ResRunTimeInfoMgr::ReadAssetResDependencyFileData(
    Reader& r) {
    DependencyMap out;
    int32_t count = 0;
    bool ok = r.ReadInt32(count);
    for (int32_t i = 0; ok && i < count; ++i) {
        AssetDependencyInfo info;
        int32_t n = 0;
        std::optional<std::string> key;
        // The order of the calls is the order in the data, and the first failure stops the chain
        // before a later field is read.
        ok = r.ReadInt64(info.memorySize) && (key = ReadUtf8(r)) && r.ReadInt32(n);
        if (!ok) {
            break;
        }
        if (n < 0) {
            // The count has already been read, so four bytes are taken off to point at where it
            // began.
            r.error = "negative dependency count " + std::to_string(n) + " at byte " +
                      std::to_string(r.pos - 4);
            ok = false;
            break;
        }
        // Each key takes at least its two length bytes: a count the bytes cannot hold is
        // refused before anything is reserved for it.
        if (static_cast<size_t>(n) > r.left() / 2) {
            // With 12 bytes left, a count of 10 exceeds 6 and is refused as needing 20 bytes.
            ok = Fail(r, "the dependency list", static_cast<size_t>(n) * 2);
            break;
        }
        info.dependencies.reserve(static_cast<size_t>(n));
        for (int32_t k = 0; ok && k < n; ++k) {
            std::optional<std::string> d = ReadUtf8(r);
            ok = d.has_value();
            if (ok) {
                info.dependencies.push_back(std::move(*d));
            }
        }
        if (ok) {
            // When a key is repeated in the data, the later entry wins.
            out.insert_or_assign(std::move(*key), std::move(info));
        }
    }
    if (!ok) {
        engine::Logger::LogError("ResRunTimeInfoMgr: ReadAssetResDependencyFileData 解析失败: " +
                                 r.error);
        return std::nullopt;
    }
    return out;
}

std::optional<ResRunTimeInfoMgr::DependencyMap> ResRunTimeInfoMgr::ReadAssetResDependencyFileData(
    std::span<const uint8_t> bytes, std::string* error) {
    Reader r{bytes, 0, {}};
    auto out = ReadAssetResDependencyFileData(r);
    // The error text is written on failure alone; after a success the caller's string is as it
    // was.
    if (!out && error) {
        *error = r.error;
    }
    return out;
}

// True means the name had been marked before; the first call for a name marks it and returns
// false. Reset forgets the marks.
bool ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded(std::string_view name) {
    return !_loadedAssetBundleDependencies.emplace(name).second;
}

}  // namespace qov
