#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/Asset.h"

namespace engine {

// 128-bit content hash; all-zero means unknown.
struct Hash128 {
    uint64_t hi = 0;
    uint64_t lo = 0;

    bool isValid() const { return hi != 0 || lo != 0; }
    // 32 lower-case hex digits.
    std::string ToString() const;
    // All-zero for text that is not 32 hex digits.
    static Hash128 Parse(std::string_view hex);
    bool operator==(const Hash128&) const = default;
};

// The list of every bundle of a build with its direct dependencies and content hash. It is
// stored in the manifest bundle under kAssetName.
class BundleManifest : public Asset {
    ENGINE_CREATABLE_TYPE(BundleManifest, Asset, "Engine.BundleManifest")

public:
    static constexpr std::string_view kAssetName = "bundlemanifest";

    struct Record {
        Hash128 hash;
        std::vector<std::string> dependencies;
    };

    std::vector<std::string> GetAllBundles() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    // Every bundle it depends on at any depth, each once, nearest first (breadth first in
    // the order of the direct lists); never the bundle itself, even in a cycle.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    Hash128 GetBundleHash(std::string_view bundle) const;

    // {"bundles": [{"name": "...", "hash": "<32 hex>", "deps": ["..."]}]}.
    bool Read(const nlohmann::json& in, std::string& error);
    void Add(std::string name, Record record) { bundles_[std::move(name)] = std::move(record); }
    int64_t memorySize() const override;

private:
    std::map<std::string, Record, std::less<>> bundles_;
};

}  // namespace engine
