#pragma once

#include <string>
#include <string_view>

#include "engine/assets/Mesh.h"

namespace qov::bundler {

// Wavefront OBJ text to a mesh: "v", "vt", "vn" and "f" lines (1-based or negative
// indices, "a", "a/b", "a/b/c", "a//c"); polygons become triangle fans. Other lines are
// ignored. False with "line N: ..." in `error`.
class ObjImporter {
public:
    static bool Import(std::string_view text, engine::MeshData& out, std::string& error);
};

}  // namespace qov::bundler
