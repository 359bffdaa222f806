#pragma once

#include <functional>
#include <string>

#include "engine/lua/LuaCallback.h"

namespace qov {

// One-shot waits run by QOVScheduler, cancellable and re-armable by name. A wait without a
// name runs but cannot be stopped or queried. Main thread only.
class QOVCo {
public:
    using Action = std::function<void()>;
    // A script function; called once when its wait fires and its state is still alive.
    using ScriptFunction = engine::LuaCallback<void()>;

    // Scaled game time.
    static void WaitForTime(float seconds, Action action, const std::string& name);
    static void WaitForTime(float seconds, ScriptFunction function, const std::string& name);
    // `frames` <= 0 fires inside the call.
    static void WaitForFrame(int frames, Action action, const std::string& name);
    static void WaitForFrame(int frames, ScriptFunction function, const std::string& name);
    static void WaitForEndOfFrame(Action action, const std::string& name);
    // `name` is a string-cache index.
    static void WaitForEndOfFrame(Action action, int name);
    static void WaitForEndOfFrame(ScriptFunction function, const std::string& name);
    static void WaitForEndOfFrame(ScriptFunction function, int name);
    static void WaitForPhysicsStep(Action action, const std::string& name);

    static void StopWait(const std::string& name);
    static void StopWait(int name);
    static bool IsWaitPending(const std::string& name);
    // Forgets all names (the scheduler's reset has stopped the routines).
    static void Reset();
};

}  // namespace qov
