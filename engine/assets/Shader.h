#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/assets/Asset.h"
#include "engine/object/Color.h"
#include "engine/object/Vector4.h"

namespace engine {

// A shader, found by name. It carries its default render queue, the keywords it knows and
// the default values of its properties; drawing itself belongs to the renderer.
class Shader : public Asset {
    ENGINE_CREATABLE_TYPE(Shader, Asset, "Engine.Shader")

public:
    Shader() = default;
    ~Shader() override;

    // A live shader of that name (built-in or loaded), else a built-in resource shader of
    // that name; null when none.
    static Shader* Find(std::string_view name);
    // A process-wide id per property name, so hot paths compare ints.
    static int PropertyToID(std::string_view name);
    static const std::string& PropertyName(int id);

    const std::string& shaderName() const { return shaderName_; }
    void SetShaderName(std::string name);
    int renderQueue = 2000;
    std::set<std::string> keywords;
    std::map<int, float> floatDefaults;
    std::map<int, Color> colorDefaults;
    std::map<int, Vector4> vectorDefaults;

    int64_t memorySize() const override;

protected:
    void DestroyNow() override;

private:
    std::string shaderName_;
};

}  // namespace engine
