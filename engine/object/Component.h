#pragma once

#include "engine/object/Object.h"

namespace engine {

class SceneObject;
class Transform;

// Something attached to a scene object. Created only through SceneObject::AddComponent.
class Component : public Object {
    ENGINE_TYPE(Component, Object, "Engine.Component")

public:
    // The owner; still set after destruction until the memory goes at the end of the frame.
    SceneObject* sceneObject() const { return sceneObject_; }
    Transform* transform() const;

    template <class T>
    T* GetComponent() const;

protected:
    void DestroyNow() override;
    // Activation of the owner: creation (once), then enabling; and the reverse.
    virtual void Activate() { created_ = true; }
    virtual void Deactivate() {}

private:
    friend class SceneObject;
    friend class Behaviour;
    friend class Runtime;
    friend class BehaviourList;
    SceneObject* sceneObject_ = nullptr;
    bool created_ = false;  // creation callback ran
    uint64_t creationSeq_ = 0;
};

}  // namespace engine

// Template members that need the complete SceneObject live at its end.
#include "engine/object/SceneObject.h"
