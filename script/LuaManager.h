#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaArgs.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaState.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"
#include "engine/object/PublishedInstance.h"
#include "script/LuaFileLoader.h"

namespace engine {
class LuaBeatForwarder;
}

namespace qov {

// Arguments of a call into the scripts; a nested list crosses as a Lua table.
using LuaArg = engine::LuaArg;
using LuaArgs = engine::LuaArgs;

// The script host of the first scene: owns the one Lua state, starts it (modules, bindings,
// search patterns, beat forwarder, the "main" chunk) and carries framework calls into the
// scripts. Main thread only.
class LuaManager : public engine::Behaviour, public engine::PublishedInstance<LuaManager> {
public:
    // A script table registered for one component instance id. Its entries belong to the
    // state they were made in and are dropped, not released, with it.
    struct QOVLuaTable : std::enable_shared_from_this<QOVLuaTable> {
        engine::LuaRef luaTable;
        std::vector<std::string> functionNames;
        bool isStaticFunction = false;
        std::map<std::string, engine::LuaRef> luaTableFunctions;
        bool isFunctionInited = false;
    };

    static constexpr int kMaxCallArgs = 7;
    static constexpr int kMaxInvokeArgs = 5;

    // Set on every script error by the reporter; framework code never clears them.
    bool luaCallHasError = false;
    bool luaCallTranslateHasError = false;
    std::map<int, int> instanceID2ErrorTimes;
    int maxErrorNums = 2;
    // Shared entries, so a script holding one never holds a dangling element.
    std::map<int, std::shared_ptr<QOVLuaTable>> qovLuaTables;

    // A fresh state: modules, bindings, search patterns, beats, then "main".
    void StartInit();
    // Why the current state's entry chunk could not be run (not found or not compiled);
    // empty when it ran. Errors inside a running chunk do not count.
    const std::string& entryFailure() const { return entryFailure_; }
    // Logs the packaged script store's status between two banner lines.
    void Run();
    void Reset() { ClearLua(); }
    // Drops the forwarder, the state, the failure counts and the per-object tables.
    void ClearLua();
    // At quit or when the component goes: "OnApplicationQuit", then the state is disposed.
    void Destroy();

    // Calls a global function by dotted name; 1 to 7 args go separately, otherwise the
    // array is passed as one table argument. False when nothing ran or the script failed.
    bool CallFunction(std::string_view name, const LuaArgs& args = {});
    // Calls a global function by dotted name and converts its first result; 1 to 5 args go
    // separately, any other count calls with none. T{} when there is no state, no function,
    // an error or a result of another type.
    template <class T>
    T InvokeFunction(std::string_view name, const LuaArgs& args = {});

    void OnScreenResize(int deltaW, int deltaH);
    void LuaGC();
    // Forgets callback wrappers whose script functions are gone.
    void RefreshDelegateMap();
    int GetErrorTimes(int instanceID) const;

    // Adds "<dir>/?.lua" to the state's patterns (backslashes normalised, no duplicates).
    void AddSearchPath(std::string_view dir);
    const std::vector<std::string>& searchPatterns() const { return loader_.patterns(); }

    // The current state (null when none) and the beat forwarder attached to it.
    engine::LuaState* GetLuaState() const { return state_.get(); }
    engine::LuaBeatForwarder* GetLuaLooper() const;

    // The globals every state gets before the script library: the platform switches and the
    // default error handlers.
    static const engine::LuaStartGlobals& StartGlobals();

    // Native modules and bindings, in the fixed start order.
    static void OpenLibs(engine::LuaState& state);
    static void OpenCJson(engine::LuaState& state);
    static void OpenLuaSocket(engine::LuaState& state);
    static void Bind(engine::LuaState& state);

    // The subsystems' bindings files, run in this order into every new state after the
    // engine's own types. core/app fills the list at start-up.
    using BindingsFn = void (*)(engine::LuaState&);
    static void SetBindings(std::vector<BindingsFn> bindings);

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void OnPause(bool paused) override;
    void OnQuit() override;

private:
    // Removes the beat forwarder and disposes the state with its search patterns.
    void DisposeState();
    // A global call: up to `maxSeparate` elements go separately; any other count passes the
    // list as one table (`listWhenOther`) or nothing.
    template <class R>
    engine::LuaCallResult<R> CallGlobal(std::string_view name, const LuaArgs& args,
                                        size_t maxSeparate, bool listWhenOther,
                                        engine::LuaMiss miss);

    std::unique_ptr<engine::LuaState> state_;
    engine::Handle<engine::LuaBeatForwarder> looper_;
    LuaFileLoader loader_;
    std::string entryFailure_;
};

template <class R>
engine::LuaCallResult<R> LuaManager::CallGlobal(std::string_view name, const LuaArgs& args,
                                                size_t maxSeparate, bool listWhenOther,
                                                engine::LuaMiss miss) {
    if (!state_ || !state_->valid()) {
        engine::LuaCallResult<R> none;
        none.status = engine::LuaStatus::Failed;
        return none;
    }
    const engine::LuaTarget target = engine::LuaTarget::Global(name, miss);
    if (!args.empty() && args.size() <= maxSeparate) {
        return state_->Call<R>(target, engine::LuaSpread{args});
    }
    if (listWhenOther) {
        return state_->Call<R>(target, args);
    }
    return state_->Call<R>(target);
}

template <class T>
T LuaManager::InvokeFunction(std::string_view name, const LuaArgs& args) {
    return CallGlobal<T>(name, args, kMaxInvokeArgs, false, engine::LuaMiss::Log).value;
}

}  // namespace qov
