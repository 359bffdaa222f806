#pragma once

#include <array>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector3.h"

namespace engine {

// A camera. UI cameras are orthographic: the view is 2 x orthographicSize world units high
// and as wide as the screen's aspect, centred on the camera's position (its scale does not
// count). Screen points are pixels with (0, 0) at the bottom left.
class Camera : public Behaviour {
    ENGINE_CREATABLE_TYPE(Camera, Behaviour, "Engine.Camera")

public:
    float depth = 0.0f;
    float orthographicSize = 1.0f;
    // Layers drawn (bit per layer); all by default.
    int cullingMask = -1;

    bool RendersLayer(int layer) const {
        return layer >= 0 && layer < 32 && (cullingMask & (1 << layer)) != 0;
    }
    // World corners of the view at the camera's depth: bottom-left, top-left, top-right,
    // bottom-right.
    std::array<Vector3, 4> worldCorners() const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;

    // Enabled cameras on active objects, in order of enabling.
    static const std::vector<Camera*>& allCameras();

    static void DeclareFields(Fields<Camera>& f) {
        f.Field("depth", &Camera::depth);
        f.Field("orthographicSize", &Camera::orthographicSize);
        f.Field("cullingMask", &Camera::cullingMask);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
