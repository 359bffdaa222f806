#include "script/LuaManager.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "core/base/FileUtils.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "engine/app/Logger.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBeatForwarder.h"
#include "script/LuaConst.h"
#include "script/ManualBinder.h"

// Native modules linked from their own archives: C symbols that the Debian headers declare
// without C linkage, or not at all.
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
#if defined(QOV_HAVE_PB)
int luaopen_pb(lua_State* L);
#endif
#if defined(QOV_HAVE_SPROTO)
int luaopen_sproto_core(lua_State* L);
#endif
#if defined(QOV_HAVE_PROTOBUF_C)
int luaopen_protobuf_c(lua_State* L);
#endif
#if defined(QOV_HAVE_LSQLITE3)
int luaopen_lsqlite3(lua_State* L);
#endif
}

namespace qov {

namespace {

constexpr const char* kTag = "LuaManager";
constexpr const char* kBanner =
    "=============================== LUA STATUS ===============================";

// Pushes the value at a dotted path from the globals (nil when a step is not a table).
void PushPath(lua_State* L, const char* p, size_t n) {
    const char* end = p + n;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    while (true) {
        const char* dot = std::find(p, end, '.');
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, p, static_cast<size_t>(dot - p));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (dot == end) {
            return;
        }
        p = dot + 1;
    }
}

// Protected body of a call by name: [path, args...] -> false when the path names no
// function, else true followed by N results. Lookup runs in here because a metamethod on
// the way may raise.
template <int N>
int CallByPath(lua_State* L) {
    const int nargs = lua_gettop(L) - 1;
    size_t n = 0;
    const char* p = lua_tolstring(L, 1, &n);
    PushPath(L, p, n);
    if (!lua_isfunction(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_replace(L, 1);
    lua_call(L, nargs, N);
    lua_pushboolean(L, 1);
    lua_insert(L, -(N + 1));
    return N + 1;
}

enum class RawFind { Function, Absent, NeedsMetamethods };

// The common case without a protected call: a path of plain tables ending in a function
// (pushed). A metatable on the way could answer differently, so then the protected lookup
// decides.
RawFind RawLookup(lua_State* L, std::string_view path) {
    const int top = lua_gettop(L);
    const char* p = path.data();
    const char* end = p + path.size();
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    while (true) {
        const char* dot = std::find(p, end, '.');
        lua_pushlstring(L, p, static_cast<size_t>(dot - p));
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            const bool meta = lua_getmetatable(L, -2) != 0;
            lua_settop(L, top);
            return meta ? RawFind::NeedsMetamethods : RawFind::Absent;
        }
        lua_remove(L, -2);
        if (dot == end) {
            if (lua_isfunction(L, -1)) {
                return RawFind::Function;
            }
            lua_settop(L, top);
            return RawFind::Absent;
        }
        if (!lua_istable(L, -1)) {
            // Userdata and strings index through metatables; other values are not tables.
            const bool meta = lua_getmetatable(L, -1) != 0;
            lua_settop(L, top);
            return meta ? RawFind::NeedsMetamethods : RawFind::Absent;
        }
        p = dot + 1;
    }
}

// Deeper argument arrays are refused: each level costs a Lua stack slot and a C++ frame.
constexpr int kMaxArgDepth = 100;

bool PushArg(lua_State* L, const LuaArg& arg, int depth);

bool PushArray(lua_State* L, const LuaArgs& args, int depth = 0) {
    // Nested arrays take a slot per level: room is asked for, not assumed.
    if (depth >= kMaxArgDepth || !lua_checkstack(L, 2)) {
        engine::detail::SetPushError("stack overflow (arguments nested too deeply)");
        return false;
    }
    lua_createtable(L, static_cast<int>(args.size()), 0);
    for (size_t i = 0; i < args.size(); ++i) {
        if (!PushArg(L, args[i], depth + 1)) {
            return false;
        }
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return true;
}

bool PushArg(lua_State* L, const LuaArg& arg, int depth) {
    return std::visit(
        [L, depth](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                lua_pushnil(L);
                return true;
            } else if constexpr (std::is_same_v<V, LuaArgs>) {
                return PushArray(L, v, depth);
            } else {
                return engine::LuaStack<V>::Push(L, v);
            }
        },
        arg.value);
}

// Which C searchers to keep: the preload table and the host's own searcher (a closure
// over this state); the path and native-library searchers are dropped.
bool IsHostSearcher(lua_State* L, int idx, engine::LuaState* state) {
    if (!lua_iscfunction(L, idx) || !lua_getupvalue(L, idx, 1)) {
        return false;
    }
    bool ours = lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == state;
    lua_pop(L, 1);
    return ours;
}

}  // namespace

void LuaManager::OnCreate() {
    Publish();
}

void LuaManager::OnDestroy() {
    Destroy();
    Withdraw();
}

void LuaManager::OnPause(bool paused) {
    if (state_) {
        CallGlobal("OnApplicationPause", {paused}, kMaxCallArgs, true, 0, Miss::Silent, nullptr);
    }
}

void LuaManager::OnQuit() {
    Destroy();
}

void LuaManager::Run() {
    engine::Logger::Log(kBanner);
    engine::Logger::Log(FileUtils::GetLuaStatus());
    engine::Logger::Log(kBanner);
}

void LuaManager::OpenLibs(engine::LuaState& state) {
#if defined(QOV_HAVE_PB)
    state.OpenLibrary(&luaopen_pb);
#endif
#if defined(QOV_HAVE_SPROTO)
    state.OpenLibrary(&luaopen_sproto_core);
#endif
#if defined(QOV_HAVE_PROTOBUF_C)
    state.OpenLibrary(&luaopen_protobuf_c);
#endif
    state.OpenLibrary(&luaopen_lpeg);
    state.OpenLibrary(&luaopen_socket_core);
#if defined(QOV_HAVE_LSQLITE3)
    state.OpenLibrary(&luaopen_lsqlite3);
#endif
}

void LuaManager::OpenCJson(engine::LuaState& state) {
    state.OpenModule("cjson", &luaopen_cjson);
    state.OpenModule("cjson.safe", &luaopen_cjson_safe);
}

void LuaManager::OpenLuaSocket(engine::LuaState& state) {
    state.BeginPreload();
    state.AddPreload("socket.core", &luaopen_socket_core);
    state.AddPreload("mime.core", &luaopen_mime_core);
    state.EndPreload();
}

namespace {
std::vector<LuaManager::BindingsFn>& BindingsList() {
    static std::vector<LuaManager::BindingsFn> list;
    return list;
}
}  // namespace

void LuaManager::SetBindings(std::vector<BindingsFn> bindings) {
    BindingsList() = std::move(bindings);
}

void LuaManager::Bind(engine::LuaState& state) {
    engine::EngineBindings::Register(state);
    for (BindingsFn bind : BindingsList()) {
        bind(state);
    }
    ManualBinder::Register(state);
}

void LuaManager::LockDownNativeLoading() {
    lua_State* L = state_->L();
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "");
        lua_setfield(L, -2, "cpath");
        // Loads native code by file name, around every searcher.
        lua_pushnil(L);
        lua_setfield(L, -2, "loadlib");
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            const int n = static_cast<int>(lua_objlen(L, loaders));
            int kept = 0;
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, loaders, i);
                if (i == 1 || IsHostSearcher(L, -1, state_.get())) {
                    lua_rawseti(L, loaders, ++kept);
                } else {
                    lua_pop(L, 1);
                }
            }
            for (int i = kept + 1; i <= n; ++i) {
                lua_pushnil(L);
                lua_rawseti(L, loaders, i);
            }
        }
    }
    lua_settop(L, top);
}

void LuaManager::AddSearchPath(std::string_view dir) {
    loader_.AddSearchPath(dir);
}

void LuaManager::StartInit() {
    if (state_) {
        ClearLua();
        if (state_) {
            return;
        }
    }
    // Script errors reach the scripts' handler from the first state on.
    QOVReporter::Init();
    auto state = std::make_unique<engine::LuaState>();
    if (!state->valid()) {
        QOVLog::Error(kTag, "Lua state could not be created");
        return;
    }
    state_ = std::move(state);
    QOVReporter::SetHost(state_.get(), [this] {
        luaCallHasError = true;
        luaCallTranslateHasError = true;
    });
    state_->SetChunkLoader([this](const std::string& name, engine::LuaChunkUse use) {
        return loader_.Load(name, use);
    });
    LockDownNativeLoading();

    OpenLibs(*state_);
    OpenCJson(*state_);
    if (LuaConst::openLuaSocket) {
        OpenLuaSocket(*state_);
    }
    state_->SetTop(0);
    Bind(*state_);

    AddSearchPath("src/");
    AddSearchPath("src/base/");

    state_->Start();
    engine::SceneObject* owner = sceneObject();
    engine::LuaBeatForwarder* looper =
        owner ? owner->GetComponent<engine::LuaBeatForwarder>() : nullptr;
    if (!looper && owner) {
        looper = owner->AddComponent<engine::LuaBeatForwarder>();
    }
    if (looper) {
        looper->Attach(state_.get());
        looper_ = engine::Handle<engine::LuaBeatForwarder>(looper);
    }

    // An error in the entry chunk is reported and main() still runs.
    state_->RunChunk("main");
    if (!state_) {
        return;
    }
    engine::LuaRef main = state_->GetFunction("main", true);
    if (!main.empty()) {
        state_->Call(main);
    }
}

void LuaManager::DisposeState() {
    if (engine::LuaBeatForwarder* looper = looper_.Get()) {
        engine::Object::DestroyImmediate(looper);
    }
    looper_ = {};
    if (state_) {
        state_->Dispose();
        state_.reset();
        QOVReporter::SetHost(nullptr, {});
    }
    loader_.Clear();
}

void LuaManager::ClearLua() {
    if (state_ && state_->inCall()) {
        // Closing the state under a running script would free the stack it runs on.
        QOVLog::Error(kTag, "ClearLua refused while a script call is running");
        return;
    }
    DisposeState();
    instanceID2ErrorTimes.clear();
    // The references belonged to the disposed state: dropping them touches nothing.
    qovLuaTables.clear();
}

void LuaManager::Destroy() {
    if (!state_) {
        return;
    }
    if (state_->inCall()) {
        QOVLog::Error(kTag, "Destroy refused while a script call is running");
        return;
    }
    CallGlobal("OnApplicationQuit", {}, kMaxCallArgs, false, 0, Miss::Silent, nullptr);
    DisposeState();
    Withdraw();
}

engine::LuaBeatForwarder* LuaManager::GetLuaLooper() const {
    return looper_.Get();
}

bool LuaManager::CallFunction(std::string_view name, const LuaArgs& args) {
    return CallGlobal(name, args, kMaxCallArgs, true, 0, Miss::Log, nullptr);
}

void LuaManager::OnScreenResize(int deltaW, int deltaH) {
    if (state_) {
        CallGlobal("OnScreenResize", {deltaW, deltaH}, kMaxCallArgs, true, 0, Miss::Silent,
                   nullptr);
    }
}

void LuaManager::LuaGC() {
    if (state_) {
        state_->FullGC();
    }
}

void LuaManager::RefreshDelegateMap() {
    if (state_) {
        state_->RefreshDelegates();
    }
}

int LuaManager::GetErrorTimes(int instanceID) const {
    auto it = instanceID2ErrorTimes.find(instanceID);
    return it == instanceID2ErrorTimes.end() ? 0 : it->second;
}

bool LuaManager::CallGlobal(std::string_view name, const LuaArgs& args, size_t maxSeparate,
                            bool arrayWhenOther, int nresults, Miss miss, int* base) {
    if (!state_ || !state_->valid()) {
        return false;
    }
    engine::LuaState& s = *state_;
    lua_State* L = s.L();
    const int top = lua_gettop(L);
    // Handler, function, path and the separate arguments; a caller deep in a script call
    // may have used the guaranteed slots already.
    if (!lua_checkstack(L, static_cast<int>(std::min(args.size(), maxSeparate)) + 4)) {
        // No traceback: building one needs the slots that are missing.
        engine::LuaState::ReportError({"stack overflow calling " + std::string(name), ""});
        return false;
    }
    const int h = s.PushErrorHandler();
    const RawFind raw = RawLookup(L, name);
    if (raw == RawFind::Absent) {
        lua_settop(L, top);
        if (miss == Miss::Log) {
            engine::Logger::LogWarning("Lua function " + std::string(name) + " not exists");
        }
        return false;
    }
    if (raw == RawFind::NeedsMetamethods) {
        lua_pushcfunction(L, nresults == 0 ? &CallByPath<0> : &CallByPath<1>);
        lua_pushlstring(L, name.data(), name.size());
    }
    const int extra = raw == RawFind::NeedsMetamethods ? 1 : 0;
    int nargs = 0;
    bool pushed = true;
    if (!args.empty() && args.size() <= maxSeparate) {
        for (const LuaArg& a : args) {
            if (!(pushed = PushArg(L, a, 0))) {
                break;
            }
            ++nargs;
        }
    } else if (arrayWhenOther) {
        pushed = PushArray(L, args);
        nargs = 1;
    }
    if (!pushed) {
        lua_settop(L, top);
        engine::LuaState::ReportError(
            engine::LuaState::MakeError(L, engine::detail::TakePushError()));
        return false;
    }
    engine::LuaStatus st = s.PCallFast(h, nargs + extra, nresults + extra, nullptr);
    if (st != engine::LuaStatus::Ok) {
        lua_settop(L, top);
        return false;
    }
    if (extra && !lua_toboolean(L, h + 1)) {
        lua_settop(L, top);
        if (miss == Miss::Log) {
            engine::Logger::LogWarning("Lua function " + std::string(name) + " not exists");
        }
        return false;
    }
    if (base) {
        *base = top;
    } else {
        lua_settop(L, top);
    }
    return true;
}

void LuaManager::CloseResults(int base) {
    if (state_ && state_->valid()) {
        lua_settop(state_->L(), base);
    }
}

}  // namespace qov
