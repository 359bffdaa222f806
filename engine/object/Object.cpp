/*
 * Runs an object's life from its id and anchor to its destruction. Destroy and DestroyImmediate
 * filter out calls with nothing to do, then pass the object to the current Runtime or, without
 * one, straight to DestroyOnce. That guards the virtual DestroyNow, whose base version clears the
 * anchor shared with the handles.
 */
#include "engine/object/Object.h"

#include <atomic>

#include "engine/app/Logger.h"
#include "engine/object/Transform.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {
std::atomic<int> g_nextInstanceId{1};

// A Transform goes only with its scene object.
bool RefuseLoneTransform(Object* object) {
    auto* t = dynamic_cast<Transform*>(object);
    // Once the scene object is itself being destroyed, its Transform may go too.
    if (t && t->sceneObject() && !t->sceneObject()->IsDestroyPending()) {
        Logger::LogError("Destroying the Transform of \"" + t->sceneObject()->name() +
                         "\" is not allowed; destroy the scene object instead");
        return true;
    }
    return false;
}
}  // namespace

Object::Object()
    : anchor_(std::make_shared<ObjectAnchor>()),
      instanceId_(g_nextInstanceId.fetch_add(1, std::memory_order_relaxed)) {
    anchor_->object = this;
}

// Handles can outlive the object through the shared anchor, so it is cleared even when no destroy
// call came first.
Object::~Object() {
    anchor_->object = nullptr;
}

const TypeInfo& Object::StaticType() {
    static const TypeInfo& t = TypeInfo::Register("Engine.Object", nullptr);
    return t;
}

void Object::DestroyNow() {
    MarkDestroyed();
}

void Object::DestroyOnce() {
    if (IsDestroyed() || destroyRunning_) {
        return;
    }
    // Both flags are set before the callbacks run, so a nested Destroy or DestroyOnce on this
    // object returns early.
    destroyPending_ = true;
    destroyRunning_ = true;
    DestroyNow();
    destroyRunning_ = false;
}

void Object::Destroy(Object* object) {
    if (!object || object->IsDestroyPending() || RefuseLoneTransform(object)) {
        return;
    }
    if (Runtime* rt = Runtime::Current()) {
        rt->RequestDestroy(object);
    } else {
        // No frame will end: take effect now.
        object->DestroyOnce();
    }
}

void Object::DestroyImmediate(Object* object) {
    // Tests IsDestroyed, not IsDestroyPending, so an object already waiting for the frame's end
    // can still be destroyed now.
    if (!object || object->IsDestroyed() || RefuseLoneTransform(object)) {
        return;
    }
    if (Runtime* rt = Runtime::Current()) {
        rt->DestroyImmediately(object);
    } else {
        object->DestroyOnce();
    }
}

namespace detail {
bool AdoptByRuntime(std::unique_ptr<Object>& object) {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        Logger::LogError("NewObject: no runtime to own the object");
        // Deletes the object; the false result makes NewObject return null instead of its dangling
        // pointer.
        object.reset();
        return false;
    }
    rt->Adopt(std::move(object));
    return true;
}
}  // namespace detail

}  // namespace engine
