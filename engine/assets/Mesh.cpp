/*
 * Converts mesh data to and from a little-endian byte payload and installs it in a Mesh. The
 * payload holds the vertex count, the index count, a flag byte, the vertices, the optional
 * normals, uv and colors, and last the indices; Encode and Decode must keep the same order. Decode
 * checks the counts against the payload size, and SetData checks the arrays against each other,
 * whatever their source, before it computes the bounds.
 */
#include "engine/assets/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutF(std::vector<uint8_t>& out, float f) {
    uint32_t bits = 0;
    // memcpy takes over the bit pattern without the aliasing violation a pointer cast would cause.
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Advances the caller's pointer, which GetU32 does not. It checks no bounds: Decode has matched
// the whole size before the first call.
float GetF(const uint8_t*& p) {
    const uint32_t bits = GetU32(p);
    p += 4;
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

std::vector<uint8_t> MeshData::Encode() const {
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(vertices.size()));
    PutU32(out, static_cast<uint32_t>(triangles.size()));
    // 1 marks normals, 2 uv and 4 colors, so normals with colors give 5. Only the vertex count is
    // written, so each array present must have one element per vertex to be readable again.
    out.push_back(static_cast<uint8_t>((normals.empty() ? 0 : 1) | (uv.empty() ? 0 : 2) |
                                       (colors.empty() ? 0 : 4)));
    for (const auto& v : vertices) {
        PutF(out, v.x);
        PutF(out, v.y);
        PutF(out, v.z);
    }
    for (const auto& n : normals) {
        PutF(out, n.x);
        PutF(out, n.y);
        PutF(out, n.z);
    }
    for (const auto& t : uv) {
        PutF(out, t.x);
        PutF(out, t.y);
    }
    for (const auto& c : colors) {
        PutF(out, c.r);
        PutF(out, c.g);
        PutF(out, c.b);
        PutF(out, c.a);
    }
    for (uint32_t i : triangles) {
        PutU32(out, i);
    }
    return out;
}

bool MeshData::Decode(const uint8_t* data, size_t size, MeshData& out, std::string& error) {
    if (size < 9) {
        error = "the mesh payload is cut off";
        return false;
    }
    // Held in 64 bits so the size formula below cannot overflow: the counts are 32-bit and a
    // vertex takes at most 48 bytes.
    const uint64_t nv = GetU32(data);
    const uint64_t ni = GetU32(data + 4);
    const uint8_t flags = data[8];
    if (flags > 7) {
        error = "the mesh payload has unknown flags";
        return false;
    }
    const uint64_t perVertex =
        12 + ((flags & 1) ? 12 : 0) + ((flags & 2) ? 8 : 0) + ((flags & 4) ? 16 : 0);
    // The exact match covers each resize and read that follows. Three vertices with uv and three
    // indices need 3 * 20 + 3 * 4 = 72 bytes, so the payload must be 81 bytes long.
    if (nv * perVertex + ni * 4 != size - 9 || ni % 3 != 0) {
        error = "the mesh payload's counts do not match its size";
        return false;
    }
    const uint8_t* p = data + 9;
    // Failures before this point leave out as it was; from here on its old content is gone.
    out = MeshData();
    out.vertices.resize(nv);
    for (auto& v : out.vertices) {
        v.x = GetF(p);
        v.y = GetF(p);
        v.z = GetF(p);
    }
    if (flags & 1) {
        out.normals.resize(nv);
        for (auto& n : out.normals) {
            n.x = GetF(p);
            n.y = GetF(p);
            n.z = GetF(p);
        }
    }
    if (flags & 2) {
        out.uv.resize(nv);
        for (auto& t : out.uv) {
            t.x = GetF(p);
            t.y = GetF(p);
        }
    }
    if (flags & 4) {
        out.colors.resize(nv);
        for (auto& c : out.colors) {
            c.r = GetF(p);
            c.g = GetF(p);
            c.b = GetF(p);
            c.a = GetF(p);
        }
    }
    out.triangles.resize(ni);
    for (auto& i : out.triangles) {
        i = GetU32(p);
        p += 4;
        // With no vertices even index 0 fails. Clearing out keeps a partly read mesh from reaching
        // the caller.
        if (i >= nv) {
            error = "a mesh index is out of range";
            out = MeshData();
            return false;
        }
    }
    return true;
}

// The checks all run before data_ is replaced, so rejected data leaves the previous mesh and its
// bounds in place.
bool Mesh::SetData(MeshData data) {
    const size_t n = data.vertices.size();
    const bool sizesOk = (data.normals.empty() || data.normals.size() == n) &&
                         (data.uv.empty() || data.uv.size() == n) &&
                         (data.colors.empty() || data.colors.size() == n) &&
                         data.triangles.size() % 3 == 0;
    if (!sizesOk || std::any_of(data.triangles.begin(), data.triangles.end(),
                                [n](uint32_t i) { return i >= n; })) {
        return false;
    }
    data_ = std::move(data);
    min_ = max_ = Vector3();
    if (!data_.vertices.empty()) {
        // Starts from a real vertex, since starting from zero would stretch the box to the origin:
        // x values from 5 to 8 would get a minimum of 0. A mesh without vertices keeps both
        // corners at the default Vector3.
        min_ = max_ = data_.vertices[0];
        for (const auto& v : data_.vertices) {
            min_ = Vector3(std::min(min_.x, v.x), std::min(min_.y, v.y), std::min(min_.z, v.z));
            max_ = Vector3(std::max(max_.x, v.x), std::max(max_.y, v.y), std::max(max_.z, v.z));
        }
    }
    return true;
}

int64_t Mesh::memorySize() const {
    // Counts the elements in use, not the vectors' spare capacity.
    return static_cast<int64_t>(
        data_.vertices.size() * sizeof(Vector3) + data_.normals.size() * sizeof(Vector3) +
        data_.uv.size() * sizeof(Vector2) + data_.colors.size() * sizeof(Color) +
        data_.triangles.size() * sizeof(uint32_t));
}

}  // namespace engine
