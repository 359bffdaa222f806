#pragma once

#include "engine/lua/LuaRef.h"
#include "engine/object/Behaviour.h"

namespace engine {

class LuaState;

// Forwards the engine's beats to the script library's beat tables: every frame
// FrameBeat.Dispatch(deltaTime, unscaledDeltaTime) and then the queued reference releases,
// every late frame LateFrameBeat.Dispatch(), every physics step
// PhysicsStepBeat.Dispatch(fixedStep). The entry points are looked up once per state;
// once that state is gone the forwarder does nothing (an atomic test, no lock).
class LuaBeatForwarder : public Behaviour {
    ENGINE_CREATABLE_TYPE(LuaBeatForwarder, Behaviour, "Engine.LuaBeatForwarder")

public:
    static constexpr const char* kFrameBeat = "FrameBeat";
    static constexpr const char* kLateFrameBeat = "LateFrameBeat";
    static constexpr const char* kPhysicsStepBeat = "PhysicsStepBeat";

    // Looks the beat tables up; a missing one is reported and the others still run.
    void Attach(LuaState* state);
    void Detach();
    // The attached state while it is alive, else null.
    LuaState* state() const;

    void OnFrame() override;
    void OnLateFrame() override;
    void OnPhysicsStep() override;
    void OnDestroy() override { Detach(); }

private:
    static LuaRef Lookup(LuaState& state, const char* table);

    LuaStateHandle state_;
    LuaRef frame_;
    LuaRef lateFrame_;
    LuaRef physicsStep_;
};

}  // namespace engine
