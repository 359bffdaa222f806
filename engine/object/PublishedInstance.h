#pragma once

#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"

namespace engine {

// The one published instance of a service component. `T` derives from
// PublishedInstance<T> beside its component base, publishes itself (in OnCreate as a rule)
// and withdraws in OnDestroy; Instance() is null while none is published, and never points
// at a destroyed object.
template <class T>
class PublishedInstance {
public:
    static T* Instance() { return instance_.Get(); }

protected:
    // Replaces any instance published before.
    void Publish() { instance_ = Handle<T>(static_cast<T*>(this)); }
    // A newer instance stays published.
    void Withdraw() {
        if (instance_.Get() == static_cast<T*>(this)) {
            instance_ = {};
        }
    }
    // For services made on first use: the published instance, else a new T on a new object
    // named `objectName` that survives scene loads. Null without a runtime.
    static T* InstanceOrCreate(const char* objectName) {
        if (T* existing = instance_.Get()) {
            return existing;
        }
        SceneObject* object = SceneObject::Create(objectName);
        if (!object) {
            return nullptr;
        }
        object->MarkSurviveSceneLoad();
        T* made = object->AddComponent<T>();
        instance_ = Handle<T>(made);
        return made;
    }

private:
    static inline Handle<T> instance_;
};

}  // namespace engine
