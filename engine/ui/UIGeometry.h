#pragma once

#include <vector>

#include "engine/object/Color.h"
#include "engine/object/Matrix4x4.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

// The geometry of one widget: quads (four vertices each, in the widget's local space) with
// their UVs and colours, and the same vertices moved into the panel's space, which is what
// draw calls are filled from. Storage comes from and goes back to CachedGeometries.
class UIGeometry {
public:
    UIGeometry() = default;
    ~UIGeometry();
    UIGeometry(const UIGeometry&) = delete;
    UIGeometry& operator=(const UIGeometry&) = delete;

    std::vector<Vector3> verts;
    std::vector<Vector2> uvs;
    std::vector<Color32> cols;
    std::vector<Vector3> rtpVerts;  // verts in the panel's space

    // Empties the lists and makes room for `expectedVerts` (taken from the pools).
    void Begin(size_t expectedVerts);
    void Clear();
    bool hasVertices() const { return !verts.empty(); }
    bool hasTransformed() const { return !rtpVerts.empty() && rtpVerts.size() == verts.size(); }
    // Moves the vertices into the panel's space.
    void ApplyTransform(const Matrix4x4& widgetToPanel);
    // Appends the transformed geometry.
    void WriteToBuffers(std::vector<Vector3>& v, std::vector<Vector2>& u,
                        std::vector<Color32>& c) const;
    // Gives the storage back to the pools.
    void Release();

    // Appends one quad: corners bottom-left, top-left, top-right, bottom-right.
    void AddQuad(const Vector3& bl, const Vector3& tr, const Vector2& uvMin, const Vector2& uvMax,
                 const Color32& c) {
        verts.push_back(bl);
        verts.push_back({bl.x, tr.y, bl.z});
        verts.push_back(tr);
        verts.push_back({tr.x, bl.y, bl.z});
        uvs.push_back(uvMin);
        uvs.push_back({uvMin.x, uvMax.y});
        uvs.push_back(uvMax);
        uvs.push_back({uvMax.x, uvMin.y});
        for (int i = 0; i < 4; ++i) {
            cols.push_back(c);
        }
    }
};

}  // namespace engine
