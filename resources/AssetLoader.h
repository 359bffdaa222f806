#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resources/AbstractLoader.h"

namespace qov {

// One asset, by resource path and type, from its bundle. Texture kinds load as the texture
// base type: whatever kind the path holds.
class AssetLoader : public AbstractLoader {
public:
    AssetLoader() = default;

    static std::shared_ptr<AssetLoader> Loader(std::string_view url, const engine::TypeInfo& type,
                                               qov::LoaderMode mode);
    template <class T>
    static std::shared_ptr<AssetLoader> Loader(std::string_view url, qov::LoaderMode mode) {
        return Loader(url, T::StaticType(), mode);
    }
    // The immediate load: the finished loader, whose reference the caller now holds, or null
    // with the reference given back.
    static std::shared_ptr<AssetLoader> LoadAsset(std::string_view url,
                                                  const engine::TypeInfo& type);

    // Kinds whose assets are unloaded from memory at once when their loader is disposed
    // (each with its derived kinds); the rest wait for the engine's unloading of
    // unreferenced assets. Kinds defined elsewhere (animation, stored scene lighting) are
    // added where they are defined.
    static const std::vector<const engine::TypeInfo*>& UnloadableTypes();
    static void AddUnloadableType(const engine::TypeInfo& type);
    static bool IsUnloadable(const engine::TypeInfo& type);

    void Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) override;
    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
    const char* ClassName() const override { return "AssetLoader"; }

private:
    static std::vector<const engine::TypeInfo*>& Unloadable();
};

}  // namespace qov
