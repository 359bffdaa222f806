/*
 * Calls the script library's beat functions from the engine's frame, late frame and physics
 * callbacks. Attach caches a state handle and three function references, and each beat asks the
 * handle for the state again before using them.
 */
#include "engine/lua/LuaBeatForwarder.h"

#include <string>

#include "engine/lua/LuaCall.h"
#include "engine/runtime/Time.h"

namespace engine {

void LuaBeatForwarder::Attach(LuaState* state) {
    // References into an earlier state are dropped first, even when the new state is null or
    // invalid.
    Detach();
    if (!state || !state->valid())
        return;
    state_ = state->handle();
    frame_ = Lookup(*state, kFrameBeat);
    lateFrame_ = Lookup(*state, kLateFrameBeat);
    physicsStep_ = Lookup(*state, kPhysicsStepBeat);
}

// Returns an empty reference on failure, which the beat methods skip.
LuaRef LuaBeatForwarder::Lookup(LuaState& state, const char* table) {
    if (state.GetTable(table, false).empty()) {
        state.Report(
            LuaCall::MakeError(state.L(), std::string("Lua table ") + table + " not exists"));
        return {};
    }
    std::string entry = std::string(table) + ".Dispatch";
    LuaRef fn = state.GetFunction(entry, false);
    if (fn.empty())
        state.Report(LuaCall::MakeError(state.L(), "Lua function " + entry + " not exists"));
    return fn;
}

void LuaBeatForwarder::Detach() {
    frame_.Reset();
    lateFrame_.Reset();
    physicsStep_.Reset();
    state_.Reset();
}

LuaState* LuaBeatForwarder::state() const {
    return state_.Get();
}

void LuaBeatForwarder::OnFrame() {
    LuaState* s = state();
    if (!s)
        return;
    // An error in a beat is reported by the call; the frame goes on.
    if (!frame_.empty())
        s->Call(frame_, Time::deltaTime(), Time::unscaledDeltaTime());
    // Runs even when the frame function is missing, so queued releases do not pile up.
    s->DrainReleaseQueue();
}

void LuaBeatForwarder::OnLateFrame() {
    LuaState* s = state();
    if (s && !lateFrame_.empty())
        s->Call(lateFrame_);
}

void LuaBeatForwarder::OnPhysicsStep() {
    LuaState* s = state();
    if (s && !physicsStep_.empty())
        s->Call(physicsStep_, Time::fixedStep());
}

}  // namespace engine
