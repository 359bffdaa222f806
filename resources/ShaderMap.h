#pragma once

#include <string>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace qov {

// The index object of a shader bundle: shader names and, at the same positions, the asset
// paths inside the bundle. The bundle build fills both lists.
class ShaderMap : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(ShaderMap, engine::Behaviour, "ShaderMap")

public:
    std::vector<std::string> shaderNames;
    std::vector<std::string> shaderPaths;

    // The lists are written when the bundle is built; nothing to do at run time.
    void SetupShaderNamesAndPaths() {}

    static void DeclareFields(engine::Fields<ShaderMap>& f) {
        f.Field("shaderNames", &ShaderMap::shaderNames);
        f.Field("shaderPaths", &ShaderMap::shaderPaths);
    }
};

}  // namespace qov
