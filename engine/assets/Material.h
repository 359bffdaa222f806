/*
 * Stores property values under integer ids. The calls that take a name translate it with
 * Shader::PropertyToID and forward to the id version, so code that runs often can keep the id and
 * skip the lookup. Setters write only to this material's maps and not to the shader, so materials
 * that share a shader keep separate values.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/object/Color.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector4.h"

namespace engine {

// A shader with named property values, a render queue and enabled keywords. Copy one with
// NewObject<Material>(*source). Properties are set and read by name or by
// Shader::PropertyToID; a property never set reads as the shader's default.
class Material : public Asset {
    ENGINE_CREATABLE_TYPE(Material, Asset, "Engine.Material")

public:
    Material() = default;
    explicit Material(Shader* shader) : shader_(shader) {}
    Material(const Material& other);

    Shader* shader() const { return shader_.Get(); }
    // Property values, keywords and an explicit queue survive the change, so a value set under the
    // old shader still overrides the new shader's default for the same id.
    void SetShader(Shader* shader) { shader_ = Handle<Shader>(shader); }
    // -1 means the shader's queue.
    int renderQueue() const;
    // A negative value gives the choice back to the shader.
    void SetRenderQueue(int queue) { renderQueue_ = queue; }
    // The stored value without the fallback, which lets a caller tell an explicit queue from the
    // shader's.
    int rawRenderQueue() const { return renderQueue_; }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    std::vector<std::string> shaderKeywords() const;

    bool HasProperty(std::string_view name) const {
        return HasProperty(Shader::PropertyToID(name));
    }
    bool HasProperty(int id) const;
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    // Setting a value equal to the shader's default still creates an entry, and that entry then
    // hides whatever default a later shader brings.
    void SetFloat(int id, float v) { floats_[id] = v; }
    float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
    float GetFloat(int id) const;
    // Integers share the float map, so GetFloat sees a value set here. GetInt drops the fraction:
    // a stored 2.7 reads as 2.
    void SetInt(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }
    int GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }
    void SetColor(std::string_view name, const Color& c) {
        SetColor(Shader::PropertyToID(name), c);
    }
    void SetColor(int id, const Color& c) { colors_[id] = c; }
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    Color GetColor(int id) const;
    void SetVector(std::string_view name, const Vector4& v) {
        SetVector(Shader::PropertyToID(name), v);
    }
    void SetVector(int id, const Vector4& v) { vectors_[id] = v; }
    Vector4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
    Vector4 GetVector(int id) const;
    void SetTexture(std::string_view name, Texture* t) {
        SetTexture(Shader::PropertyToID(name), t);
    }
    // A null texture still creates an entry, so HasProperty returns true afterwards.
    void SetTexture(int id, Texture* t) { textures_[id] = Handle<Texture>(t); }
    Texture* GetTexture(std::string_view name) const {
        return GetTexture(Shader::PropertyToID(name));
    }
    Texture* GetTexture(int id) const;
    // "_MainTex" and "_Color" (their ids looked up once: drawing asks for them often).
    static int MainTexId() {
        // Fetched on the first call and shared by every material, which relies on a name keeping
        // its id while the program runs.
        static const int id = Shader::PropertyToID("_MainTex");
        return id;
    }
    static int ColorId() {
        static const int id = Shader::PropertyToID("_Color");
        return id;
    }
    Texture* mainTexture() const { return GetTexture(MainTexId()); }
    void SetMainTexture(Texture* t) { SetTexture(MainTexId(), t); }
    Color color() const { return GetColor(ColorId()); }
    void SetColorValue(const Color& c) { SetColor(ColorId(), c); }

    int64_t memorySize() const override;
    // Passes the shader first and then the textures, leaving out handles that yield null.
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

private:
    Handle<Shader> shader_;
    int renderQueue_ = -1;
    // Sorted, which fixes the order of shaderKeywords; enabling a keyword twice stores it once.
    std::set<std::string, std::less<>> keywords_;
    // One map per kind: a float and a color set under the same id exist side by side, and neither
    // replaces the other.
    std::map<int, float> floats_;
    std::map<int, Color> colors_;
    std::map<int, Vector4> vectors_;
    std::map<int, Handle<Texture>> textures_;
};

}  // namespace engine
