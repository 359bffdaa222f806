#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"
#include "engine/object/PublishedInstance.h"
#include "script/LuaFileLoader.h"

namespace engine {
class LuaBeatForwarder;
}

namespace qov {

// One argument of a call into the scripts. A nested array crosses as a Lua table.
struct LuaArg;
using LuaArgs = std::vector<LuaArg>;
struct LuaArg {
    using Value =
        std::variant<std::nullptr_t, bool, int, double, std::string, engine::LuaRef, LuaArgs>;
    Value value;

    LuaArg() : value(nullptr) {}
    LuaArg(std::nullptr_t) : value(nullptr) {}
    LuaArg(bool v) : value(v) {}
    LuaArg(int v) : value(v) {}
    LuaArg(float v) : value(static_cast<double>(v)) {}
    LuaArg(double v) : value(v) {}
    LuaArg(const char* v) : value(std::string(v ? v : "")) {}
    LuaArg(std::string v) : value(std::move(v)) {}
    LuaArg(std::string_view v) : value(std::string(v)) {}
    LuaArg(engine::LuaRef v) : value(std::move(v)) {}
    LuaArg(LuaArgs v) : value(std::move(v)) {}
};

// The script host of the first scene: owns the one Lua state, starts it (modules, bindings,
// search patterns, beat forwarder, the "main" chunk) and carries framework calls into the
// scripts. Main thread only.
class LuaManager : public engine::Behaviour, public engine::PublishedInstance<LuaManager> {
public:
    // A script table registered for one component instance id. Its entries belong to the
    // state they were made in and are dropped, not released, with it.
    struct QOVLuaTable {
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
    std::map<int, QOVLuaTable> qovLuaTables;

    // A fresh state: modules, bindings, search patterns, beats, then "main".
    void StartInit();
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
    enum class Miss { Log, Silent };
    // Removes the beat forwarder and disposes the state with its search patterns.
    void DisposeState();
    // Pushes the function named by a dotted path and the arguments under a handler, runs it
    // and leaves up to `nresults` results above `base`. False when nothing ran or it failed.
    bool CallGlobal(std::string_view name, const LuaArgs& args, size_t maxSeparate,
                    bool arrayWhenOther, int nresults, Miss miss, int* base);
    void CloseResults(int base);
    // The empty-array cases pass or drop the array; see CallFunction / InvokeFunction.
    void LockDownNativeLoading();

    std::unique_ptr<engine::LuaState> state_;
    engine::Handle<engine::LuaBeatForwarder> looper_;
    LuaFileLoader loader_;
};

template <class T>
T LuaManager::InvokeFunction(std::string_view name, const LuaArgs& args) {
    T out{};
    int base = 0;
    if (!CallGlobal(name, args, kMaxInvokeArgs, false, 1, Miss::Log, &base)) {
        return out;
    }
    lua_State* L = state_->L();
    if (engine::LuaStack<T>::Is(L, -1)) {
        engine::LuaStack<T>::Get(L, -1, out);
    }
    CloseResults(base);
    return out;
}

}  // namespace qov
