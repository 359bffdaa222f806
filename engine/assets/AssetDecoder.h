#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleFormat.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/TemplateReader.h"
#include "engine/assets/Texture2D.h"

namespace engine {

// How a bundle entry's payload is stored, from its type name.
enum class AssetKind {
    Unknown,
    Text,
    Texture,
    Sprite,
    Audio,
    Mesh,
    Material,
    Shader,
    Template,
    Scene,
    Data,
    Manifest
};

struct DecodeLimits {
    int maxTextureSize = 8192;
};

// A payload decoded off the main thread.
struct DecodedAsset {
    bool ok = false;
    std::string error;
    std::string bytes;
    DecodedImage image;
    DecodedAudio audio;
    MeshData mesh;
    bundle_format::SpritePayload sprite;
    std::shared_ptr<nlohmann::json> json;
    int64_t size = 0;  // bytes held, for the reserved-memory counter
};

// The two halves of loading one asset: Decode (any thread, no engine objects) and Make
// (main thread, makes the object).
class AssetDecoder {
public:
    // Null for a type name that is not registered; Unknown for a registered non-asset type.
    static AssetKind KindOf(const TypeInfo* type);

    static void Decode(AssetKind kind, std::vector<uint8_t>&& raw, const DecodeLimits& limits,
                       DecodedAsset& out);

    // `parent` is a sprite's texture. `assets` resolves asset references of templates,
    // scenes, materials and data assets. Null with `error` set on failure.
    static Object* Make(AssetKind kind, const TypeInfo& type, DecodedAsset&& decoded,
                        const std::string& name, Object* parent,
                        const TemplateReader::AssetResolver& assets, std::string& error);

    // The same-bundle asset names a decoded JSON payload refers to ({"asset": name,
    // "bundle": ""}), so a background load can decode them too.
    static void CollectLocalRefs(const nlohmann::json& in, std::vector<std::string>& names);
    static void SetDataMemory(DataAsset& asset, int64_t bytes);
};

}  // namespace engine
