#pragma once

#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Shader.h"

namespace engine {

// Shader variants (a shader and its keywords) to prepare ahead of first use.
class ShaderVariantCollection : public Asset {
    ENGINE_CREATABLE_TYPE(ShaderVariantCollection, Asset, "Engine.ShaderVariantCollection")

public:
    struct Variant {
        Handle<Shader> shader;
        std::vector<std::string> keywords;
    };

    std::vector<Variant> variants;
    bool isWarmedUp = false;

    int variantCount() const { return static_cast<int>(variants.size()); }
    // Marks the variants prepared; drawing compiles nothing here.
    void WarmUp() { isWarmedUp = true; }
};

}  // namespace engine
