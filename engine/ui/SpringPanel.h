#pragma once

#include <functional>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Vector3.h"

namespace engine {

// Springs a panel's object to a local position, moving its clip offset the other way so
// the content slides under a fixed clip region (as dragging a scroll view does). Disables
// itself when it arrives, then calls onFinished.
class SpringPanel : public Behaviour {
    ENGINE_CREATABLE_TYPE(SpringPanel, Behaviour, "Engine.SpringPanel")

public:
    Vector3 target;
    float strength = 10.0f;
    std::function<void()> onFinished;

    // Starts (or redirects) the spring of the panel on `so`.
    static SpringPanel* Begin(SceneObject* so, const Vector3& pos, float strength);
    // Stops the spring of `so`, where it is.
    static void Stop(SceneObject* so);

    static void DeclareFields(Fields<SpringPanel>& f) {
        f.Field("target", &SpringPanel::target);
        f.Field("strength", &SpringPanel::strength);
    }

protected:
    void OnFrame() override;
};

}  // namespace engine
