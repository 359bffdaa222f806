#include "core/app/CoreServices.h"

#include "ui/FontsManager.h"

namespace qov {

CoreServices CoreServices::Real() {
    CoreServices s;
    // The loaders and the resource facade land later; until then there is no manifest to
    // read and no asset to load.
    s.ReloadManifest = [] {};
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
