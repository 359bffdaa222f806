/*
 * Drives a behaviour through its lifecycle callbacks and passes its routines on to the current
 * Runtime. SetEnabled, Activate and Deactivate share enableCalled_, which keeps OnEnable from
 * running twice without an OnDisable between. DestroyNow takes the same disable path, then runs
 * OnDestroy, unregisters, and leaves marking the object destroyed to Component at the very end.
 * Execution orders live apart, in one table under its own mutex.
 */
#include "engine/object/Behaviour.h"

#include <mutex>
#include <unordered_map>

#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {
struct OrderTable {
    std::mutex mutex;
    std::unordered_map<std::type_index, int> orders;
};
// A function-local static is built on the first call, so orders can be set even from static
// initialisers in other files.
OrderTable& Orders() {
    static OrderTable t;
    return t;
}

// Callers change their state flags before the call, so a throwing callback leaves them consistent:
// if OnEnable throws, enableCalled_ stays true and OnDisable is still delivered later.
template <class Fn>
void Guarded(Behaviour* b, const char* what, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        Runtime::ReportException(b, what, std::current_exception());
    }
}
}  // namespace

EnabledFlag& EnabledFlag::operator=(bool value) {
    owner_->SetEnabled(value);
    return *this;
}

// The derived part is already gone here, so no callback is run; only the routines are stopped.
Behaviour::~Behaviour() {
    if (routineCount_ > 0) {
        if (Runtime* rt = Runtime::Current()) {
            rt->StopRoutinesOf(this);
        }
    }
}

void Behaviour::SetExecutionOrder(std::type_index type, int order) {
    OrderTable& t = Orders();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.orders[type] = order;
}

int Behaviour::ExecutionOrderOf(std::type_index type) {
    OrderTable& t = Orders();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.orders.find(type);
    return it == t.orders.end() ? 0 : it->second;
}

bool Behaviour::isActiveAndEnabled() const {
    return created_ && enabled.value_ && !IsDestroyed() && sceneObject() &&
           sceneObject()->activeInHierarchy();
}

void Behaviour::SetEnabled(bool value) {
    if (enabled.value_ == value) {
        return;
    }
    // Stored before the callback, which then reads the new value; setting the same value again
    // from inside it returns at once.
    enabled.value_ = value;
    if (IsDestroyed() || !created_ || !sceneObject() || !sceneObject()->activeInHierarchy()) {
        return;  // takes effect when the object is activated
    }
    if (value) {
        // If OnCreate turns the switch off and on again on an active object, OnEnable runs here,
        // and Activate then finds the flag set and skips its own call.
        if (!enableCalled_) {
            enableCalled_ = true;
            Guarded(this, "OnEnable", [&] { OnEnable(); });
        }
    } else {
        Deactivate();
    }
}

void Behaviour::Activate() {
    if (IsDestroyed()) {
        return;
    }
    if (!created_) {
        // Set first, so that a nested Activate from OnCreate does not create twice.
        created_ = true;
        Guarded(this, "OnCreate", [&] { OnCreate(); });
    }
    // The creation callback may have disabled, deactivated or destroyed it.
    if (enabled.value_ && !enableCalled_ && !IsDestroyPending() && sceneObject() &&
        sceneObject()->activeInHierarchy()) {
        enableCalled_ = true;
        Guarded(this, "OnEnable", [&] { OnEnable(); });
    }
}

void Behaviour::Deactivate() {
    if (enableCalled_) {
        // Cleared first, so that an OnDisable which disables or deactivates again is not
        // re-entered.
        enableCalled_ = false;
        Guarded(this, "OnDisable", [&] { OnDisable(); });
    }
    // Stopped after OnDisable, which also catches routines started by that callback.
    if (routineCount_ > 0) {
        if (Runtime* rt = Runtime::Current()) {
            rt->StopRoutinesOf(this);
        }
    }
}

void Behaviour::DestroyNow() {
    if (IsDestroyed()) {
        return;
    }
    Deactivate();
    if (created_) {
        Guarded(this, "OnDestroy", [&] { OnDestroy(); });
    }
    // Routines started from the destroy callback do not outlive it.
    if (routineCount_ > 0) {
        if (Runtime* rt = Runtime::Current()) {
            rt->StopRoutinesOf(this);
        }
    }
    if (Runtime* rt = Runtime::Current(); rt && !(sceneObject() && sceneObject()->isStored())) {
        rt->UnregisterBehaviour(this);
    }
    // Must come last: once the object is marked destroyed, the check at the top turns further
    // calls away.
    Component::DestroyNow();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        return {};
    }
    return rt->StartRoutine(this, std::move(routine));
}

void Behaviour::StopRoutine(RoutineHandle handle) {
    if (Runtime* rt = Runtime::Current()) {
        rt->StopRoutine(this, handle);
    }
}

void Behaviour::StopAllRoutines() {
    if (routineCount_ == 0) {
        return;
    }
    if (Runtime* rt = Runtime::Current()) {
        rt->StopRoutinesOf(this);
    }
}

bool Behaviour::IsRoutineRunning(RoutineHandle handle) const {
    Runtime* rt = Runtime::Current();
    return rt && rt->IsRoutineAlive(this, handle);
}

}  // namespace engine
