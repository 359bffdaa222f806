#include "resources/WebTexture.h"

#include <string>

#include "core/base/FileUtils.h"
#include "core/base/QOVLog.h"
#include "engine/object/Object.h"

namespace qov {

engine::Texture2D* WebTexture::Decode(std::string_view path, std::string_view name, int format) {
    const auto texFormat = static_cast<engine::TextureFormat>(format);
    if (engine::BytesPerPixel(texFormat) == 0) {
        QOVLog::Warning("WebManager", "{0}: texture format {1} is not supported", path, format);
        return nullptr;
    }
    const std::optional<Bytes> bytes = FileUtils::ReadFileBytesInData(path);
    if (!bytes || bytes->empty()) {
        return nullptr;
    }
    auto* tex = engine::NewObject<engine::Texture2D>(1, 1, texFormat, false);
    if (!tex) {
        return nullptr;
    }
    tex->SetName(std::string(name));
    // Reads the size from the header first: an image beyond the device's maximum texture
    // size is refused before any pixel is decoded (the engine logs why).
    if (!tex->LoadImage(bytes->data(), bytes->size())) {
        engine::Object::DestroyImmediate(tex);
        return nullptr;
    }
    return tex;
}

WebTexture* WebTexture::LoadImage(std::string_view path, std::string_view textureName, int format) {
    auto it = _webTextures.find(textureName);
    if (it != _webTextures.end()) {
        if (it->second->mTexture) {
            return it->second.get();
        }
        _webTextures.erase(it);  // destroyed behind the cache's back: load the file again
    }
    engine::Texture2D* tex = Decode(path, textureName, format);
    if (!tex) {
        return nullptr;
    }
    auto entry = std::make_unique<WebTexture>();
    entry->mTexture = engine::AssetRef<engine::Texture2D>(tex);
    WebTexture* out = entry.get();
    _webTextures.emplace(std::string(textureName), std::move(entry));
    return out;
}

void WebTexture::Clear() {
    // Moved out first: destroying may run code that loads again.
    auto dropped = std::move(_webTextures);
    _webTextures.clear();
    for (auto& [name, entry] : dropped) {
        engine::Object::Destroy(entry->mTexture.Get());
    }
}

}  // namespace qov
