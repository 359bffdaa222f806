/*
 * Owns a Lua state from creation to close, together with the registry slots, class infos and
 * caches that C++ code keeps for it. References reach the state through a shared anchor: a dropped
 * reference frees its slot at once on the main thread outside a script call, and otherwise waits
 * in a queue for DrainReleaseQueue. Work that may raise a script error runs inside a protected
 * call, so that the error ends there. Dispose marks the anchor dead before it closes the state,
 * which turns later pushes into nil and later releases into nothing.
 */
#include "engine/lua/LuaState.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_set>

#include "engine/app/Logger.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaChunks.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaPackageModule.h"

namespace engine {

namespace {

// Guards g_aliveGenerations. Generation numbers start at 1 and are not handed out twice, so a
// number kept from a closed state cannot match a newer one, and 0 can stand for an empty
// reference.
std::mutex g_generationMutex;
std::unordered_set<uint64_t> g_aliveGenerations;
std::atomic<uint64_t> g_nextGeneration{1};
std::atomic<uint64_t> g_stackViolations{0};

// The state a signal interrupts: the newest live one. Cleared before its state closes.
std::atomic<lua_State*> g_interruptTarget{nullptr};
// The pointer is loaded inside a signal handler, where waiting for a lock could deadlock.
static_assert(std::atomic<lua_State*>::is_always_lock_free);

// Address used as the registry key of the owning LuaState.
const char kStateKey = 0;
// Only main threads are cached: a collected coroutine's address may be reused by another.
lua_State* g_cachedL = nullptr;
LuaState* g_cachedState = nullptr;

int CollectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// True for nil, for a missing argument and for a box whose object is gone. Engine objects are
// asked through their handle, other boxes through the raw pointer; a value without a box, such as
// a number, gives false.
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

// print: the texts go to the engine log. The line is built on the heap, not in a C-stack
// buffer, and each tostring call counts against the nesting cap, so a __tostring that
// prints its own value ends in a stack-overflow error instead of overrunning the C stack.
int Print(lua_State* L) {
    // Taken before tostring is pushed, so the arguments stay at 1..n and the function sits at n +
    // 1.
    const int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        LuaCall::CallFromLua(L, 1, 1);
        size_t len = 0;
        const char* s = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                            ? lua_tolstring(L, -1, &len)
                            : nullptr;
        if (!s)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            line += '\t';
        line.append(s, len);
        lua_pop(L, 1);
    }
    Logger::Log(line);
    return 0;
}

void InterruptHook(lua_State* L, lua_Debug*) {
    // The hook removes itself first, so that it fires once and does not interrupt the handling of
    // its own error.
    lua_sethook(L, nullptr, 0, 0);
    // Inside a hook, level 0 is the running script function.
    luaL_where(L, 0);
    lua_pushliteral(L, "interrupted: the host was asked to quit");
    lua_concat(L, 2);
    lua_error(L);
}

}  // namespace

// The first test needs no lock and covers finalizers that run while the state closes. A slot is
// freed directly only on the main thread outside a call, because UnrefNow works on the main stack
// and registry.
void detail::LuaStateAnchor::Release(int ref) {
    if (!alive.load(std::memory_order_acquire))
        return;
    LuaState* s = state.load();
    if (OnMainThread() && s && !s->inCall()) {
        s->UnrefNow(ref);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Tested again under the mutex: Dispose clears the flag and the queue under the same lock, so
    // no release can enter the queue of a dead state.
    if (alive.load(std::memory_order_relaxed))
        pendingReleases.push_back(ref);
}

void LuaRef::Push(lua_State* L) const {
    if (!IsAlive()) {
        lua_pushnil(L);
        return;
    }
    LuaState* s = cell_->anchor->state.load();
    // A coroutine has its own lua_State but shares the registry, so From still finds the owner.
    // Slot numbers mean nothing in another state's registry, hence nil there.
    if (!s || (s->L() != L && LuaState::From(L) != s)) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

int LuaRef::type() const {
    LuaState* s = state();
    // Reading the type uses the main stack for a moment, which other threads must not touch.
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
    // anchor_ stays unset here; Dispose returns on a null L_ before it would use it.
    if (!L_) {
        Logger::LogError("Lua state creation failed");
        return;
    }
    generation_ = g_nextGeneration.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(g_generationMutex);
        g_aliveGenerations.insert(generation_);
    }
    // The anchor is complete before set-up runs, since references copy it when they are made.
    anchor_ = std::make_shared<detail::LuaStateAnchor>();
    anchor_->state = this;
    anchor_->generation = generation_;
    anchor_->mainThread = std::this_thread::get_id();
    ownerMark_ = ThreadMark();
    // An error raised outside a protected call would end in the panic function, so set-up runs
    // under lua_cpcall, which passes this as a light userdata at index 1.
    if (lua_cpcall(L_, &LuaState::SetupState, this) != 0) {
        Logger::LogError("Lua state set-up failed: " + LuaCall::ErrorText(L_, -1));
    }
    lua_settop(L_, 0);
    g_interruptTarget.store(L_);
}

LuaState::~LuaState() {
    Dispose();
}

int LuaState::SetupState(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, 1));
    // Stored first, so that From can find the owner during the rest of the set-up.
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_pushlightuserdata(L, self);
    lua_rawset(L, LUA_REGISTRYINDEX);
    // Must come before the print replacement below, because the base library installs its own
    // print.
    luaL_openlibs(L);

    lua_pushlightuserdata(L, self);
    lua_pushcclosure(L, &LuaCall::ErrorHandler, 1);
    self->handlerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // Made once: a protected call must not allocate before it is protected.
    lua_pushcfunction(L, &LuaCall::Trampoline);
    self->trampolineRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // Maps a script value to its registry slot; MakeRefNow uses it to find an existing reference
    // and UnrefNow removes the entry.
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
    lua_pushcfunction(L, &Print);
    lua_setglobal(L, "print");
    LuaChunks::Install(*self, L);

    lua_pushcfunction(L, &luaopen_apkio);
    lua_call(L, 0, 0);
    return 0;
}

void LuaState::Dispose() {
    if (!L_)
        return;
    if (callDepth_ > 0) {
        Logger::LogError("Lua state cannot be disposed during a script call");
        return;
    }
    {
        // From here references count as dead. Queued slot numbers can be dropped, since closing
        // frees the whole registry.
        std::lock_guard<std::mutex> lock(anchor_->mutex);
        anchor_->alive.store(false, std::memory_order_release);
        anchor_->pendingReleases.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_generationMutex);
        g_aliveGenerations.erase(generation_);
    }
    lua_State* L = L_;
    // A signal arriving from here on finds no state to hook.
    lua_State* expected = L;
    // Clears the target only if it is still this state; closing an older state leaves a newer one
    // interruptible.
    g_interruptTarget.compare_exchange_strong(expected, nullptr);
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
    // Boxes inside the state point to their class info, so these containers are emptied only after
    // the close. References that outlive the state hold their own cell and anchor.
    cells_.clear();
    classes_.clear();
    records_.clear();
    arrayMetatables_.clear();
    preloads_.clear();
    for (int& r : valueTypeRefs_)
        r = LUA_NOREF;
    liveRefs_ = 0;
}

bool LuaState::IsGenerationAlive(uint64_t generation) {
    std::lock_guard<std::mutex> lock(g_generationMutex);
    return g_aliveGenerations.count(generation) != 0;
}

// The registry is shared by all coroutines of a state, so any of its threads leads to the same
// owner. A state without the key gives null. The stack is left as it was.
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

bool LuaState::Start(const LuaStartGlobals& globals) {
    if (!valid())
        return false;
    bool ok = Protect([&](lua_State* L) {
                  for (const auto& [name, value] : globals.flags) {
                      lua_pushboolean(L, value ? 1 : 0);
                      lua_setglobal(L, name.c_str());
                  }
              }).ok();
    // The earlier result comes last in the && here and below, so that each step runs even when the
    // one before it failed, and the function still returns false.
    if (!globals.prelude.empty())
        ok = DoString(globals.prelude, "=enginestart").ok() && ok;
    return LuaChunks::RunLibrary(*this) && ok;
}

void LuaState::SetJitEnabled(bool on) {
    if (valid())
        luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | (on ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
}

void LuaState::CacheValueTypes() {
    static const char* const kNames[] = {"Vector2", "Vector3",  "Vector4", "Quaternion",
                                         "Color",   "Ray",      "Bounds",  "RayHit",
                                         "Touch",   "LayerMask"};
    // The names must also keep the order of LuaValueType, because PushValueTypeMetatable uses the
    // enum value as the index.
    static_assert(std::size(kNames) == static_cast<size_t>(LuaValueType::Count));
    Protect([this](lua_State* L) {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (valueTypeRefs_[i] != LUA_NOREF)
                luaL_unref(L, LUA_REGISTRYINDEX, valueTypeRefs_[i]);
            // Reset before the lookup, which may raise, so that a freed slot number is not left
            // behind. luaL_ref pops the table; the other branch pops by hand.
            valueTypeRefs_[i] = LUA_NOREF;
            lua_getglobal(L, kNames[i]);
            if (lua_istable(L, -1)) {
                valueTypeRefs_[i] = luaL_ref(L, LUA_REGISTRYINDEX);
            } else {
                lua_pop(L, 1);
            }
        }
    });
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
    preloads_.clear();
}

void LuaState::AddPreload(const char* name, lua_CFunction open) {
    if (name && open)
        preloads_.emplace_back(name, open);
}

// Writes the collected openers into package.preload, where require finds them on first use. The
// list is emptied even when the call fails.
void LuaState::EndPreload() {
    if (!valid() || preloads_.empty())
        return;
    Protect([this](lua_State* L) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        if (!lua_istable(L, -1))
            return;
        for (const auto& [name, open] : preloads_) {
            lua_pushcfunction(L, open);
            lua_setfield(L, -2, name.c_str());
        }
    });
    preloads_.clear();
}

bool LuaState::OpenLibrary(lua_CFunction open) {
    return valid() && Call(LuaTarget::Native(open)).ok();
}

bool LuaState::OpenModule(const char* name, lua_CFunction open) {
    if (!valid())
        return false;
    return Protect([&](lua_State* L) {
               lua_pushcfunction(L, open);
               lua_call(L, 0, 1);
               // _LOADED is the table behind package.loaded, so a later require of this name
               // returns the module without searching for it.
               lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
               lua_pushvalue(L, -2);
               lua_setfield(L, -2, name);
           })
        .ok();
}

int64_t LuaState::MemoryBytes() const {
    if (!valid()) {
        return 0;
    }
    // The first count is in whole kilobytes, the second the remaining bytes: 3 and 100 give 3 *
    // 1024 + 100 = 3172. The cast comes first so that the product is computed in 64 bits.
    return int64_t(lua_gc(L_, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L_, LUA_GCCOUNTB, 0);
}

void LuaState::FullGC() {
    if (valid())
        Protect([](lua_State* L) { CollectGarbage(L); });
}

LuaChunkResult LuaState::RunChunk(const std::string& name) {
    return LuaChunks::Run(*this, name);
}

LuaResult LuaState::DoString(std::string_view code, const std::string& chunkName) {
    return LuaChunks::DoString(*this, code, chunkName);
}

LuaRef LuaState::GetFunction(std::string_view path, bool logMiss) {
    if (!valid())
        return {};
    LuaRef ref;
    LuaTarget target = LuaTarget::Global(path, logMiss ? LuaMiss::Log : LuaMiss::Silent);
    // A miss is not a script error, so it leaves the protected call as a flag and is handled
    // afterwards, and only when the lookup itself raised nothing.
    bool missing = false;
    LuaResult r = Protect([&](lua_State* L) {
        if (LuaCall::PushTarget(L, target) < 0) {
            missing = true;
            return;
        }
        ref = MakeRefNow(L, -1);
    });
    if (r.ok() && missing) {
        LuaResult miss;
        LuaCall::Missing(target, miss);
    }
    return ref;
}

LuaRef LuaState::GetTable(std::string_view path, bool logMiss) {
    if (!valid())
        return {};
    LuaRef ref;
    Protect([&](lua_State* L) {
        const char* p = path.data();
        const char* end = p + path.size();
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        // For "a.b" the first pass replaces the key "a" with its value, and the second finds "b"
        // and ends at the last segment. A value on the way that is not a table stops the loop and
        // the result stays empty.
        while (lua_istable(L, -1)) {
            const char* dot = std::find(p, end, '.');
            lua_pushlstring(L, p, static_cast<size_t>(dot - p));
            lua_gettable(L, -2);
            if (dot == end) {
                if (lua_istable(L, -1))
                    ref = MakeRefNow(L, -1);
                return;
            }
            p = dot + 1;
        }
    });
    if (ref.empty() && logMiss)
        Logger::LogWarning("Lua table " + std::string(path) + " not exists");
    return ref;
}

LuaRef LuaState::NewTable() {
    LuaRef ref;
    if (valid()) {
        Protect([&](lua_State* L) {
            lua_newtable(L);
            ref = MakeRefNow(L, -1);
        });
    }
    return ref;
}

LuaRef LuaState::MakeRef(int idx) {
    return MakeRef(L_, idx);
}

LuaRef LuaState::MakeRef(lua_State* L, int idx) {
    if (!valid() || !anchor_->OnMainThread() || lua_isnoneornil(L, idx))
        return {};
    // Inside a script call the enclosing call protects the registry writes.
    if (inCall() || L != L_)
        return MakeRefNow(L, idx);
    // Made absolute because later pushes would shift a relative index: with 5 values on the stack,
    // -2 becomes 4. Pseudo-indices are left alone.
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    LuaRef ref;
    LuaResult out;
    // The value at idx is handed to the protected function as its argument, hence index 1. The
    // captureless lambda below turns the void pointer back into this body.
    auto body = [&](lua_State* l) { ref = MakeRefNow(l, 1); };
    using B = decltype(body);
    LuaCall::RunProtected(
        *this, [](lua_State* l, void* c) { (*static_cast<B*>(c))(l); }, &body, out, idx);
    return ref;
}

LuaRef LuaState::MakeRefNow(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx))
        return {};
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    int t = lua_type(L, idx);
    // Only these types are looked up by identity and share a slot; numbers, strings and booleans
    // get a new slot each time.
    bool shared = t == LUA_TFUNCTION || t == LUA_TTABLE || t == LUA_TUSERDATA || t == LUA_TTHREAD;
    if (shared) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, refIndexRef_);
        lua_pushvalue(L, idx);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            int existing = static_cast<int>(lua_tointeger(L, -1));
            auto it = cells_.find(existing);
            if (it != cells_.end()) {
                // The cell may have expired while its release still waits in the queue. Then a new
                // slot is taken and the index entry is overwritten with it.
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
    // Only reads and stores into existing slots: nothing here allocates.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    // Nil cannot be a table key, so an empty slot has no index entry to remove.
    if (!lua_isnil(L_, -1)) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, refIndexRef_);
        lua_pushvalue(L_, -2);
        lua_rawget(L_, -2);
        // The entry may already name a newer slot: if the value moved from 7 to 9 before 7 was
        // released, releasing 7 must leave the entry for 9.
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
    // Freed after the index entry is gone, because luaL_ref may give the same number to another
    // value.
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
        if (anchor_->pendingReleases.empty())
            return;
        // Swapped out so that the slots are freed without holding the mutex, and other threads can
        // keep queueing.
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
    // Counts the slots freed by the drain; the sweep above only removes expired map entries. With
    // 10 before and 3 queued, the result is 3.
    return before - liveRefs_;
}

bool LuaState::RefuseOffThread() {
    Logger::LogError("Lua called off the main thread");
    return false;
}

bool LuaState::Report(const LuaError& error) {
    if (!reporter_) {
        Logger::LogError(error.message, error.traceback);
        return false;
    }
    // The reporter calls the scripts' handler: give that call room above the cap.
    struct Room {
        LuaState& s;
        int saved;
        explicit Room(LuaState& state) : s(state), saved(state.depthLimit_) {
            // At depth 20 the limit becomes at least 28. The destructor restores the old one, also
            // when the reporter throws.
            s.depthLimit_ = std::max(s.depthLimit_, s.callDepth_ + 8);
        }
        ~Room() { s.depthLimit_ = saved; }
    } room(*this);
    // The copy keeps the callable alive should the reporter be replaced while it runs.
    LuaErrorReporter reporter = reporter_;
    try {
        return reporter(error);
    } catch (const std::exception& e) {
        Logger::LogError(std::string("Lua error reporter failed: ") + e.what());
    } catch (...) {
        Logger::LogError("Lua error reporter failed");
    }
    return false;
}

void LuaState::InterruptFromSignal() {
    // lua_sethook only stores the hook: it may be called from a signal handler.
    if (lua_State* L = g_interruptTarget.load())
        lua_sethook(L, &InterruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

void LuaState::CancelInterrupt() {
    if (lua_State* L = g_interruptTarget.load())
        lua_sethook(L, nullptr, 0, 0);
}

uint64_t LuaState::stackViolations() {
    return g_stackViolations.load();
}

void LuaState::CheckStack(lua_State* L, int expectedTop, const char* where) {
    int top = lua_gettop(L);
    if (top == expectedTop)
        return;
    // The difference is counted and logged but not repaired; the counter is shared by all states.
    g_stackViolations.fetch_add(1);
    Logger::LogError(std::string("Lua stack unbalanced in ") + where + ": " + std::to_string(top) +
                     " instead of " + std::to_string(expectedTop));
}

LuaClassInfo* LuaState::FindClass(std::type_index type) const {
    auto it = classes_.find(type);
    return it == classes_.end() ? nullptr : it->second.get();
}

// The returned pointer stays valid when the map grows, because the map holds only the owning
// pointer. Adding a type again destroys its earlier info.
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

}  // namespace engine
