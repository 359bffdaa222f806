#include "core/app/CoreServices.h"

#include "resources/AssetBundleLoader.h"
#include "ui/FontsManager.h"

namespace qov {

CoreServices CoreServices::Real() {
    CoreServices s;
    s.ReloadManifest = [] { AssetBundleLoader::ReloadManifest(); };
    // The resource facade lands later; until then there is no asset to load.
    s.LoadAsset = [](const std::string&, const engine::TypeInfo&) -> engine::Object* {
        return nullptr;
    };
    s.SetupFontNames = [](const std::string& lang) {
        FontsManager::Instance()->SetupFontNames(lang);
    };
    // The main UI font lands with the UI toolkit's fonts.
    s.RequestFontCharacters = [](std::string_view) {};
    return s;
}

}  // namespace qov
