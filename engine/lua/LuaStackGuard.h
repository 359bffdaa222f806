#pragma once

#include <lua.hpp>

namespace engine {

// Restores the stack top it found, on every way out of the scope.
class LuaStackGuard {
public:
    explicit LuaStackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~LuaStackGuard() { lua_settop(L_, top_); }
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

    int top() const { return top_; }

private:
    lua_State* L_;
    int top_;
};

}  // namespace engine
