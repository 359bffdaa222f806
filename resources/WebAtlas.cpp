/*
 * Turns an image file into a one-sprite atlas and caches it by sprite name. LoadImage reuses a
 * live entry, or decodes the file through WebTexture, puts the texture on a new material and
 * records its full size as the sprite. The map owns the entries, so a returned pointer lasts until
 * a reload of that name or Clear drops it.
 */
#include "resources/WebAtlas.h"

#include <string>

#include "engine/object/Object.h"
#include "resources/ShaderCache.h"
#include "resources/WebTexture.h"

namespace qov {

WebAtlas* WebAtlas::LoadImage(std::string_view path, std::string_view spriteName, int format) {
    auto it = _webAtlases.find(spriteName);
    if (it != _webAtlases.end()) {
        // Both halves must be alive. If one is gone, the survivor is destroyed too, before erase
        // frees the entry that holds it.
        if (it->second->mTexture && it->second->mMaterial) {
            return it->second.get();
        }
        // Destroyed behind the cache's back: load the file again.
        engine::Object::Destroy(it->second->mMaterial.Get());
        engine::Object::Destroy(it->second->mTexture.Get());
        _webAtlases.erase(it);
    }
    engine::Texture2D* tex = WebTexture::Decode(path, spriteName, format);
    if (!tex) {
        return nullptr;
    }
    auto* material = engine::NewObject<engine::Material>(ShaderCache::LoadShader(kShaderName));
    // No entry holds the texture yet, so it has to be destroyed here.
    if (!material) {
        engine::Object::DestroyImmediate(tex);
        return nullptr;
    }
    material->SetName(std::string(spriteName));
    material->SetMainTexture(tex);

    auto entry = std::make_unique<WebAtlas>();
    entry->mTexture = engine::AssetRef<engine::Texture2D>(tex);
    entry->mMaterial = engine::AssetRef<engine::Material>(material);
    entry->mSpriteData.name = std::string(spriteName);
    entry->mSpriteData.width = tex->width();
    entry->mSpriteData.height = tex->height();
    WebAtlas* out = entry.get();
    _webAtlases.emplace(std::string(spriteName), std::move(entry));
    return out;
}

void WebAtlas::Clear() {
    // Moved out first: destroying may run code that loads again.
    auto dropped = std::move(_webAtlases);
    _webAtlases.clear();
    for (auto& [name, entry] : dropped) {
        engine::Object::Destroy(entry->mMaterial.Get());
        engine::Object::Destroy(entry->mTexture.Get());
    }
}

}  // namespace qov
