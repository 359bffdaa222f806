#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/object/TypeInfo.h"

namespace engine {

class Object;

// Shared between an object and its handles; `object` is cleared when the object is destroyed.
struct ObjectAnchor {
    Object* object = nullptr;
};

// Base of every engine object. Instance ids are never reused within a process.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int GetInstanceID() const { return instanceId_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    static const TypeInfo& StaticType();
    virtual const TypeInfo& GetType() const { return StaticType(); }

    // True once destruction took effect (handles then read as empty).
    bool IsDestroyed() const { return anchor_->object == nullptr; }
    // True from the Destroy call on, before it takes effect at the end of the frame.
    bool IsDestroyPending() const { return destroyPending_ || IsDestroyed(); }

    // Destroys at the end of the current frame. Null and repeated calls are ignored.
    static void Destroy(Object* object);
    // Runs the disable and destroy callbacks now; memory is freed at the end of the frame.
    static void DestroyImmediate(Object* object);

    const std::shared_ptr<ObjectAnchor>& anchor() const { return anchor_; }

protected:
    // Called by destruction when it takes effect; scene types run their callbacks here.
    virtual void DestroyNow();
    // Clears the anchor so every handle reads as empty.
    void MarkDestroyed() { anchor_->object = nullptr; }
    // True while its destroy callbacks run: nothing may be added to it then.
    bool IsDestroyRunning() const { return destroyRunning_; }

private:
    friend class Runtime;
    friend class SceneObject;
    // Runs DestroyNow unless it is already running: destroy callbacks that destroy the same
    // object again would otherwise recurse without end or run twice.
    void DestroyOnce();

    std::shared_ptr<ObjectAnchor> anchor_;
    int instanceId_;
    bool destroyPending_ = false;
    bool destroyRunning_ = false;
    bool ownedByRuntime_ = false;
    size_t ownedSlot_ = 0;  // place in the runtime's owned list
    std::string name_;
};

namespace detail {
// Hands `object` to the current Runtime; false (and a log line) when there is none.
bool AdoptByRuntime(std::unique_ptr<Object>& object);
}  // namespace detail

// A new object owned by the current Runtime (freed after it is destroyed, or with the Runtime).
// Returns null when there is no Runtime.
template <class T, class... Args>
T* NewObject(Args&&... args) {
    std::unique_ptr<Object> owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = static_cast<T*>(owned.get());
    return detail::AdoptByRuntime(owned) ? raw : nullptr;
}

}  // namespace engine

#include "engine/object/Handle.h"
