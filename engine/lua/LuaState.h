#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"

namespace engine {

template <class T, class Enable = void>
struct LuaStack;
struct LuaClassInfo;
namespace detail {
struct LuaBindingRecord;
// Set by a failing Push/Get; taken once by the caller that reports the error.
void SetPushError(std::string message);
std::string TakePushError();
void SetConvertError(std::string message);
std::string TakeConvertError();
}  // namespace detail

// Value types the script library defines as tables (their class tables are their
// metatables).
enum class LuaValueType {
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color,
    Ray,
    Bounds,
    RayHit,
    Touch,
    LayerMask,
    Count
};

// What a chunk is being read for; a host may stay quiet about a missing Library chunk.
enum class LuaChunkUse { Run, Require, LoadFile, Library };

// The host's answer for a chunk name: the bytes (valid only until the loader's next read) or,
// when not found, the tried candidates as "\n\tno file '...'" lines.
struct LuaChunk {
    bool found = false;
    std::string_view bytes;
    std::string notFound;
};
using LuaChunkLoader = std::function<LuaChunk(const std::string& name, LuaChunkUse use)>;

// One Lua state (LuaJIT, Lua 5.1 C API). Main thread only, except that references into it
// may be dropped from any thread. Every failure reaches the error reporter.
class LuaState {
public:
    static constexpr const char* kLibraryChunk = "enginelib";
    // LuaJIT refuses strings of this many bytes or more.
    static constexpr size_t kMaxStringLength = 2147483392u;

    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    bool valid() const { return L_ != nullptr; }
    // Valid and called on the state's main thread; off that thread it logs and says no.
    bool usable() const { return L_ && (OnOwnThread() || RefuseOffThread()); }
    lua_State* L() const { return L_; }
    // Never reused in a process.
    uint64_t generation() const { return generation_; }
    static bool IsGenerationAlive(uint64_t generation);
    // The state that owns `L` (any of its coroutines), or null.
    static LuaState* From(lua_State* L);
    // Closes the state; every reference and callback into it turns inert.
    void Dispose();

    // The script-visible start: the platform booleans, the default error handlers, then the
    // library chunk (the loader's copy of kLibraryChunk, else the embedded one).
    bool Start();

    // package.preload registration between Begin and End.
    void BeginPreload();
    void AddPreload(const char* name, lua_CFunction open);
    void EndPreload();
    // Calls a luaopen_* function (protected); its results are dropped.
    bool OpenLibrary(lua_CFunction open);
    // Calls `open` and stores its first result as _LOADED[name].
    bool OpenModule(const char* name, lua_CFunction open);
    // Pushes the registry's table of loaded modules.
    void PushLoadedTable();
    int GetTop() const { return lua_gettop(L_); }
    void SetTop(int top) { lua_settop(L_, top); }
    void FullGC();

    void SetChunkLoader(LuaChunkLoader loader) { loader_ = std::move(loader); }
    const LuaChunkLoader& chunkLoader() const { return loader_; }
    // Loads a chunk by name through the loader and runs it.
    LuaResult RunChunk(const std::string& name);
    LuaResult DoString(std::string_view code, const std::string& chunkName = "=(string)");

    // Global function by dotted path; a miss logs "Lua function {0} not exists" if asked.
    LuaRef GetFunction(std::string_view path, bool logMiss = true);
    // Global table by dotted path; a miss logs "Lua table {0} not exists".
    LuaRef GetTable(std::string_view path, bool logMiss = true);
    LuaRef NewTable();
    // Reference to the value at `idx` (empty for nil or none).
    LuaRef MakeRef(int idx);
    LuaRef MakeRef(lua_State* L, int idx);

    template <class V>
    bool SetField(const LuaRef& table, std::string_view key, const V& value);

    // Calls fn(args...); results dropped.
    template <class... A>
    LuaResult Call(const LuaRef& fn, const A&... args);
    // Calls fn(args...) and converts the first result.
    template <class R, class... A>
    LuaValueResult<R> Invoke(const LuaRef& fn, const A&... args);
    // Calls table[name](table, args...).
    template <class... A>
    LuaResult CallTableFunction(const LuaRef& table, std::string_view name, const A&... args);

    // Protected call of [function, args...] on the top of the stack. On success the results
    // stay on the stack; on failure the stack is as it was below the function.
    LuaResult PCall(int nargs, int nresults);
    // Lower-level form for hot callers: PushErrorHandler(), push function and arguments, then
    // PCallAt(handlerIndex, ...). The handler stays below the results on success and is
    // removed with everything above it on failure.
    int PushErrorHandler() {
        PushHandler();
        return lua_gettop(L_);
    }
    void PushHandler() { lua_rawgeti(L_, LUA_REGISTRYINDEX, handlerRef_); }
    LuaResult PCallAt(int handlerIndex, int nargs, int nresults);
    // The same for callers that pushed the handler, the function and `nargs` arguments and
    // keep no absolute index: on success the handler and the results stay on top, on failure
    // everything from the handler up is removed.
    LuaStatus PCallTop(int nargs, int nresults, LuaError* error) {
        if (!OnOwnThread()) [[unlikely]]
            return OffThread(lua_gettop(L_) - nargs - 1);
        ++callDepth_;
        // LuaJIT takes a handler index relative to the top.
        int status = lua_pcall(L_, nargs, nresults, -(nargs + 2));
        --callDepth_;
        if (status == 0) [[likely]]
            return LuaStatus::Ok;
        return Failure(lua_gettop(L_) - 1, error);
    }
    // The same without building a result on success; `error` (optional) gets the failure.
    LuaStatus PCallFast(int handlerIndex, int nargs, int nresults, LuaError* error) {
        if (!OnOwnThread()) [[unlikely]]
            return OffThread(handlerIndex);
        ++callDepth_;
        int status = lua_pcall(L_, nargs, nresults, handlerIndex);
        --callDepth_;
        if (status == 0) [[likely]]
            return LuaStatus::Ok;
        return Failure(handlerIndex, error);
    }

    // Releases queued references and forgets dead ones; returns how many were released.
    size_t RefreshDelegates();
    void DrainReleaseQueue();
    size_t liveRefCount() const { return liveRefs_; }
    bool inCall() const { return callDepth_ > 0; }
    // Brackets native code that runs inside the collector or a script call, so reference
    // releases there are queued instead of touching the registry.
    void EnterCall() { ++callDepth_; }
    void LeaveCall() { --callDepth_; }

    static void SetErrorReporter(LuaErrorReporter reporter);
    // Hands an error to the reporter (or the error log when none); true: raise it.
    static bool ReportError(const LuaError& error);
    // An error at the running script position of `L` with its traceback.
    static LuaError MakeError(lua_State* L, std::string message);
    // Reports an error met inside a C function called from Lua. Returns the number of results
    // to return: 0 when swallowed; raises a Lua error when the reporter asks for it.
    static int FailFromLua(lua_State* L, int base, const std::string& message);

    // Debug mode: bound calls check that they leave exactly their results on the stack.
    static void SetStackChecks(bool on) { s_stackChecks = on; }
    static bool stackChecks() { return s_stackChecks; }
    static uint64_t stackViolations();
    static void CheckStack(lua_State* L, int expectedTop, const char* where);

    static bool StringLengthFits(size_t n) { return n < kMaxStringLength; }

    // Binding support.
    LuaClassInfo* FindClass(std::type_index type) const;
    LuaClassInfo* AddClass(std::type_index type, std::unique_ptr<LuaClassInfo> info);
    void AddRecord(std::unique_ptr<detail::LuaBindingRecord> record);
    // Per-state cache slots (registry references) for the binder and the value types.
    int objectCacheRef() const { return objectCacheRef_; }
    int ArrayMetatable(std::type_index type) const;
    void SetArrayMetatable(std::type_index type, int ref) { arrayMetatables_[type] = ref; }
    // Pushes the library's class table of a value type (nil before Start).
    void PushValueTypeMetatable(lua_State* L, LuaValueType type) const;
    // Marks a raised, already reported error so the enclosing protected call does not report
    // it again.
    void MarkRaised(lua_State* L, const LuaError& error);

private:
    friend struct detail::LuaStateAnchor;
    friend class LuaRef;

    void UnrefNow(int ref);
    // The address of a thread-local byte tells threads apart without a library call.
    static const char* ThreadMark() { return &t_threadMark; }
    bool OnOwnThread() const { return ThreadMark() == ownerMark_; }
    LuaStatus OffThread(int handlerIndex);
    static bool RefuseOffThread();
    LuaStatus Failure(int handlerIndex, LuaError* error);
    enum LoadStatus { kLoaded, kMissing, kCompileError };
    // On kLoaded the function is pushed; otherwise `text` is the tried-candidates text
    // (kMissing) or the compile message.
    LoadStatus LoadChunk(lua_State* L, const std::string& name, LuaChunkUse use, std::string* text);
    static int SetupState(lua_State* L);
    static bool ReportFromLua(lua_State* L, int base, const std::string& message);
    static int RequireImpl(lua_State* L);
    static int DoFileImpl(lua_State* L);
    static int LoadFileImpl(lua_State* L);
    LuaResult Fail(LuaError error);
    bool LookupPath(std::string_view path);
    void InstallLoaders();
    bool RunLibrary();
    void SetStartGlobals();
    void CacheValueTypes();

    static int ErrorHandler(lua_State* L);
    static int Require(lua_State* L);
    static int DoFile(lua_State* L);
    static int LoadFile(lua_State* L);
    static int Print(lua_State* L);

    static inline bool s_stackChecks = false;
    static inline thread_local char t_threadMark = 0;
    const char* ownerMark_ = nullptr;

    lua_State* L_ = nullptr;
    int preloadIndex_ = 0;
    uint64_t generation_ = 0;
    std::shared_ptr<detail::LuaStateAnchor> anchor_;
    LuaChunkLoader loader_;
    int callDepth_ = 0;
    int handlerRef_ = LUA_NOREF;
    int refIndexRef_ = LUA_NOREF;
    int objectCacheRef_ = LUA_NOREF;
    int raisedRef_ = LUA_NOREF;
    LuaError raisedError_;
    std::string pendingTraceback_;
    size_t liveRefs_ = 0;
    std::unordered_map<int, std::weak_ptr<detail::LuaRefCell>> cells_;
    std::unordered_map<std::type_index, std::unique_ptr<LuaClassInfo>> classes_;
    std::unordered_map<std::type_index, int> arrayMetatables_;
    std::vector<std::unique_ptr<detail::LuaBindingRecord>> records_;
    int valueTypeRefs_[static_cast<int>(LuaValueType::Count)];
};

}  // namespace engine

#include "engine/lua/LuaStack.h"

namespace engine {

template <class V>
bool LuaState::SetField(const LuaRef& table, std::string_view key, const V& value) {
    if (!usable() || !table.IsAlive() || table.state() != this)
        return false;
    int top = lua_gettop(L_);
    int h = PushErrorHandler();
    // A metatable may run script code on assignment: assign inside a protected call.
    lua_pushcfunction(L_, [](lua_State* L) -> int {
        lua_settable(L, 1);
        return 0;
    });
    table.Push(L_);
    if (!lua_istable(L_, -1)) {
        lua_settop(L_, top);
        return false;
    }
    lua_pushlstring(L_, key.data(), key.size());
    if (!LuaStack<V>::Push(L_, value)) {
        lua_settop(L_, top);
        return Fail(MakeError(L_, detail::TakePushError())).ok();
    }
    LuaResult r = PCallAt(h, 3, 0);
    lua_settop(L_, top);
    return r.ok();
}

template <class... A>
LuaResult LuaState::Call(const LuaRef& fn, const A&... args) {
    if (!usable() || !fn.IsAlive() || fn.state() != this)
        return {LuaStatus::Failed, {}};
    int top = lua_gettop(L_);
    int h = PushErrorHandler();
    fn.Push(L_);
    if (!(LuaStack<A>::Push(L_, args) && ...)) {
        lua_settop(L_, top);
        return Fail(MakeError(L_, detail::TakePushError()));
    }
    LuaResult r = PCallAt(h, static_cast<int>(sizeof...(A)), 0);
    lua_settop(L_, top);
    return r;
}

template <class R, class... A>
LuaValueResult<R> LuaState::Invoke(const LuaRef& fn, const A&... args) {
    LuaValueResult<R> out;
    if (!usable() || !fn.IsAlive() || fn.state() != this) {
        out.status = LuaStatus::Failed;
        return out;
    }
    int top = lua_gettop(L_);
    int h = PushErrorHandler();
    fn.Push(L_);
    if (!(LuaStack<A>::Push(L_, args) && ...)) {
        lua_settop(L_, top);
        static_cast<LuaResult&>(out) = Fail(MakeError(L_, detail::TakePushError()));
        return out;
    }
    static_cast<LuaResult&>(out) = PCallAt(h, static_cast<int>(sizeof...(A)), 1);
    if (out.ok() && LuaStack<R>::Is(L_, -1))
        LuaStack<R>::Get(L_, -1, out.value);
    lua_settop(L_, top);
    return out;
}

template <class... A>
LuaResult LuaState::CallTableFunction(const LuaRef& table, std::string_view name,
                                      const A&... args) {
    if (!usable() || !table.IsAlive() || table.state() != this)
        return {LuaStatus::Failed, {}};
    int top = lua_gettop(L_);
    int h = PushErrorHandler();
    // The field read may run a metamethod: fetch it inside the protected call.
    lua_pushcfunction(L_, [](lua_State* L) -> int {
        int n = lua_gettop(L);
        lua_pushvalue(L, 2);
        lua_gettable(L, 1);
        if (!lua_isfunction(L, -1)) {
            return luaL_error(L, "Lua function %s not exists", lua_tostring(L, 2));
        }
        lua_replace(L, 2);
        lua_call(L, n - 2, 0);
        return 0;
    });
    table.Push(L_);
    lua_pushlstring(L_, name.data(), name.size());
    table.Push(L_);
    if (!(LuaStack<A>::Push(L_, args) && ...)) {
        lua_settop(L_, top);
        return Fail(MakeError(L_, detail::TakePushError()));
    }
    LuaResult r = PCallAt(h, static_cast<int>(sizeof...(A)) + 3, 0);
    lua_settop(L_, top);
    return r;
}

}  // namespace engine
