/*
 * Routes script loading by name through the state's `loader_` and strips the stock file and
 * native-library routes out of the Lua tables. Load is the step the by-name entry points share: it
 * compiles and leaves running to its caller. Entry points called by the host work inside Protect,
 * note a load failure in a local string and report it after the protected body has ended. Those
 * called by scripts are closures that Install creates with the state as upvalue 1, and they answer
 * a failure through FailFromLua or with return values.
 */
#include "engine/lua/LuaChunks.h"

#include <algorithm>
#include <exception>

#include "engine/lua/EngineLibSource.h"
#include "engine/lua/LuaCall.h"

namespace engine {

namespace {

// Used as a module's loader after a swallowed compile error. Because it returns nothing, require
// records `true` for the module, so a later require of that name does not load it again.
int NoResults(lua_State*) {
    return 0;
}

std::string CannotOpen(const std::string& name, const std::string& candidates) {
    return "cannot open " + name + ": No such file or directory" + candidates;
}

// Works only inside closures pushed with the state as their first upvalue, as Install does.
LuaState* Owner(lua_State* L) {
    return static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A host-side failure has no script position.
void Report(LuaState& state, LuaResult& out, std::string message) {
    LuaCall::Fail(state, out, {std::move(message), "stack traceback:"});
}

}  // namespace

// Needs the package library to be open already, since the fields are set on its table. The stack
// height is the same on return.
void LuaChunks::Install(LuaState& state, lua_State* L) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    const int package = lua_gettop(L);
    lua_pushliteral(L, "");
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    // Loads native code by file name, around every searcher.
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");
    // The foreign-function library calls and loads any native code: not for scripts.
    lua_getfield(L, package, "preload");
    // ffi has to go from `preload`, `loaded` and the globals alike: require looks in `loaded`
    // first and then in `preload`, so an entry left in either would still hand it out.
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    lua_getfield(L, package, "loaded");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "ffi");
    // Searchers: the preload table, then the host's loader; the path and native-library
    // searchers go.
    lua_getfield(L, package, "loaders");
    if (lua_istable(L, -1)) {
        const int loaders = lua_gettop(L);
        const int n = static_cast<int>(lua_objlen(L, loaders));
        // Clears from the end so the list never has a hole, as require stops at the first nil.
        // With four entries, slots 4, 3 and 2 are emptied, slot 1 (preload) stays, and Require
        // then takes slot 2.
        for (int i = n; i >= 2; --i) {
            lua_pushnil(L);
            lua_rawseti(L, loaders, i);
        }
        lua_pushlightuserdata(L, &state);
        lua_pushcclosure(L, &LuaChunks::Require, 1);
        lua_rawseti(L, loaders, 2);
    }
    lua_settop(L, top);
    lua_pushlightuserdata(L, &state);
    lua_pushcclosure(L, &LuaChunks::DoFile, 1);
    lua_setglobal(L, "dofile");
    lua_pushlightuserdata(L, &state);
    lua_pushcclosure(L, &LuaChunks::LoadFile, 1);
    lua_setglobal(L, "loadfile");
}

// Leaves exactly one new value, the compiled function, on kLoaded and nothing otherwise. `text` is
// written only when the load fails.
LuaChunks::LoadStatus LuaChunks::Load(LuaState& state, lua_State* L, const std::string& name,
                                      LuaChunkUse use, std::string* text) {
    LuaChunk chunk;
    if (state.loader_) {
        try {
            chunk = state.loader_(name, use);
        } catch (const std::exception& e) {
            // A throwing loader counts as a missing chunk. The text starts with a newline and a
            // tab because callers append it to a message as one more tried candidate.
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
        *text = LuaCall::ErrorText(L, -1);
        lua_pop(L, 1);
        return kCompileError;
    }
    return kLoaded;
}

LuaChunkResult LuaChunks::Run(LuaState& state, const std::string& name) {
    LuaChunkResult out;
    if (!state.valid()) {
        out.status = LuaStatus::Failed;
        return out;
    }
    std::string failure;
    // Assigning through the base reference happens after the body has run and replaces only the
    // LuaResult part, so the `loaded` flag set inside survives.
    static_cast<LuaResult&>(out) = state.Protect([&](lua_State* L) {
        std::string text;
        const LoadStatus st = Load(state, L, name, LuaChunkUse::Run, &text);
        if (st != kLoaded) {
            failure = st == kMissing ? CannotOpen(name, text) : std::move(text);
            return;
        }
        out.loaded = true;
        lua_call(L, 0, 0);
    });
    // A load failure ends the body normally, so `out` is still ok and the report is made here. An
    // error raised by the running chunk was already reported by Protect, and the ok test keeps it
    // from being reported twice.
    if (out.ok() && !failure.empty())
        Report(state, out, std::move(failure));
    return out;
}

LuaResult LuaChunks::DoString(LuaState& state, std::string_view code,
                              const std::string& chunkName) {
    LuaResult out;
    if (!state.valid()) {
        out.status = LuaStatus::Failed;
        return out;
    }
    std::string failure;
    out = state.Protect([&](lua_State* L) {
        // The chunk name is passed on unchanged, so a caller who wants file-style messages
        // supplies the "@" itself.
        if (luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) != 0) {
            failure = LuaCall::ErrorText(L, -1);
            return;
        }
        lua_call(L, 0, 0);
    });
    if (out.ok() && !failure.empty())
        Report(state, out, std::move(failure));
    return out;
}

// A host copy that fails to compile is reported, yet the embedded copy still runs and the result
// can be true. A missing host copy falls back silently. False means the embedded copy did not
// compile or the library raised an error.
bool LuaChunks::RunLibrary(LuaState& state) {
    std::string compileError;
    std::string embeddedError;
    LuaResult r = state.Protect([&](lua_State* L) {
        std::string text;
        const LoadStatus st = Load(state, L, LuaState::kLibraryChunk, LuaChunkUse::Library, &text);
        if (st == kCompileError)
            compileError = std::move(text);
        if (st != kLoaded) {
            const std::string name = std::string("@") + LuaState::kLibraryChunk;
            // The length comes from sizeof, so the source must stay an array; with a pointer this
            // would measure the pointer.
            if (luaL_loadbuffer(L, kEngineLibSource, sizeof(kEngineLibSource) - 1, name.c_str()) !=
                0) {
                embeddedError = LuaCall::ErrorText(L, -1);
                return;
            }
        }
        // Whichever copy compiled, its function is on top here, so the table pushed above it
        // becomes its single argument.
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &LuaCall::ProtectedCallFromLua);
        lua_setfield(L, -2, "call");
        lua_call(L, 1, 0);
    });
    LuaResult failed;
    if (!compileError.empty())
        Report(state, failed, std::move(compileError));
    if (!embeddedError.empty())
        Report(state, failed, std::move(embeddedError));
    // Runs even when the library failed.
    state.CacheValueTypes();
    return r.ok() && embeddedError.empty();
}

// --- script-side loaders -------------------------------------------------------------

int LuaChunks::Require(lua_State* L) {
    LuaState* self = Owner(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushliteral(L, "\n\tmodule name is not a string");
        return 1;
    }
    std::string name = lua_tostring(L, 1);
    // The loader gets path-like names: "a.b.c" becomes "a/b/c". DoFile and LoadFile pass their
    // names as given.
    std::replace(name.begin(), name.end(), '.', '/');
    std::string text;
    const LoadStatus st = Load(*self, L, name, LuaChunkUse::Require, &text);
    if (st == kLoaded)
        return 1;
    // A searcher that returns a string tells require to go on, and require adds the text to its
    // "not found" error.
    if (st == kMissing) {
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    LuaCall::FailFromLua(L, lua_gettop(L), text);
    // Swallowed: require yields as if the module produced nothing.
    lua_pushcfunction(L, &NoResults);
    return 1;
}

int LuaChunks::DoFile(lua_State* L) {
    LuaState* self = Owner(L);
    const int base = lua_gettop(L);
    // Testing the exact type refuses numbers too, which lua_isstring would accept.
    if (lua_type(L, 1) != LUA_TSTRING)
        return LuaCall::FailFromLua(L, base, "bad argument #1 to 'dofile' (string expected)");
    std::string name = lua_tostring(L, 1);
    std::string text;
    const LoadStatus st = Load(*self, L, name, LuaChunkUse::Run, &text);
    if (st != kLoaded)
        return LuaCall::FailFromLua(L, base, st == kMissing ? CannotOpen(name, text) : text);
    // Errors inside the chunk travel to the caller like any script error.
    LuaCall::CallFromLua(L, 0, LUA_MULTRET);
    // The call replaces the function with its results, so all that lies above `base` is a result:
    // one argument and two results give 3 - 1 = 2.
    return lua_gettop(L) - base;
}

int LuaChunks::LoadFile(lua_State* L) {
    LuaState* self = Owner(L);
    const int base = lua_gettop(L);
    if (lua_type(L, 1) != LUA_TSTRING)
        return LuaCall::FailFromLua(L, base, "bad argument #1 to 'loadfile' (string expected)");
    std::string name = lua_tostring(L, 1);
    std::string text;
    const LoadStatus st = Load(*self, L, name, LuaChunkUse::LoadFile, &text);
    if (st == kLoaded)
        return 1;
    // As with the stock loadfile, a syntax error comes back as nil plus the message and is not
    // reported; a missing file is.
    if (st == kCompileError) {
        lua_pushnil(L);
        lua_pushlstring(L, text.data(), text.size());
        return 2;
    }
    return LuaCall::FailFromLua(L, base, CannotOpen(name, text));
}

}  // namespace engine
