#pragma once

#include <cstddef>
#include <cstdint>
#include <typeindex>
#include <typeinfo>

#include "engine/object/Component.h"
#include "engine/runtime/Routine.h"

namespace engine {

class Behaviour;

// `behaviour->enabled = false` runs the disable callback; reads as a bool.
class EnabledFlag {
public:
    explicit EnabledFlag(Behaviour* owner) : owner_(owner) {}
    EnabledFlag(const EnabledFlag&) = delete;
    EnabledFlag& operator=(bool value);
    EnabledFlag& operator=(const EnabledFlag& other) { return *this = other.value_; }
    operator bool() const { return value_; }

private:
    friend class Behaviour;
    Behaviour* owner_;
    bool value_ = true;
};

// A component with an enabled switch, the lifecycle callbacks and routines.
// Callback order across behaviours: execution-order number of the class, then creation order.
class Behaviour : public Component {
    ENGINE_TYPE(Behaviour, Component, "Engine.Behaviour")

public:
    Behaviour() : enabled(this) {}
    ~Behaviour() override;

    EnabledFlag enabled;
    void SetEnabled(bool value);
    // Created, enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Runs the routine's first segment now; later segments run in the frame phase of their
    // wait. An empty handle when the routine is empty, already finished in its first
    // segment, or this behaviour cannot run routines (inactive, disabled or destroyed).
    RoutineHandle StartRoutine(Routine routine);
    // Stops one routine of this behaviour; its frame is destroyed (after its current segment
    // when it is the running one).
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineHandle handle) const;

    // Lifecycle callbacks.
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnFrame() {}
    virtual void OnLateFrame() {}
    virtual void OnPhysicsStep() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnPause(bool paused) { (void)paused; }
    virtual void OnFocus(bool focused) { (void)focused; }
    virtual void OnQuit() {}

    // Execution order of a class (default 0; lower runs first). Read when a component is
    // added, so set it before adding.
    template <class T>
    static void SetExecutionOrder(int order) {
        SetExecutionOrder(std::type_index(typeid(T)), order);
    }
    static void SetExecutionOrder(std::type_index type, int order);
    static int ExecutionOrderOf(std::type_index type);

    int executionOrder() const { return executionOrder_; }
    bool started() const { return started_; }

protected:
    void DestroyNow() override;
    void Activate() override;
    void Deactivate() override;

private:
    friend class EnabledFlag;
    friend class Runtime;
    friend class SceneObject;
    friend class BehaviourList;
    int executionOrder_ = 0;
    bool started_ = false;
    bool enableCalled_ = false;  // OnEnable delivered and OnDisable not yet
    int routineCount_ = 0;       // live routines owned, so stopping none costs nothing
    size_t listSlot_ = 0;        // place in the runtime's behaviour list
    // The runtime's slots of the routines owned, first and last started (a linked list).
    uint32_t firstRoutine_ = UINT32_MAX;
    uint32_t lastRoutine_ = UINT32_MAX;
};

}  // namespace engine
