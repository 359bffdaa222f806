#pragma once

#include <lua.hpp>

#include <string>
#include <string_view>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaState.h"

namespace engine {

// How a state finds and runs chunks: every chunk loaded by name (the entry chunk, the
// script library, require, dofile, loadfile) comes from the host's loader, chunk name
// "@" + name. Nothing is found by file path and no native library is loaded by scripts.
class LuaChunks {
public:
    // At state set-up (protected): the searcher, dofile and loadfile, and the lock-down of
    // native loading (package.path and cpath empty, no loadlib, no file searchers, no ffi).
    static void Install(LuaState& state, lua_State* L);

    static LuaChunkResult Run(LuaState& state, const std::string& name);
    static LuaResult DoString(LuaState& state, std::string_view code, const std::string& chunkName);
    // The script library: the loader's copy, else the embedded one. It gets one argument, a
    // table of the engine's helpers (`call`: a protected call that reports and goes on).
    static bool RunLibrary(LuaState& state);

private:
    enum LoadStatus { kLoaded, kMissing, kCompileError };
    // On kLoaded the function is pushed; otherwise `text` is the tried-candidates text
    // (kMissing) or the compile message.
    static LoadStatus Load(LuaState& state, lua_State* L, const std::string& name, LuaChunkUse use,
                           std::string* text);
    static int Require(lua_State* L);
    static int DoFile(lua_State* L);
    static int LoadFile(lua_State* L);
};

}  // namespace engine
