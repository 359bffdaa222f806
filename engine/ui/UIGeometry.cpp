/*
 * Recycles the list storage of a widget's quads through shared pools: Begin takes it,
 * ApplyTransform makes the panel-space copies, WriteToBuffers appends those to the caller's lists,
 * and Release, which destruction also runs, gives it back.
 */
#include "engine/ui/UIGeometry.h"

#include "engine/ui/CachedGeometries.h"

namespace engine {

UIGeometry::~UIGeometry() {
    Release();
}

void UIGeometry::Begin(size_t expectedVerts) {
    CachedGeometries::verts().Take(verts, expectedVerts);
    CachedGeometries::uvs().Take(uvs, expectedVerts);
    CachedGeometries::cols().Take(cols, expectedVerts);
    rtpVerts.clear();
}

void UIGeometry::Clear() {
    verts.clear();
    uvs.clear();
    cols.clear();
    rtpVerts.clear();
}

void UIGeometry::ApplyTransform(const Matrix4x4& widgetToPanel) {
    // Storage that is already large enough is reused, so a widget that only moves takes nothing
    // from the pool.
    if (rtpVerts.capacity() < verts.size()) {
        CachedGeometries::verts().Take(rtpVerts, verts.size());
    }
    rtpVerts.clear();
    for (const Vector3& v : verts) {
        rtpVerts.push_back(widgetToPanel.MultiplyPoint(v));
    }
}

void UIGeometry::WriteToBuffers(std::vector<Vector3>& v, std::vector<Vector2>& u,
                                std::vector<Color32>& c) const {
    // ApplyTransform must have run since Begin, which empties rtpVerts; until then nothing is
    // appended.
    if (!hasTransformed()) {
        return;
    }
    v.insert(v.end(), rtpVerts.begin(), rtpVerts.end());
    u.insert(u.end(), uvs.begin(), uvs.end());
    c.insert(c.end(), cols.begin(), cols.end());
}

void UIGeometry::Release() {
    CachedGeometries::verts().Give(verts);
    CachedGeometries::uvs().Give(uvs);
    CachedGeometries::cols().Give(cols);
    CachedGeometries::verts().Give(rtpVerts);
}

}  // namespace engine
