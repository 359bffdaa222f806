#pragma once

#include <lua.hpp>

namespace engine {

// Restores the stack on every way out of the scope: to the top it found, or, for a hot path
// that keeps its indices relative to the top, by popping the values it says it left.
class LuaStackGuard {
public:
    explicit LuaStackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    struct Relative {};
    LuaStackGuard(lua_State* L, Relative) : L_(L), top_(-1) {}
    ~LuaStackGuard() {
        if (top_ >= 0) {
            lua_settop(L_, top_);
        } else if (left_ > 0) {
            lua_pop(L_, left_);
        }
    }
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

    int top() const { return top_; }
    // Relative guards: how many values above the entry top are there now.
    void Left(int n) { left_ = n; }

private:
    lua_State* L_;
    int top_;
    int left_ = 0;
};

}  // namespace engine
