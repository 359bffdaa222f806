#pragma once

#include <lua.hpp>

#include <type_traits>
#include <utility>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

namespace engine {

template <class Sig>
class LuaCallback;

// A script function, or a (table, function) pair called with the table first, as a typed
// C++ callable. Copies share their references; callbacks made from the same function (and
// table) compare equal. Once the state is gone a call does nothing and gives R{}; a script
// error inside is reported and control returns here. Calls take the state's one call path.
template <class R, class... A>
class LuaCallback<R(A...)> {
public:
    using Result = LuaCallResult<R>;

    LuaCallback() = default;
    explicit LuaCallback(LuaRef function, LuaRef self = {})
        : fn_(std::move(function)), self_(std::move(self)) {}

    bool IsAlive() const { return fn_.IsAlive(); }
    explicit operator bool() const { return IsAlive(); }
    const LuaRef& function() const { return fn_; }
    const LuaRef& self() const { return self_; }

    R operator()(A... args) const {
        if constexpr (std::is_void_v<R>) {
            Call(args...);
        } else {
            return Call(args...).value;
        }
    }

    // The call with its outcome (raised errors included).
    Result Invoke(A... args) const { return Call(args...); }

    friend bool operator==(const LuaCallback& a, const LuaCallback& b) {
        return a.fn_ == b.fn_ && a.self_ == b.self_;
    }

private:
    Result Call(const std::remove_reference_t<A>&... args) const {
        LuaState* s = fn_.state();
        if (!s) [[unlikely]] {
            Result out;
            out.status = LuaStatus::Failed;
            return out;
        }
        return s->template Call<R>(LuaTarget(fn_, self_), args...);
    }

    LuaRef fn_;
    LuaRef self_;
};

// From scripts: a function, or a two-element table {self, function}; nil gives an empty
// callback.
template <class R, class... A>
struct LuaStack<LuaCallback<R(A...)>> {
    static bool IsPair(lua_State* L, int i) {
        if (!lua_istable(L, i))
            return false;
        lua_rawgeti(L, i, 1);
        lua_rawgeti(L, i, 2);
        bool pair = lua_istable(L, -2) && lua_isfunction(L, -1);
        lua_pop(L, 2);
        return pair;
    }
    static bool Is(lua_State* L, int i) {
        return lua_isnil(L, i) || lua_isfunction(L, i) || IsPair(L, i);
    }
    static LuaConversion Get(lua_State* L, int i, LuaCallback<R(A...)>& out) {
        if (lua_isnil(L, i)) {
            out = {};
            return {};
        }
        LuaState* s = LuaState::From(L);
        if (!s)
            return LuaConversion::Fail("no Lua state");
        if (lua_isfunction(L, i)) {
            out = LuaCallback<R(A...)>(s->MakeRef(L, i));
            return {};
        }
        int abs = i < 0 ? lua_gettop(L) + i + 1 : i;
        lua_rawgeti(L, abs, 1);
        lua_rawgeti(L, abs, 2);
        out = LuaCallback<R(A...)>(s->MakeRef(L, -1), s->MakeRef(L, -2));
        lua_pop(L, 2);
        return {};
    }
    static LuaConversion Push(lua_State* L, const LuaCallback<R(A...)>& v) {
        v.function().Push(L);
        return {};
    }
    static const char* Name() { return "function"; }
};

}  // namespace engine
