/*
 * Converts argument lists built at run time into Lua values by mutual recursion. PushArg visits
 * one variant, PushArgList builds a table for a nested list and calls PushArg for its elements,
 * and the depth passed between them bounds the nesting.
 */
#include "engine/lua/LuaArgs.h"

#include <type_traits>
#include <variant>

namespace engine::detail {

LuaConversion PushArgList(lua_State* L, const LuaArgs& args, int depth) {
    // Nested lists take a slot per level: room is asked for, not assumed.
    if (depth >= kMaxArgDepth || !lua_checkstack(L, 2)) {
        lua_pushnil(L);
        return LuaConversion::Fail("stack overflow (arguments nested too deeply)");
    }
    lua_createtable(L, static_cast<int>(args.size()), 0);
    // Lua tables count from 1, so args[0] lands in t[1]. A failed element returns at once with the
    // unfinished table still on the stack.
    for (size_t i = 0; i < args.size(); ++i) {
        if (LuaConversion c = PushArg(L, args[i], depth + 1); !c)
            return c;
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return {};
}

LuaConversion PushArg(lua_State* L, const LuaArg& arg, int depth) {
    return std::visit(
        [L, depth](const auto& v) -> LuaConversion {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, LuaArgs>) {
                return PushArgList(L, v, depth);
            } else {
                return LuaStack<V>::Push(L, v);
            }
        },
        arg.value);
}

}  // namespace engine::detail
