/*
 * Serializes dependency rows into one flat byte buffer, keeping the order of the rows and of their
 * keys. Every list and string is preceded by its count or length, so a reader must walk the table
 * from the start.
 */
#include "tools/bundler/DependencyTable.h"

#include <cstddef>

namespace qov::bundler {

namespace {

// Writes the low `bytes` bytes of v, at most 8.
void PutLe(std::vector<uint8_t>& o, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        o.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Keys are cut at 65535 bytes to fit the prefix.
void PutKey(std::vector<uint8_t>& o, const std::string& key) {
    const size_t n = key.size() > 0xFFFF ? 0xFFFF : key.size();
    PutLe(o, n, 2);
    o.insert(o.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::vector<uint8_t> DependencyTable::Write(const std::vector<DependencyRow>& rows) {
    std::vector<uint8_t> out;
    PutLe(out, static_cast<uint32_t>(rows.size()), 4);
    for (const DependencyRow& r : rows) {
        PutLe(out, static_cast<uint64_t>(r.memory), 8);
        PutKey(out, r.key);
        PutLe(out, static_cast<uint32_t>(r.dependencies.size()), 4);
        for (const std::string& d : r.dependencies) {
            PutKey(out, d);
        }
    }
    return out;
}

}  // namespace qov::bundler
