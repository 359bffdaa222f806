#pragma once

#include <cstdint>
#include <string>
#include <typeindex>
#include <vector>

namespace engine {
class TypeInfo;
}

namespace qov {

// One record of the reference ledger: the references held on an asset key, its memory and
// what loads it.
struct ResRuntimeInfo {
    std::string url;
    std::string name;  // the key
    int refCount = 0;  // may go below 0: nothing clamps it
    int64_t memory = 0;
    std::type_index loaderType = typeid(void);    // void for a record made only as a dependency
    const engine::TypeInfo* assetType = nullptr;  // texture kinds as the texture base type
    const engine::TypeInfo* assetTypeRaw = nullptr;
    bool depRefCounted = false;
    // Positions in the dependency list whose edge closed a cycle when the dependencies were
    // counted: they were not counted, so they are not given back either.
    std::vector<uint32_t> uncountedDeps;
    // Set while a walk over the dependencies stands on this record.
    bool onPath = false;

    bool HasLoader() const { return loaderType != typeid(void) && assetType != nullptr; }
};

}  // namespace qov
