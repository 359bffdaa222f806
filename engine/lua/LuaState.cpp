#include "engine/lua/LuaState.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_set>

#include "engine/app/Logger.h"
#include "engine/lua/EngineLibSource.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaPackageModule.h"

namespace engine {

namespace {

std::mutex g_generationMutex;
std::unordered_set<uint64_t> g_aliveGenerations;
std::atomic<uint64_t> g_nextGeneration{1};
std::atomic<uint64_t> g_stackViolations{0};
LuaErrorReporter g_reporter;

// Address used as the registry key of the owning LuaState.
const char kStateKey = 0;
// Only main threads are cached: a collected coroutine's address may be reused by another.
lua_State* g_cachedL = nullptr;
LuaState* g_cachedState = nullptr;

thread_local std::string t_pushError;
thread_local std::string t_convertError;
thread_local std::string t_callError;

const char* kDefaultHandlers = R"(
function __G__TRACKBACK_ERROR__(prefix, message, stackTrace)
    print("----------------------------------------")
    print(tostring(prefix) .. tostring(message) .. "\n" .. tostring(stackTrace) .. "\n")
end
function __G__TRACKBACK_CRASH__(path, stackTrace)
    print("----------------------------------------")
    print("CRASH: " .. tostring(path) .. "\n" .. tostring(stackTrace) .. "\n")
end
)";

std::string ErrorText(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    return std::string("(error object is a ") + lua_typename(L, t) + " value)";
}

std::string Traceback(lua_State* L) {
    luaL_traceback(L, L, nullptr, 1);
    std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return t;
}

// Looks up a dotted path from the globals; returns the value or nil. Called protected.
int PathLookup(lua_State* L) {
    size_t n = 0;
    const char* p = lua_tolstring(L, 1, &n);
    const char* end = p + n;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    while (p <= end) {
        const char* dot = std::find(p, end, '.');
        if (!lua_istable(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, p, static_cast<size_t>(dot - p));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        p = dot + 1;
    }
    return 1;
}

int NoResults(lua_State*) {
    return 0;
}

int CollectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int IsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const detail::LuaObjectBox* box = detail::ToBox(L, 1);
    bool null = false;
    if (box)
        null = box->cls->engineObject ? box->handle.Get() == nullptr : box->raw == nullptr;
    lua_pushboolean(L, null ? 1 : 0);
    return 1;
}

}  // namespace

namespace detail {

void SetPushError(std::string message) {
    t_pushError = std::move(message);
}
std::string TakePushError() {
    std::string s = std::move(t_pushError);
    t_pushError.clear();
    return s.empty() ? "value cannot be pushed" : s;
}
void SetConvertError(std::string message) {
    t_convertError = std::move(message);
}
std::string TakeConvertError() {
    std::string s = std::move(t_convertError);
    t_convertError.clear();
    return s.empty() ? "conversion failed" : s;
}
void SetCallError(std::string message) {
    t_callError = std::move(message);
}
const std::string& CallErrorText() {
    return t_callError;
}

void LuaStateAnchor::Release(int ref) {
    if (!alive.load(std::memory_order_acquire))
        return;
    LuaState* s = state.load();
    if (OnMainThread() && s && !s->inCall()) {
        s->UnrefNow(ref);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (alive.load(std::memory_order_relaxed))
        pendingReleases.push_back(ref);
}

}  // namespace detail

void LuaRef::Push(lua_State* L) const {
    if (!IsAlive()) {
        lua_pushnil(L);
        return;
    }
    LuaState* s = cell_->anchor->state.load();
    if (!s || (s->L() != L && LuaState::From(L) != s)) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

int LuaRef::type() const {
    LuaState* s = state();
    if (!s || !s->valid() || !cell_->anchor->OnMainThread())
        return LUA_TNONE;
    lua_rawgeti(s->L(), LUA_REGISTRYINDEX, cell_->ref);
    int t = lua_type(s->L(), -1);
    lua_pop(s->L(), 1);
    return t;
}

LuaState::LuaState() {
    for (int& r : valueTypeRefs_)
        r = LUA_NOREF;
    L_ = luaL_newstate();
    if (!L_) {
        Logger::LogError("Lua state creation failed");
        return;
    }
    generation_ = g_nextGeneration.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(g_generationMutex);
        g_aliveGenerations.insert(generation_);
    }
    anchor_ = std::make_shared<detail::LuaStateAnchor>();
    anchor_->state = this;
    anchor_->generation = generation_;
    anchor_->mainThread = std::this_thread::get_id();
    ownerMark_ = ThreadMark();
    if (lua_cpcall(L_, &LuaState::SetupState, this) != 0) {
        Logger::LogError("Lua state set-up failed: " + ErrorText(L_, -1));
    }
    lua_settop(L_, 0);
}

LuaState::~LuaState() {
    Dispose();
}

int LuaState::SetupState(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_pushlightuserdata(L, self);
    lua_rawset(L, LUA_REGISTRYINDEX);
    luaL_openlibs(L);

    lua_pushlightuserdata(L, self);
    lua_pushcclosure(L, &LuaState::ErrorHandler, 1);
    self->handlerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    self->refIndexRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // One userdata per object while scripts hold it; weak so the cache keeps nothing alive.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    self->objectCacheRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, &IsNull);
    lua_setglobal(L, "IsNull");
    lua_pushcfunction(L, &LuaState::Print);
    lua_setglobal(L, "print");
    self->InstallLoaders();

    lua_pushcfunction(L, &luaopen_apkio);
    lua_call(L, 0, 0);
    return 0;
}

void LuaState::InstallLoaders() {
    lua_State* L = L_;
    lua_getglobal(L, "package");
    // Scripts are found only through the host's loader; no native module is loaded by path.
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = n; i >= 2; --i) {
            lua_rawgeti(L, -1, i);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &LuaState::Require, 1);
        lua_rawseti(L, -2, 2);
    }
    lua_pop(L, 2);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &LuaState::DoFile, 1);
    lua_setglobal(L, "dofile");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &LuaState::LoadFile, 1);
    lua_setglobal(L, "loadfile");
}

void LuaState::Dispose() {
    if (!L_)
        return;
    if (callDepth_ > 0) {
        Logger::LogError("Lua state cannot be disposed during a script call");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(anchor_->mutex);
        anchor_->alive.store(false, std::memory_order_release);
        anchor_->pendingReleases.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_generationMutex);
        g_aliveGenerations.erase(generation_);
    }
    lua_State* L = L_;
    // Finalizers run inside close: keep reference releases out of the registry meanwhile.
    ++callDepth_;
    lua_close(L);
    --callDepth_;
    L_ = nullptr;
    if (g_cachedL == L) {
        g_cachedL = nullptr;
        g_cachedState = nullptr;
    }
    anchor_->state = nullptr;
    cells_.clear();
    classes_.clear();
    records_.clear();
    arrayMetatables_.clear();
    for (int& r : valueTypeRefs_)
        r = LUA_NOREF;
    liveRefs_ = 0;
}

bool LuaState::IsGenerationAlive(uint64_t generation) {
    std::lock_guard<std::mutex> lock(g_generationMutex);
    return g_aliveGenerations.count(generation) != 0;
}

LuaState* LuaState::From(lua_State* L) {
    if (!L)
        return nullptr;
    if (L == g_cachedL)
        return g_cachedState;
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* s = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (s && s->L_ == L) {
        g_cachedL = L;
        g_cachedState = s;
    }
    return s;
}

bool LuaState::Start() {
    if (!valid())
        return false;
    SetStartGlobals();
    bool ok = DoString(kDefaultHandlers, "=enginestart").ok();
    return RunLibrary() && ok;
}

void LuaState::SetStartGlobals() {
    static const std::pair<const char*, bool> kFlags[] = {
        {"ENGINE_2022", true},
        {"ENGINE_EDITOR", false},
        {"ENGINE_EDITOR_WIN", false},
        {"ENGINE_EDITOR_OSX", false},
        {"ENGINE_STANDALONE", false},
        {"ENGINE_STANDALONE_WIN", false},
        {"ENGINE_STANDALONE_OSX", false},
        {"ENGINE_IOS", false},
        {"ENGINE_ANDROID", true},
        {"QOV_DEBUG", false},
        {"QOV_BUNDLE", false},
        {"IS_CLIENT", true},
        {"QOV_TEST", false},
        {"QOV_TESTLANG", false},
        {"QOV_TESTAB", false},
        {"QOV_KO_KR_TEST", false},
    };
    for (const auto& [name, value] : kFlags) {
        lua_pushboolean(L_, value ? 1 : 0);
        lua_setglobal(L_, name);
    }
}

bool LuaState::RunLibrary() {
    int top = lua_gettop(L_);
    std::string text;
    LoadStatus st = LoadChunk(L_, kLibraryChunk, LuaChunkUse::Library, &text);
    if (st == kCompileError) {
        Fail({text, ""});
    }
    if (st != kLoaded) {
        std::string name = std::string("@") + kLibraryChunk;
        if (luaL_loadbuffer(L_, kEngineLibSource, sizeof(kEngineLibSource) - 1, name.c_str()) !=
            0) {
            LuaError e{ErrorText(L_, -1), ""};
            lua_settop(L_, top);
            Fail(std::move(e));
            return false;
        }
    }
    int h = PushErrorHandler();
    lua_insert(L_, h - 1);
    LuaResult r = PCallAt(h - 1, 0, 0);
    lua_settop(L_, top);
    CacheValueTypes();
    return r.ok();
}

void LuaState::CacheValueTypes() {
    static const char* const kNames[] = {"Vector2", "Vector3",  "Vector4", "Quaternion",
                                         "Color",   "Ray",      "Bounds",  "RayHit",
                                         "Touch",   "LayerMask"};
    static_assert(std::size(kNames) == static_cast<size_t>(LuaValueType::Count));
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (valueTypeRefs_[i] != LUA_NOREF)
            luaL_unref(L_, LUA_REGISTRYINDEX, valueTypeRefs_[i]);
        lua_getglobal(L_, kNames[i]);
        valueTypeRefs_[i] = lua_istable(L_, -1) ? luaL_ref(L_, LUA_REGISTRYINDEX) : LUA_NOREF;
        if (valueTypeRefs_[i] == LUA_NOREF)
            lua_pop(L_, 1);
    }
}

void LuaState::PushValueTypeMetatable(lua_State* L, LuaValueType type) const {
    int i = static_cast<int>(type);
    if (i < 0 || i >= static_cast<int>(LuaValueType::Count) || valueTypeRefs_[i] == LUA_NOREF) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, valueTypeRefs_[i]);
}

void LuaState::BeginPreload() {
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "preload");
    lua_remove(L_, -2);
    preloadIndex_ = lua_gettop(L_);
}

void LuaState::AddPreload(const char* name, lua_CFunction open) {
    if (preloadIndex_ <= 0 || !lua_istable(L_, preloadIndex_))
        return;
    lua_pushcfunction(L_, open);
    lua_setfield(L_, preloadIndex_, name);
}

void LuaState::EndPreload() {
    if (preloadIndex_ > 0)
        lua_settop(L_, preloadIndex_ - 1);
    preloadIndex_ = 0;
}

bool LuaState::OpenLibrary(lua_CFunction open) {
    if (!valid())
        return false;
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, open);
    LuaResult r = PCall(0, 0);
    lua_settop(L_, top);
    return r.ok();
}

bool LuaState::OpenModule(const char* name, lua_CFunction open) {
    if (!valid())
        return false;
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, open);
    LuaResult r = PCall(0, 1);
    if (r.ok()) {
        PushLoadedTable();
        lua_pushvalue(L_, -2);
        lua_setfield(L_, -2, name);
    }
    lua_settop(L_, top);
    return r.ok();
}

void LuaState::PushLoadedTable() {
    lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
}

void LuaState::FullGC() {
    if (!valid())
        return;
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, &CollectGarbage);
    PCall(0, 0);
    lua_settop(L_, top);
}

LuaState::LoadStatus LuaState::LoadChunk(lua_State* L, const std::string& name, LuaChunkUse use,
                                         std::string* text) {
    LuaChunk chunk;
    if (loader_) {
        try {
            chunk = loader_(name, use);
        } catch (const std::exception& e) {
            chunk = LuaChunk{};
            chunk.notFound = std::string("\n\tloader failed: ") + e.what();
        }
    }
    if (!chunk.found) {
        *text = std::move(chunk.notFound);
        return kMissing;
    }
    std::string chunkName = "@" + name;
    if (luaL_loadbuffer(L, chunk.bytes.data(), chunk.bytes.size(), chunkName.c_str()) != 0) {
        *text = ErrorText(L, -1);
        lua_pop(L, 1);
        return kCompileError;
    }
    return kLoaded;
}

LuaResult LuaState::RunChunk(const std::string& name) {
    if (!valid())
        return {LuaStatus::Failed, {}};
    int top = lua_gettop(L_);
    std::string text;
    LoadStatus st = LoadChunk(L_, name, LuaChunkUse::Run, &text);
    if (st == kMissing) {
        return Fail({"cannot open " + name + ": No such file or directory" + text, Traceback(L_)});
    }
    if (st == kCompileError)
        return Fail({text, Traceback(L_)});
    int h = PushErrorHandler();
    lua_insert(L_, h - 1);
    LuaResult r = PCallAt(h - 1, 0, 0);
    lua_settop(L_, top);
    return r;
}

LuaResult LuaState::DoString(std::string_view code, const std::string& chunkName) {
    if (!valid())
        return {LuaStatus::Failed, {}};
    int top = lua_gettop(L_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0) {
        LuaError e{ErrorText(L_, -1), Traceback(L_)};
        lua_settop(L_, top);
        return Fail(std::move(e));
    }
    int h = PushErrorHandler();
    lua_insert(L_, h - 1);
    LuaResult r = PCallAt(h - 1, 0, 0);
    lua_settop(L_, top);
    return r;
}

bool LuaState::LookupPath(std::string_view path) {
    lua_pushcfunction(L_, &PathLookup);
    lua_pushlstring(L_, path.data(), path.size());
    return PCall(1, 1).ok();
}

LuaRef LuaState::GetFunction(std::string_view path, bool logMiss) {
    if (!valid())
        return {};
    int top = lua_gettop(L_);
    LuaRef ref;
    if (LookupPath(path) && lua_isfunction(L_, -1))
        ref = MakeRef(-1);
    lua_settop(L_, top);
    if (ref.empty() && logMiss) {
        Logger::LogWarning("Lua function " + std::string(path) + " not exists");
    }
    return ref;
}

LuaRef LuaState::GetTable(std::string_view path, bool logMiss) {
    if (!valid())
        return {};
    int top = lua_gettop(L_);
    LuaRef ref;
    if (LookupPath(path) && lua_istable(L_, -1))
        ref = MakeRef(-1);
    lua_settop(L_, top);
    if (ref.empty() && logMiss)
        Logger::LogWarning("Lua table " + std::string(path) + " not exists");
    return ref;
}

LuaRef LuaState::NewTable() {
    if (!valid())
        return {};
    lua_newtable(L_);
    LuaRef r = MakeRef(-1);
    lua_pop(L_, 1);
    return r;
}

LuaRef LuaState::MakeRef(int idx) {
    return MakeRef(L_, idx);
}

LuaRef LuaState::MakeRef(lua_State* L, int idx) {
    if (!valid() || !anchor_->OnMainThread() || lua_isnoneornil(L, idx))
        return {};
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    int t = lua_type(L, idx);
    bool shared = t == LUA_TFUNCTION || t == LUA_TTABLE || t == LUA_TUSERDATA || t == LUA_TTHREAD;
    if (shared) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, refIndexRef_);
        lua_pushvalue(L, idx);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            int existing = static_cast<int>(lua_tointeger(L, -1));
            auto it = cells_.find(existing);
            if (it != cells_.end()) {
                if (auto cell = it->second.lock()) {
                    lua_pop(L, 2);
                    return LuaRef(std::move(cell));
                }
            }
        }
        lua_pop(L, 2);
    }
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (shared) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, refIndexRef_);
        lua_pushvalue(L, idx);
        lua_pushinteger(L, ref);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    auto cell = std::make_shared<detail::LuaRefCell>(anchor_, ref);
    cells_[ref] = cell;
    ++liveRefs_;
    return LuaRef(std::move(cell));
}

void LuaState::UnrefNow(int ref) {
    if (!L_)
        return;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    if (!lua_isnil(L_, -1)) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, refIndexRef_);
        lua_pushvalue(L_, -2);
        lua_rawget(L_, -2);
        if (lua_type(L_, -1) == LUA_TNUMBER && lua_tointeger(L_, -1) == ref) {
            lua_pop(L_, 1);
            lua_pushvalue(L_, -2);
            lua_pushnil(L_);
            lua_rawset(L_, -3);
        } else {
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    cells_.erase(ref);
    if (liveRefs_ > 0)
        --liveRefs_;
}

void LuaState::DrainReleaseQueue() {
    if (!valid() || callDepth_ > 0)
        return;
    std::vector<int> refs;
    {
        std::lock_guard<std::mutex> lock(anchor_->mutex);
        refs.swap(anchor_->pendingReleases);
    }
    for (int r : refs)
        UnrefNow(r);
}

size_t LuaState::RefreshDelegates() {
    if (!valid() || callDepth_ > 0)
        return 0;
    size_t before = liveRefs_;
    DrainReleaseQueue();
    for (auto it = cells_.begin(); it != cells_.end();) {
        it = it->second.expired() ? cells_.erase(it) : std::next(it);
    }
    return before - liveRefs_;
}

LuaResult LuaState::PCall(int nargs, int nresults) {
    int fn = lua_gettop(L_) - nargs;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, handlerRef_);
    lua_insert(L_, fn);
    LuaResult r = PCallAt(fn, nargs, nresults);
    if (r.ok())
        lua_remove(L_, fn);
    return r;
}

LuaResult LuaState::PCallAt(int handlerIndex, int nargs, int nresults) {
    LuaResult r;
    r.status = PCallFast(handlerIndex, nargs, nresults, &r.error);
    return r;
}

bool LuaState::RefuseOffThread() {
    Logger::LogError("Lua called off the main thread");
    return false;
}

LuaStatus LuaState::OffThread(int handlerIndex) {
    lua_settop(L_, handlerIndex - 1);
    Logger::LogError("Lua called off the main thread");
    return LuaStatus::Failed;
}

LuaStatus LuaState::Failure(int handlerIndex, LuaError* out) {
    bool alreadyReported = false;
    if (raisedRef_ != LUA_NOREF) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, raisedRef_);
        alreadyReported = lua_rawequal(L_, -1, -2) != 0;
        lua_pop(L_, 1);
    }
    LuaError error{ErrorText(L_, -1), std::move(pendingTraceback_)};
    pendingTraceback_.clear();
    lua_settop(L_, handlerIndex - 1);
    if (alreadyReported || callDepth_ == 0) {
        LuaError raised = std::move(raisedError_);
        luaL_unref(L_, LUA_REGISTRYINDEX, raisedRef_);
        raisedRef_ = LUA_NOREF;
        raisedError_ = {};
        if (alreadyReported) {
            if (out)
                *out = std::move(raised);
            return LuaStatus::Raised;
        }
    }
    LuaResult r = Fail(std::move(error));
    if (out)
        *out = std::move(r.error);
    return r.status;
}

int LuaState::ErrorHandler(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    luaL_traceback(L, L, nullptr, 1);
    const char* t = lua_tostring(L, -1);
    self->pendingTraceback_ = t ? t : "";
    lua_pop(L, 1);
    return 1;
}

LuaResult LuaState::Fail(LuaError error) {
    bool raise = ReportError(error);
    return {raise ? LuaStatus::Raised : LuaStatus::Failed, std::move(error)};
}

void LuaState::SetErrorReporter(LuaErrorReporter reporter) {
    g_reporter = std::move(reporter);
}

bool LuaState::ReportError(const LuaError& error) {
    LuaErrorReporter reporter = g_reporter;
    if (reporter) {
        try {
            return reporter(error);
        } catch (const std::exception& e) {
            Logger::LogError(std::string("Lua error reporter failed: ") + e.what());
            return false;
        } catch (...) {
            Logger::LogError("Lua error reporter failed");
            return false;
        }
    }
    Logger::LogError(error.message, error.traceback);
    return false;
}

LuaError LuaState::MakeError(lua_State* L, std::string message) {
    return {std::move(message), Traceback(L)};
}

bool LuaState::ReportFromLua(lua_State* L, int base, const std::string& message) {
    luaL_where(L, 1);
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    text += message;
    lua_settop(L, base);
    LuaError error{text, Traceback(L)};
    if (!ReportError(error))
        return false;
    lua_pushlstring(L, text.data(), text.size());
    if (LuaState* s = From(L))
        s->MarkRaised(L, error);
    return true;
}

int LuaState::FailFromLua(lua_State* L, int base, const std::string& message) {
    if (ReportFromLua(L, base, message))
        return lua_error(L);
    if (s_stackChecks)
        CheckStack(L, base, "error path");
    return 0;
}

void LuaState::MarkRaised(lua_State* L, const LuaError& error) {
    if (raisedRef_ != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, raisedRef_);
    lua_pushvalue(L, -1);
    raisedRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    raisedError_ = error;
}

uint64_t LuaState::stackViolations() {
    return g_stackViolations.load();
}

void LuaState::CheckStack(lua_State* L, int expectedTop, const char* where) {
    int top = lua_gettop(L);
    if (top == expectedTop)
        return;
    g_stackViolations.fetch_add(1);
    Logger::LogError(std::string("Lua stack unbalanced in ") + where + ": " + std::to_string(top) +
                     " instead of " + std::to_string(expectedTop));
}

LuaClassInfo* LuaState::FindClass(std::type_index type) const {
    auto it = classes_.find(type);
    return it == classes_.end() ? nullptr : it->second.get();
}

LuaClassInfo* LuaState::AddClass(std::type_index type, std::unique_ptr<LuaClassInfo> info) {
    LuaClassInfo* raw = info.get();
    classes_[type] = std::move(info);
    return raw;
}

void LuaState::AddRecord(std::unique_ptr<detail::LuaBindingRecord> record) {
    records_.push_back(std::move(record));
}

int LuaState::ArrayMetatable(std::type_index type) const {
    auto it = arrayMetatables_.find(type);
    return it == arrayMetatables_.end() ? LUA_NOREF : it->second;
}

// --- script-side loaders -------------------------------------------------------------

int LuaState::RequireImpl(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushliteral(L, "\n\tmodule name is not a string");
        return 1;
    }
    std::string name = lua_tostring(L, 1);
    std::replace(name.begin(), name.end(), '.', '/');
    std::string text;
    LoadStatus st = self->LoadChunk(L, name, LuaChunkUse::Require, &text);
    if (st == kLoaded)
        return 1;
    if (st == kMissing) {
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    if (ReportFromLua(L, lua_gettop(L), text))
        return -1;
    // Swallowed: require yields as if the module produced nothing.
    lua_pushcfunction(L, &NoResults);
    return 1;
}

int LuaState::Require(lua_State* L) {
    int n = RequireImpl(L);
    return n >= 0 ? n : lua_error(L);
}

int LuaState::DoFileImpl(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    int base = lua_gettop(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        return ReportFromLua(L, base, "bad argument #1 to 'dofile' (string expected)") ? -1 : 0;
    }
    std::string name = lua_tostring(L, 1);
    std::string text;
    LoadStatus st = self->LoadChunk(L, name, LuaChunkUse::Run, &text);
    if (st == kLoaded)
        return 1;
    if (st == kMissing)
        text = "cannot open " + name + ": No such file or directory" + text;
    return ReportFromLua(L, base, text) ? -1 : 0;
}

int LuaState::DoFile(lua_State* L) {
    int base = lua_gettop(L);
    int n = DoFileImpl(L);
    if (n < 0)
        return lua_error(L);
    if (n == 0)
        return 0;
    // Errors inside the chunk travel to the caller like any script error.
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

int LuaState::LoadFileImpl(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    int base = lua_gettop(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        return ReportFromLua(L, base, "bad argument #1 to 'loadfile' (string expected)") ? -1 : 0;
    }
    std::string name = lua_tostring(L, 1);
    std::string text;
    LoadStatus st = self->LoadChunk(L, name, LuaChunkUse::LoadFile, &text);
    if (st == kLoaded)
        return 1;
    if (st == kCompileError) {
        lua_pushnil(L);
        lua_pushlstring(L, text.data(), text.size());
        return 2;
    }
    text = "cannot open " + name + ": No such file or directory" + text;
    return ReportFromLua(L, base, text) ? -1 : 0;
}

int LuaState::LoadFile(lua_State* L) {
    int n = LoadFileImpl(L);
    return n >= 0 ? n : lua_error(L);
}

int LuaState::Print(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    lua_getglobal(L, "tostring");
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string");
        if (i > 1)
            luaL_addchar(&b, '\t');
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    Logger::Log(std::string_view(s, len));
    return 0;
}

}  // namespace engine
