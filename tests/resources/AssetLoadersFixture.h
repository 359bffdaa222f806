#pragma once

#include <memory>
#include <string>

#include "engine/assets/Bundle.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "tests/resources/BundleFixture.h"

namespace qov::test {

// Bundles and assets of the content fixture that the loader tests ask for.
namespace fixture_assets {
inline constexpr const char* kAtlas = "ui/atlas.bytes";
inline constexpr const char* kTables = "asset_dependencies.bytes";
inline constexpr const char* kMaterialBundle = "materials/common/sprite.mat.bytes";
inline constexpr const char* kTexture = "UI/Atlas/Common.png";
inline constexpr const char* kTextureKey = "UI/Atlas/Common.png_Engine.Texture";
inline constexpr const char* kMaterial = "Materials/Common/Sprite.mat";
}  // namespace fixture_assets

// The content fixture, with lookups of the cached bundle loaders.
class AssetLoadersFixture : public BundleFixture {
protected:
    static std::shared_ptr<AssetBundleLoader> Cached(const std::string& bundle) {
        return AbstractLoader::GetCacheLoader<AssetBundleLoader>(bundle,
                                                                 engine::Bundle::StaticType());
    }
    static int BundleCount(const std::string& bundle) { return Count(bundle + "_Engine.Bundle"); }
};

}  // namespace qov::test
