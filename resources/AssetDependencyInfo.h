#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qov {

// One entry of the asset-dependency data: the asset keys an asset depends on and its
// memory in bytes.
struct AssetDependencyInfo {
    std::vector<std::string> dependencies;
    int64_t memorySize = 0;

    bool operator==(const AssetDependencyInfo&) const = default;
};

}  // namespace qov
