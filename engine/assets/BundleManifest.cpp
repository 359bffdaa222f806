/*
 * Answers which bundles a build has, what each one needs and what its content hash is, from a map
 * of records sorted by name. Read replaces the whole map from JSON, Add sets a single record, and
 * the queries look names up without changing anything. An unknown name is not an error: it gives
 * an empty list or a zero hash. Hash128 converts between hash text and two 64-bit halves.
 */
#include "engine/assets/BundleManifest.h"

#include <deque>
#include <set>

#include <nlohmann/json.hpp>

namespace engine {

std::string Hash128::ToString() const {
    static const char* kHex = "0123456789abcdef";
    std::string out(32, '0');
    // Fills each half from its right end, lowest four bits first: hi takes positions 0 to 15, lo
    // takes 16 to 31. A lo of 0x1f ends the text in "1f".
    for (int i = 0; i < 16; ++i) {
        out[static_cast<size_t>(15 - i)] = kHex[(hi >> (4 * i)) & 0xF];
        out[static_cast<size_t>(31 - i)] = kHex[(lo >> (4 * i)) & 0xF];
    }
    return out;
}

Hash128 Hash128::Parse(std::string_view hex) {
    if (hex.size() != 32) {
        return {};
    }
    Hash128 h;
    for (size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        if (v < 0) {
            // Drops the digits gathered so far, so a half-read hash is never returned.
            return {};
        }
        uint64_t& part = i < 16 ? h.hi : h.lo;
        part = (part << 4) | static_cast<uint64_t>(v);
    }
    return h;
}

std::vector<std::string> BundleManifest::GetAllBundles() const {
    std::vector<std::string> out;
    for (const auto& [name, r] : bundles_) {
        out.push_back(name);
    }
    return out;
}

std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return it == bundles_.end() ? std::vector<std::string>() : it->second.dependencies;
}

std::vector<std::string> BundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    // Seeding the set with the start bundle keeps it out of the result when a cycle leads back. If
    // A needs B and C, and B needs A and D, the result for A is B, C, D.
    std::set<std::string, std::less<>> seen{std::string(bundle)};
    std::deque<std::string> todo{std::string(bundle)};
    while (!todo.empty()) {
        auto it = bundles_.find(todo.front());
        todo.pop_front();
        // A dependency without a record of its own stays in the result but leads no further.
        if (it == bundles_.end()) {
            continue;
        }
        for (const std::string& d : it->second.dependencies) {
            if (seen.insert(d).second) {
                out.push_back(d);
                todo.push_back(d);
            }
        }
    }
    return out;
}

Hash128 BundleManifest::GetBundleHash(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return it == bundles_.end() ? Hash128() : it->second.hash;
}

bool BundleManifest::Read(const nlohmann::json& in, std::string& error) {
    auto list = in.find("bundles");
    if (list == in.end() || !list->is_array()) {
        error = "a manifest is {\"bundles\": [...]}";
        return false;
    }
    // Filled aside and moved in at the end, so a malformed record leaves the current manifest
    // intact.
    std::map<std::string, Record, std::less<>> read;
    for (const auto& b : *list) {
        // On a JSON value that is not an object find returns end(), so these calls may come before
        // the is_object test.
        auto name = b.find("name");
        auto hash = b.find("hash");
        auto deps = b.find("deps");
        if (!b.is_object() || name == b.end() || !name->is_string() || hash == b.end() ||
            !hash->is_string() || (deps != b.end() && !deps->is_array())) {
            error = "a manifest record needs a \"name\", a \"hash\" and a \"deps\" array";
            return false;
        }
        Record r;
        r.hash = Hash128::Parse(hash->get<std::string>());
        if (deps != b.end()) {
            for (const auto& d : *deps) {
                if (!d.is_string()) {
                    error = "manifest dependencies are bundle names";
                    return false;
                }
                r.dependencies.push_back(d.get<std::string>());
            }
        }
        // A name listed twice keeps its last record.
        read[name->get<std::string>()] = std::move(r);
    }
    bundles_ = std::move(read);
    return true;
}

int64_t BundleManifest::memorySize() const {
    int64_t bytes = static_cast<int64_t>(sizeof(BundleManifest));
    for (const auto& [name, r] : bundles_) {
        bytes += static_cast<int64_t>(64 + name.size());
        for (const auto& d : r.dependencies) {
            bytes += static_cast<int64_t>(32 + d.size());
        }
    }
    return bytes;
}

}  // namespace engine
