#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "resources/AssetDependencyInfo.h"
#include "resources/ResRuntimeInfo.h"

namespace engine {
class TypeInfo;
}

namespace qov {

// The reference ledger: per asset key (resource path + "_" + asset type name) the references
// held, the memory counted and the keys it depends on, with the dependency data read from
// the build's asset-dependency tables. A key's dependencies are counted once per life of its
// record and given back when a collection evicts it. Main thread only.
class ResRunTimeInfoMgr {
public:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using RecordMap = std::unordered_map<std::string, ResRuntimeInfo, StringHash, std::equal_to<>>;
    using DependencyMap =
        std::unordered_map<std::string, AssetDependencyInfo, StringHash, std::equal_to<>>;

    // Bounds-checked little-endian reads over a table's bytes; a failed read leaves the
    // reason in `error`.
    struct Reader {
        std::span<const uint8_t> bytes;
        size_t pos = 0;
        std::string error;

        size_t left() const { return bytes.size() - pos; }
        bool ReadInt16(uint16_t& out);
        bool ReadInt32(int32_t& out);
        bool ReadInt64(int64_t& out);
    };

    // A record kept by its holder between calls: valid while no record has been removed
    // since it was found, else found again.
    struct RecordRef {
        ResRuntimeInfo* record = nullptr;
        uint64_t epoch = 0;
    };

    // The one ledger, made on first use.
    static ResRunTimeInfoMgr& Instance();

    // The record of `key` through `ref` (one lookup only when a record went meanwhile);
    // null without one.
    ResRuntimeInfo* Resolve(std::string_view urlPlusType, RecordRef& ref);

    // Makes the key's record (and, from the dependency data, those of the keys it depends
    // on) when missing; unless `fromDependency`, stores what loads it. An empty `url` is
    // taken from the key up to its last "_".
    void InitAssetRunTimeInfo(std::string_view url, std::string_view urlPlusType,
                              std::type_index type, const engine::TypeInfo* type2,
                              const engine::TypeInfo* type2Raw, bool fromDependency);
    void InitAssetRunTimeInfo(std::string_view url, std::string_view urlPlusType,
                              std::type_index type, const engine::TypeInfo* type2,
                              bool fromDependency) {
        InitAssetRunTimeInfo(url, urlPlusType, type, type2, type2, fromDependency);
    }

    // Nothing for a key without a record. At 0 -> 1 the key's loader leaves the unused
    // lists (unless `reviveLoader` is false: the factory revives its loader itself) and the
    // dependencies are counted, once per life of the record.
    void AddRefCount(std::string_view urlPlusType, bool reviveLoader = true);
    void AddRefCount(ResRuntimeInfo& record, bool reviveLoader);
    // Returns the new count, or nullopt without a record. With `needReleaseLoader`, a key
    // whose count reaches exactly 0 sends its loader to the unused lists.
    std::optional<int> RemoveRefCount(std::string_view urlPlusType, bool needReleaseLoader);
    // -1, with an error line, for a key without a record.
    int GetRefCount(std::string_view urlPlusType);

    void SetMemorySize(std::string_view urlPlusType, int64_t memorySize);
    // Takes the key's memory off the sum and removes its record.
    void ClearMemory(std::string_view urlPlusType);
    // The eviction of a key: its counted dependencies are given back (dependency-only records
    // that fall to 0 are released in turn) and its record removed. Returns the bytes released.
    // Walks without recursion; a cycle in the tables was never counted, so it ends.
    int64_t TryReleaseAssetsAndDependencies(std::string_view urlPlusType);
    // For a key whose record was made before its bundle's table was read: its table memory,
    // its dependency records, and their counts when it is referenced.
    void UpdateRunTimeInfoDependency(std::string_view urlPlusType);

    // The sum of the memory of every record.
    int64_t currentAssetMemory() const { return currentAssetMemory_; }
    const ResRuntimeInfo* Find(std::string_view urlPlusType) const;
    size_t RecordCount() const { return runTimeInfoDic_.size(); }
    const RecordMap& Records() const { return runTimeInfoDic_; }

    // The soft restart: every record, the memory sum and the set of tables read are
    // forgotten. The dependency data stays (tables read again replace their entries).
    void Reset();
    // Process-start state: also the dependency data (a new runtime, tests).
    static void ResetAll();

    // Dependency data.
    static const AssetDependencyInfo* GetAssetDependencies(std::string_view urlPlusType);
    static void MergeAssetDependencyData(const DependencyMap& data);
    static size_t AssetDependencyCount() {
        return _assetDependencyData ? _assetDependencyData->size() : 0;
    }
    // The entries of one table, or nullopt when it is malformed (one console error says
    // why). A count of 0 or less gives no entries; bytes after the last entry are ignored.
    static std::optional<DependencyMap> ReadAssetResDependencyFileData(
        std::span<const uint8_t> bytes, std::string* error = nullptr);
    static std::optional<DependencyMap> ReadAssetResDependencyFileData(Reader& reader);
    // A uint16 byte length and that many bytes as UTF-8 (invalid bytes become U+FFFD).
    static std::optional<std::string> ReadUtf8(Reader& reader);
    // Marks the table as read; true when it was read before.
    static bool TryMarkAssetBundleDependenciesLoaded(std::string_view name);

private:
    ResRunTimeInfoMgr() = default;

    ResRuntimeInfo* FindMutable(std::string_view key);
    // Makes the record of `key` when missing, then those of its dependencies, depth first.
    void MakeRecords(std::string_view url, std::string_view key);
    ResRuntimeInfo& NewRecord(std::string_view url, std::string_view key);
    // Counts the dependencies of `root` (whose count just became positive), depth first;
    // an edge back onto the walk's own path is left uncounted and noted.
    void CountDependencies(ResRuntimeInfo& root);

    RecordMap runTimeInfoDic_;
    int64_t currentAssetMemory_ = 0;
    // Moves on whenever a record is removed, so kept RecordRefs know to look again.
    uint64_t eraseEpoch_ = 1;

    struct Frame {
        ResRuntimeInfo* record;
        const AssetDependencyInfo* info;
        size_t next;
    };
    std::vector<Frame> frames_;  // reused by the walks

    static inline std::optional<DependencyMap> _assetDependencyData;
    static inline std::set<std::string, std::less<>> _loadedAssetBundleDependencies;
};

}  // namespace qov
