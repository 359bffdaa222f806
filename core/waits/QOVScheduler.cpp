#include "core/waits/QOVScheduler.h"

#include "core/waits/QOVCo.h"
#include "engine/lua/LuaState.h"
#include "engine/runtime/Routine.h"
#include "script/LuaManager.h"

namespace qov {

engine::LuaRef QOVScheduler::endOfFrameFunc_;

void QOVScheduler::OnCreate() {
    Publish();
}

void QOVScheduler::OnFrame() {
    StartRoutine(EndOfFrameBeat());
}

void QOVScheduler::OnDestroy() {
    if (Instance() == this) {
        Withdraw();
        endOfFrameFunc_.Reset();
        // Our routines die with us, so their names would never clear.
        QOVCo::Reset();
    }
}

void QOVScheduler::Reset() {
    StopAllRoutines();
    endOfFrameFunc_.Reset();
}

engine::Routine QOVScheduler::EndOfFrameBeat() {
    co_await engine::EndOfFrame{};
    CallEndOfFrame();
}

void QOVScheduler::CallEndOfFrame() {
    LuaManager* host = LuaManager::Instance();
    engine::LuaState* state = host ? host->GetLuaState() : nullptr;
    if (!state || !state->valid()) {
        endOfFrameFunc_.Reset();
        return;
    }
    // A reference into a disposed or replaced state is stale: look the global up again.
    if (endOfFrameFunc_.state() != state) {
        endOfFrameFunc_ = state->GetFunction(kEndOfFrameGlobal, false);
    }
    if (endOfFrameFunc_.IsAlive()) {
        state->Call(endOfFrameFunc_);
    }
}

}  // namespace qov
