#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/assets/Asset.h"
#include "engine/assets/Shader.h"

namespace engine {
class Bundle;
}  // namespace engine

namespace qov {

// Shaders by name: from its own cache, from the shaders the engine knows, or from the
// shader bundles the configuration lists ("shaders/<name>.bytes"). A bundle with the index
// object "assets/hotres/shaders/<name>/map.prefab" is only indexed and its shaders load on
// first use; a bundle without it has all its assets loaded at once. Shader bundles, once
// open, stay open. Main thread.
class ShaderCache {
public:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class V>
    using NameMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
    using NameSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    // Empties the shader cache (and the failures it remembers) and indexes every bundle of
    // the configuration's "shader_dirs" but "Beauty". The index keeps what it had.
    static void Initialize();
    static void LoadShaders(std::string_view bundleName);
    // The asset of that name as a shader, cached under the shader's own name; null when the
    // bundle has no shader of that name.
    static engine::Shader* AddShader(std::string_view assetName, engine::Bundle* bundle);
    // Null when no cache, engine lookup or indexed bundle has it.
    static engine::Shader* LoadShader(std::string_view shaderName);
    // Forgets the cache, the index and the shaders that failed to load.
    static void Clear();

    // For tests and diagnostics.
    static size_t CachedCount() { return _shaders.size(); }
    static size_t IndexedCount() { return _shaderName2Path.size(); }
    static bool IsKnownMissing(std::string_view shaderName) {
        return _missingShaders.find(shaderName) != _missingShaders.end();
    }

    static constexpr const char* kSkippedDir = "Beauty";

private:
    // The open shader bundle of that lower-case name, taking a reference that is never given
    // back; null (the failed loader's reference given back) when it does not open.
    static engine::Bundle* OpenBundle(const std::string& lowerName);

    static inline NameMap<engine::AssetRef<engine::Shader>> _shaders;
    static inline NameMap<std::string> _shaderName2Path;
    static inline NameMap<std::string> _shaderName2BundleName;
    // Indexed shaders whose bundle or asset failed: not tried again until Clear.
    static inline NameSet _missingShaders;
};

}  // namespace qov
