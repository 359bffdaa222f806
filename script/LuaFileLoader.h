#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/StreamUtils.h"
#include "engine/lua/LuaState.h"

namespace qov {

// Finds script chunks by name under the search patterns, the data folder before the
// application package, and reads them through the shared read buffer. Main thread only.
class LuaFileLoader {
public:
    static constexpr const char* kTag = "LuaFileUtils";

    // "<dir>/?.lua" with backslashes turned into "/"; a pattern already present is skipped.
    void AddSearchPath(std::string_view dir);
    void Clear();
    const std::vector<std::string>& patterns() const { return patterns_; }

    // The name with a trailing ".lua" removed.
    static std::string StripExtension(std::string_view name);
    // Each pattern with "?" replaced by the stripped name, in order.
    std::vector<std::string> Candidates(std::string_view name) const;
    // The "\n\tno file '...'" lines for every candidate.
    std::string NotFoundText(std::string_view name) const;

    // The chunk's bytes stay valid until the next Load. A miss is logged except for the
    // binding layer's own library, which has an embedded copy.
    engine::LuaChunk Load(const std::string& name, engine::LuaChunkUse use);

private:
    std::vector<std::string> patterns_;
    // Keeps the last chunk's bytes alive: a large file's buffer is not kept by the cache.
    SharedBytes last_;
};

}  // namespace qov
