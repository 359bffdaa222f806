#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qov::bundler {

// One row of an asset-dependency table: an asset key ("UI/Icons/Big.png_Engine.Texture"),
// its memory in bytes and the keys it depends on.
struct DependencyRow {
    std::string key;
    int64_t memory = 0;
    std::vector<std::string> dependencies;
};

// The table's binary layout, little-endian, no header: int32 row count; per row int64
// memory, uint16 key length and the UTF-8 key, int32 dependency count, and per dependency
// a uint16 length and the UTF-8 key.
class DependencyTable {
public:
    static std::vector<uint8_t> Write(const std::vector<DependencyRow>& rows);
};

}  // namespace qov::bundler
