#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {
class Object;
class TypeInfo;
}  // namespace engine

namespace qov {

// The calls the core's run step makes into subsystems, reached through one table so that
// tests can put fakes in their place. The entries of subsystems still to come do nothing.
struct CoreServices {
    // The bundle manifest read again (the bundle loader's ReloadManifest).
    std::function<void()> ReloadManifest;
    // The resource facade's immediate load of one asset; null when it is missing.
    std::function<engine::Object*(const std::string& path, const engine::TypeInfo& type)> LoadAsset;
    // The fonts of the game language, then a text put into the main UI font's glyph atlas.
    std::function<void(const std::string& lang)> SetupFontNames;
    std::function<void(std::string_view text)> RequestFontCharacters;

    // The table wired to the real services.
    static CoreServices Real();
};

}  // namespace qov
