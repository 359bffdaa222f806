/*
 * Resolves a shader name in three steps: the cache, the engine's own lookup, then an index giving
 * the asset path and bundle. LoadShaders fills that index or, for a bundle without an index
 * object, puts its shaders straight into the cache through AddShader. On-demand loading therefore
 * needs Initialize or LoadShaders to have run first. All state is static and shared by these
 * methods.
 */
#include "resources/ShaderCache.h"

#include <algorithm>

#include "core/base/QOVConf.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/runtime/ResetRegistry.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ShaderMap.h"

namespace qov {

namespace {

// A new runtime starts with nothing cached: cached shaders belong to the old one.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&ShaderCache::Clear);

// Changes only ASCII A to Z, whatever the locale: "UI-Fx2" becomes "ui-fx2", and bytes of other
// characters pass through unchanged.
std::string LowerInvariant(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

}  // namespace

void ShaderCache::Initialize() {
    _shaders.clear();
    _missingShaders.clear();
    if (!QOVConf::ShaderDirs) {
        return;
    }
    // A copy: loading a bundle must not see the list change under it.
    const std::vector<std::string> dirs = *QOVConf::ShaderDirs;
    for (const std::string& dir : dirs) {
        // The comparison is exact and comes before lower-casing, so a directory spelled "beauty"
        // is not skipped.
        if (dir != kSkippedDir) {
            LoadShaders(dir);
        }
    }
}

engine::Bundle* ShaderCache::OpenBundle(const std::string& lowerName) {
    const std::string url = "shaders/" + lowerName + ".bytes";
    std::shared_ptr<AssetBundleLoader> loader = AssetBundleLoader::Loader(url, LoaderMode::Sync);
    if (!loader) {
        return nullptr;
    }
    loader->Start();
    engine::Bundle* bundle = loader->IsCompleted && !loader->IsError ? loader->bundle() : nullptr;
    if (!bundle) {
        loader->Release(false);
    }
    return bundle;
}

void ShaderCache::LoadShaders(std::string_view bundleName) {
    const std::string name = LowerInvariant(bundleName);
    engine::Bundle* bundle = OpenBundle(name);
    if (!bundle) {
        return;
    }
    const std::string mapPath = "assets/hotres/shaders/" + name + "/map.prefab";
    if (bundle->Contains(mapPath)) {
        auto* map = bundle->LoadAsset<engine::ObjectTemplate>(mapPath);
        const ShaderMap* shaderMap = map ? map->GetComponent<ShaderMap>() : nullptr;
        if (!shaderMap) {
            // An index object that fails to load or lacks the component ends the work here; the
            // bundle is not loaded whole instead.
            return;
        }
        // Lists of unequal length come from a broken build: pair what pairs.
        const size_t n = std::min(shaderMap->shaderNames.size(), shaderMap->shaderPaths.size());
        for (size_t i = 0; i < n; ++i) {
            const std::string& shaderName = shaderMap->shaderNames[i];
            // Both maps are written together, so path and bundle stay matched; a name met again
            // takes the later entry. With three names and two paths, the third name is not
            // indexed.
            _shaderName2Path[shaderName] = shaderMap->shaderPaths[i];
            _shaderName2BundleName[shaderName] = name;
        }
        return;
    }
    // Assets that are not shaders drop out here, because AddShader returns null without caching
    // them.
    for (const std::string& assetName : bundle->GetAllAssetNames()) {
        AddShader(assetName, bundle);
    }
}

engine::Shader* ShaderCache::AddShader(std::string_view assetName, engine::Bundle* bundle) {
    if (!bundle) {
        return nullptr;
    }
    auto* shader = bundle->LoadAsset<engine::Shader>(assetName);
    if (!shader) {
        return nullptr;
    }
    // A shader with no declared name is cached under its object name.
    const std::string& own = shader->shaderName().empty() ? shader->name() : shader->shaderName();
    _shaders[own] = engine::AssetRef<engine::Shader>(shader);
    return shader;
}

engine::Shader* ShaderCache::LoadShader(std::string_view shaderName) {
    auto cached = _shaders.find(shaderName);
    if (cached != _shaders.end()) {
        if (engine::Shader* s = cached->second.Get()) {
            return s;
        }
        // The dead entry must go, since emplace below would not replace an existing key.
        _shaders.erase(cached);  // unloaded explicitly since
    }
    if (engine::Shader* known = engine::Shader::Find(shaderName)) {
        _shaders.emplace(std::string(shaderName), engine::AssetRef<engine::Shader>(known));
        return known;
    }
    auto path = _shaderName2Path.find(shaderName);
    auto bundleName = _shaderName2BundleName.find(shaderName);
    // Failures are checked only after the engine lookup, so a shader the engine learns of later is
    // still found.
    if (path == _shaderName2Path.end() || bundleName == _shaderName2BundleName.end() ||
        _missingShaders.find(shaderName) != _missingShaders.end()) {
        return nullptr;
    }
    // Copies: AddShader writes the cache, and opening a bundle may run other code.
    const std::string assetPath = path->second;
    const std::string lower = LowerInvariant(bundleName->second);
    engine::Shader* shader = nullptr;
    if (engine::Bundle* bundle = OpenBundle(lower)) {
        shader = AddShader(assetPath, bundle);
    }
    if (!shader) {
        // Only indexed names get this far; an unknown name is not recorded and can still load once
        // a later LoadShaders indexes it.
        _missingShaders.emplace(shaderName);
    }
    return shader;
}

void ShaderCache::Clear() {
    _shaders.clear();
    _shaderName2Path.clear();
    _shaderName2BundleName.clear();
    _missingShaders.clear();
}

}  // namespace qov
