#include "resources/WebManager.h"

#include "engine/object/SceneObject.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITexture.h"
#include "resources/WebAtlas.h"
#include "resources/WebTexture.h"

namespace qov {

namespace {
// The cached images belong to the runtime that made them.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&WebManager::Reset);
}  // namespace

void WebManager::SetUISpriteWithFormat(std::string_view filePath, engine::UISprite* uiSprite,
                                       std::string_view spriteName, int format) {
    if (filePath.empty() || spriteName.empty() || !uiSprite || uiSprite->IsDestroyPending()) {
        return;
    }
    engine::SceneObject* so = uiSprite->sceneObject();
    if (!so) {
        return;
    }
    WebAtlas* web = WebAtlas::LoadImage(filePath, spriteName, format);
    if (!web) {
        return;
    }
    // Removed at once: a destroy at the end of the frame would leave two atlases on the
    // object until then, and lookups would find the old one first.
    if (auto* old = so->GetComponent<engine::UIAtlas>()) {
        engine::Object::DestroyImmediate(old);
    }
    auto* atlas = so->AddComponent<engine::UIAtlas>();
    if (!atlas) {
        return;
    }
    atlas->material = engine::Handle<engine::Material>(web->mMaterial.Get());
    atlas->sprites.assign(1, web->mSpriteData);
    atlas->MarkAsChanged();
    uiSprite->SetAtlas(atlas);
    uiSprite->SetSpriteName(spriteName);
}

void WebManager::SetUITextureWithFormat(std::string_view filePath, engine::UITexture* uiTexture,
                                        std::string_view textureName, int format) {
    if (filePath.empty() || textureName.empty() || !uiTexture || uiTexture->IsDestroyPending()) {
        return;
    }
    if (WebTexture* web = WebTexture::LoadImage(filePath, textureName, format)) {
        if (engine::Texture2D* tex = web->mTexture.Get()) {
            uiTexture->SetMainTexture(tex);
        }
    }
}

void WebManager::Reset() {
    WebAtlas::Clear();
    WebTexture::Clear();
}

}  // namespace qov
