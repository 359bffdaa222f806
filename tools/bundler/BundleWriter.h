#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qov::bundler {

// One asset of a bundle being written; `raw` is its uncompressed payload.
struct WriterEntry {
    std::string path;
    std::string name;
    std::string fullName;
    std::string type;
    int32_t parent = -1;
    std::vector<uint8_t> raw;
};

// Lays a bundle file out in the engine's format (engine/assets/BundleFormat.h). With
// `compress`, a payload is stored LZ4-compressed when that makes it smaller.
class BundleWriter {
public:
    static std::vector<uint8_t> Write(const std::string& bundleName,
                                      const std::vector<std::string>& dependencies,
                                      const std::vector<WriterEntry>& entries, bool compress);
};

}  // namespace qov::bundler
