#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaTarget.h"

namespace engine {

template <class T, class Enable = void>
struct LuaStack;
struct LuaSpread;
struct LuaClassInfo;
class LuaCall;
class LuaChunks;
namespace detail {
struct LuaBindingRecord;
}  // namespace detail

// Whether a value of T crosses without touching the state's allocator (its LuaStack says
// kPlainPush / kPlainGet), so a call may push or read it outside a protected call.
template <class T>
concept LuaPlainPush = requires {
    requires LuaStack<std::remove_cvref_t<T>>::kPlainPush;
};
template <class T>
concept LuaPlainGet = requires {
    requires LuaStack<std::remove_cvref_t<T>>::kPlainGet;
};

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

// What the host sets when a state starts, before the script library runs: boolean globals in
// this order, then a chunk of its own (its default handlers).
struct LuaStartGlobals {
    std::vector<std::pair<std::string, bool>> flags;
    std::string prelude;
};

// One Lua state (LuaJIT, Lua 5.1 C API): its lifecycle and the references into it. Main
// thread only, except that references may be dropped from any thread. Chunks are found
// through the host's loader (LuaChunks); every call into it runs protected and every error
// reaches the state's reporter (LuaCall).
class LuaState {
public:
    static constexpr const char* kLibraryChunk = "enginelib";
    // LuaJIT refuses strings of this many bytes or more.
    static constexpr size_t kMaxStringLength = 2147483392u;
    // Script calls from C++ (and the engine's own re-entries from scripts) nested deeper than
    // this fail as a stack overflow, well inside a 1 MiB C stack.
    static constexpr int kMaxCallDepth = 200;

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
    // Tells without a lock whether this state is still alive.
    LuaStateHandle handle() const { return LuaStateHandle(anchor_); }
    // The state that owns `L` (any of its coroutines), or null.
    static LuaState* From(lua_State* L);
    // Closes the state; every reference and callback into it turns inert.
    void Dispose();

    // The script-visible start: the host's globals, then the library chunk (the loader's
    // copy of kLibraryChunk, else the embedded one).
    bool Start(const LuaStartGlobals& globals = {});
    // Compiled code ignores instruction hooks, so a state that must stay interruptible
    // runs interpreted.
    void SetJitEnabled(bool on);

    // package.preload registration between Begin and End.
    void BeginPreload();
    void AddPreload(const char* name, lua_CFunction open);
    void EndPreload();
    // Calls a luaopen_* function (protected); its results are dropped.
    bool OpenLibrary(lua_CFunction open);
    // Calls `open` and stores its first result as _LOADED[name].
    bool OpenModule(const char* name, lua_CFunction open);
    int GetTop() const { return lua_gettop(L_); }
    void SetTop(int top) { lua_settop(L_, top); }
    void FullGC();
    // Bytes the state's heap holds.
    int64_t MemoryBytes() const;

    void SetChunkLoader(LuaChunkLoader loader) { loader_ = std::move(loader); }
    const LuaChunkLoader& chunkLoader() const { return loader_; }
    // Loads a chunk by name through the loader and runs it.
    LuaChunkResult RunChunk(const std::string& name);
    LuaResult DoString(std::string_view code, const std::string& chunkName = "=(string)");

    // Global function by dotted path; a miss logs "Lua function {0} not exists" if asked.
    LuaRef GetFunction(std::string_view path, bool logMiss = true);
    // Global table by dotted path; a miss logs "Lua table {0} not exists".
    LuaRef GetTable(std::string_view path, bool logMiss = true);
    LuaRef NewTable();
    // Reference to the value at `idx` (empty for nil or none).
    LuaRef MakeRef(int idx);
    LuaRef MakeRef(lua_State* L, int idx);
    // table[key] = value (a metamethod may run); false when it failed.
    template <class V>
    bool SetField(const LuaRef& table, std::string_view key, const V& value);

    // The one way into the scripts: looks the target up, pushes the arguments, runs it under
    // the traceback handler, converts the first result (unless R is void) and restores the
    // stack. Errors are reported; see LuaCall.
    template <class R = void, class... A>
    LuaCallResult<R> Call(const LuaTarget& target, const A&... args);
    // Runs body(L) (or body()) inside a protected call with the traceback handler and
    // restores the stack; an error inside is reported. For C++ that must touch the state's
    // allocator, the binder's registrations included.
    template <class F>
    LuaResult Protect(F&& body);

    // Releases queued references and forgets dead ones; returns how many were released.
    size_t RefreshDelegates();
    void DrainReleaseQueue();
    size_t liveRefCount() const { return liveRefs_; }
    bool inCall() const { return callDepth_ > 0; }
    int callDepth() const { return callDepth_; }
    // Brackets native code that runs inside the collector or a script call, so reference
    // releases there are queued instead of touching the registry.
    void EnterCall() { ++callDepth_; }
    void LeaveCall() { --callDepth_; }

    // The state's error hook (none: the error log).
    void SetErrorReporter(LuaErrorReporter reporter) { reporter_ = std::move(reporter); }
    // Hands an error to the reporter; true: raise it to the caller.
    bool Report(const LuaError& error);

    // Async-signal-safe: the newest live state stops its running script at the next hook
    // with the error "interrupted". Cancelled by CancelInterrupt or when it fires.
    static void InterruptFromSignal();
    static void CancelInterrupt();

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
    // Caches the library's value-type class tables (after the library ran).
    void CacheValueTypes();

private:
    friend struct detail::LuaStateAnchor;
    friend class LuaRef;
    friend class LuaCall;
    friend class LuaChunks;

    void UnrefNow(int ref);
    LuaRef MakeRefNow(lua_State* L, int idx);
    // The address of a thread-local byte tells threads apart without a library call.
    static const char* ThreadMark() { return &t_threadMark; }
    bool OnOwnThread() const { return ThreadMark() == ownerMark_; }
    static bool RefuseOffThread();
    static int SetupState(lua_State* L);

    static inline bool s_stackChecks = false;
    static inline thread_local char t_threadMark = 0;
    const char* ownerMark_ = nullptr;

    lua_State* L_ = nullptr;
    uint64_t generation_ = 0;
    std::shared_ptr<detail::LuaStateAnchor> anchor_;
    LuaChunkLoader loader_;
    LuaErrorReporter reporter_;
    std::vector<std::pair<std::string, lua_CFunction>> preloads_;
    int callDepth_ = 0;
    // Calls a report makes (the scripts' handler) get room above the cap.
    int depthLimit_ = kMaxCallDepth;
    int handlerRef_ = LUA_NOREF;
    int trampolineRef_ = LUA_NOREF;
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

#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaStack.h"
