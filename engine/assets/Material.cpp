/*
 * Resolves what a material reports, taking its own values first and the shader's second. A getter
 * looks only in the map of its own kind, then at the shader's default for that kind, then returns
 * a fixed fallback; textures skip the shader step. The shader handle is resolved on each call, and
 * a null result goes straight to the fallback.
 */
#include "engine/assets/Material.h"

namespace engine {

// Starts with a fresh Asset base and carries over only the name from the other one. A new field
// must be added to this list, or copies lose it.
Material::Material(const Material& other)
    : Asset(),
      shader_(other.shader_),
      renderQueue_(other.renderQueue_),
      keywords_(other.keywords_),
      floats_(other.floats_),
      colors_(other.colors_),
      vectors_(other.vectors_),
      textures_(other.textures_) {
    SetName(other.name());
}

int Material::renderQueue() const {
    // 0 counts as an explicit queue; only negative values defer to the shader.
    if (renderQueue_ >= 0) {
        return renderQueue_;
    }
    const Shader* s = shader_.Get();
    return s ? s->renderQueue : 2000;
}

void Material::EnableKeyword(std::string_view keyword) {
    keywords_.emplace(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
    // The set's transparent comparator lets find take the string_view without building a string.
    auto it = keywords_.find(keyword);
    if (it != keywords_.end()) {
        keywords_.erase(it);
    }
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return keywords_.find(keyword) != keywords_.end();
}

std::vector<std::string> Material::shaderKeywords() const {
    return {keywords_.begin(), keywords_.end()};
}

bool Material::HasProperty(int id) const {
    // A texture entry counts even when its handle yields null, so true does not promise a non-null
    // GetTexture.
    if (floats_.count(id) || colors_.count(id) || vectors_.count(id) || textures_.count(id)) {
        return true;
    }
    const Shader* s = shader_.Get();
    return s && (s->floatDefaults.count(id) || s->colorDefaults.count(id) ||
                 s->vectorDefaults.count(id));
}

float Material::GetFloat(int id) const {
    if (auto it = floats_.find(id); it != floats_.end()) {
        return it->second;
    }
    if (const Shader* s = shader_.Get()) {
        if (auto it = s->floatDefaults.find(id); it != s->floatDefaults.end()) {
            return it->second;
        }
    }
    return 0.0f;
}

Color Material::GetColor(int id) const {
    if (auto it = colors_.find(id); it != colors_.end()) {
        return it->second;
    }
    if (const Shader* s = shader_.Get()) {
        if (auto it = s->colorDefaults.find(id); it != s->colorDefaults.end()) {
            return it->second;
        }
    }
    // Opaque white, unlike the zero a missing float gives.
    return Color{1, 1, 1, 1};
}

Vector4 Material::GetVector(int id) const {
    if (auto it = vectors_.find(id); it != vectors_.end()) {
        return it->second;
    }
    if (const Shader* s = shader_.Get()) {
        if (auto it = s->vectorDefaults.find(id); it != s->vectorDefaults.end()) {
            return it->second;
        }
    }
    return Vector4();
}

Texture* Material::GetTexture(int id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second.Get();
}

int64_t Material::memorySize() const {
    return static_cast<int64_t>(sizeof(Material) + floats_.size() * 40 + colors_.size() * 56 +
                                vectors_.size() * 56 + textures_.size() * 56 +
                                keywords_.size() * 48);
}

void Material::ForEachDependency(const std::function<void(Object*)>& fn) const {
    if (Shader* s = shader_.Get()) {
        fn(s);
    }
    // A texture assigned to two properties is passed to fn twice.
    for (const auto& [id, t] : textures_) {
        if (Texture* tex = t.Get()) {
            fn(tex);
        }
    }
}

}  // namespace engine
