#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/object/Color.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

struct MeshData {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;  // empty or one per vertex
    std::vector<Vector2> uv;       // empty or one per vertex
    std::vector<Color> colors;     // empty or one per vertex
    std::vector<uint32_t> triangles;

    // Stored layout: u32 vertex count, u32 index count, u8 flags (1 normals, 2 uv,
    // 4 colours), then positions, normals, uvs, colours as little-endian floats and the
    // indices as u32.
    std::vector<uint8_t> Encode() const;
    // Checks every count against the bytes and every index against the vertices.
    static bool Decode(const uint8_t* data, size_t size, MeshData& out, std::string& error);
};

// Triangles with per-vertex positions and optional normals, uvs and colours.
class Mesh : public Asset {
    ENGINE_CREATABLE_TYPE(Mesh, Asset, "Engine.Mesh")

public:
    const MeshData& data() const { return data_; }
    int vertexCount() const { return static_cast<int>(data_.vertices.size()); }
    // False (nothing changed) when a per-vertex array has another length or an index is out
    // of range.
    bool SetData(MeshData data);
    // Minimum and maximum corners; zero for an empty mesh.
    Vector3 boundsMin() const { return min_; }
    Vector3 boundsMax() const { return max_; }
    int64_t memorySize() const override;

private:
    MeshData data_;
    Vector3 min_;
    Vector3 max_;
};

}  // namespace engine
