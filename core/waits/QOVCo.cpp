#include "core/waits/QOVCo.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/waits/QOVScheduler.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Routine.h"
#include "script/StringMappingData.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&QOVCo::Reset);

struct PendingWait {
    uint64_t token = 0;  // tells this wait from a later one under the same name
    engine::RoutineHandle routine;
};

std::unordered_map<std::string, PendingWait>& Pending() {
    static std::unordered_map<std::string, PendingWait> waits;
    return waits;
}

uint64_t g_nextToken = 0;

// The routine holds the action, so stopping it (which destroys its frame) releases what the
// action holds, a script function included.
QOVCo::Action FromScript(QOVCo::ScriptFunction function) {
    return [fn = std::move(function)] {
        if (fn.IsAlive()) {
            fn();
        }
    };
}

void Finish(const std::string& name, uint64_t token, const QOVCo::Action& action) {
    if (!name.empty()) {
        auto it = Pending().find(name);
        if (it != Pending().end() && it->second.token == token) {
            Pending().erase(it);
        }
    }
    if (action) {
        action();
    }
}

engine::Routine TimeWait(float seconds, QOVCo::Action action, std::string name, uint64_t token) {
    co_await engine::WaitSeconds{seconds};
    Finish(name, token, action);
}

// One wake-up on the due frame rather than one per frame: pending waits cost nothing.
engine::Routine FrameWait(int frames, QOVCo::Action action, std::string name, uint64_t token) {
    if (frames > 0) {
        co_await engine::WaitFrames{frames};
    }
    Finish(name, token, action);
}

engine::Routine EndOfFrameWait(QOVCo::Action action, std::string name, uint64_t token) {
    co_await engine::EndOfFrame{};
    Finish(name, token, action);
}

engine::Routine PhysicsStepWait(QOVCo::Action action, std::string name, uint64_t token) {
    co_await engine::NextPhysicsStep{};
    Finish(name, token, action);
}

void StopNamed(QOVScheduler& scheduler, const std::string& name) {
    auto it = Pending().find(name);
    if (it == Pending().end()) {
        return;
    }
    engine::RoutineHandle routine = it->second.routine;
    // Forget the name first: destroying the frame runs destructors that may call back in.
    Pending().erase(it);
    scheduler.StopRoutine(routine);
}

// `make(token)` builds the routine; it runs its first segment inside this call.
template <class MakeRoutine>
void StartWait(const std::string& name, MakeRoutine make) {
    QOVScheduler* scheduler = QOVScheduler::Instance();
    if (!scheduler) {
        return;
    }
    if (!name.empty()) {
        StopNamed(*scheduler, name);
    }
    const uint64_t token = ++g_nextToken;
    if (!name.empty()) {
        Pending()[name] = PendingWait{token, {}};
    }
    engine::RoutineHandle routine = scheduler->StartRoutine(make(token));
    if (name.empty()) {
        return;
    }
    // The first segment may have finished the wait, or its action re-armed the name.
    auto it = Pending().find(name);
    if (it == Pending().end() || it->second.token != token) {
        return;
    }
    if (routine) {
        it->second.routine = routine;
    } else {
        Pending().erase(it);  // the scheduler could not run it
    }
}

}  // namespace

void QOVCo::WaitForTime(float seconds, Action action, const std::string& name) {
    StartWait(name,
              [&](uint64_t token) { return TimeWait(seconds, std::move(action), name, token); });
}

void QOVCo::WaitForTime(float seconds, ScriptFunction function, const std::string& name) {
    WaitForTime(seconds, FromScript(std::move(function)), name);
}

void QOVCo::WaitForFrame(int frames, Action action, const std::string& name) {
    StartWait(name,
              [&](uint64_t token) { return FrameWait(frames, std::move(action), name, token); });
}

void QOVCo::WaitForFrame(int frames, ScriptFunction function, const std::string& name) {
    WaitForFrame(frames, FromScript(std::move(function)), name);
}

void QOVCo::WaitForEndOfFrame(Action action, const std::string& name) {
    StartWait(name, [&](uint64_t token) { return EndOfFrameWait(std::move(action), name, token); });
}

void QOVCo::WaitForEndOfFrame(Action action, int name) {
    WaitForEndOfFrame(std::move(action), StringMappingData::GetLuaCacheString(name));
}

void QOVCo::WaitForEndOfFrame(ScriptFunction function, const std::string& name) {
    WaitForEndOfFrame(FromScript(std::move(function)), name);
}

void QOVCo::WaitForEndOfFrame(ScriptFunction function, int name) {
    WaitForEndOfFrame(FromScript(std::move(function)), StringMappingData::GetLuaCacheString(name));
}

void QOVCo::WaitForPhysicsStep(Action action, const std::string& name) {
    StartWait(name,
              [&](uint64_t token) { return PhysicsStepWait(std::move(action), name, token); });
}

void QOVCo::StopWait(const std::string& name) {
    QOVScheduler* scheduler = QOVScheduler::Instance();
    if (!scheduler || name.empty()) {
        return;
    }
    StopNamed(*scheduler, name);
}

void QOVCo::StopWait(int name) {
    StopWait(StringMappingData::GetLuaCacheString(name));
}

bool QOVCo::IsWaitPending(const std::string& name) {
    return !name.empty() && Pending().count(name) != 0;
}

void QOVCo::Reset() {
    Pending().clear();
}

}  // namespace qov
